// The engine's dealings with the heap: the record is wiped before release,
// an exhausted heap never yields a handle (the default seam throws, a handler
// set at run time is called), and a hasher never touches the heap. This
// binary replaces the global allocation functions to watch them.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include <sumwise/MD5.h>

#include "MD5Internal.h"
#include "MD5TestSupport.h"

using namespace sumwise;

namespace {

bool failNothrowNew = false;
int failuresLeft = 0;            // nothrow allocations still to fail, with failNothrowNew
std::size_t allocations = 0;     // every allocation of the process
const void* watched = nullptr;               // the record whose release is watched
unsigned char released[sizeof(MD5_CTX_RECORD)];  // its bytes at the moment of release
bool sawRelease = false;

void Release(void* p) noexcept {
    if (p != nullptr && p == watched) {
        std::memcpy(released, p, sizeof released);
        sawRelease = true;
    }
    std::free(p);
}

}  // namespace

// Paired with the replaced operator delete below, so that every block it
// frees came from malloc (sanitizers check the pairing).
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    if (failNothrowNew && failuresLeft != 0) {
        --failuresLeft;
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }

namespace {

// The released record: the engine's state all zero, the mark saying "released".
void ExpectWipedAndMarked() {
    MD5_CTX_RECORD record;
    std::memcpy(&record, released, sizeof record);
    const auto* state = reinterpret_cast<const unsigned char*>(static_cast<const MD5State*>(&record));
    for (std::size_t i = 0; i < sizeof(MD5State); ++i) ASSERT_EQ(state[i], 0) << i;
    EXPECT_EQ(record.mark, MD5ReleasedMark);
}

TEST(MD5Heap, FinalWipesTheRecordBeforeReleasingIt) {
    MD5_CTX context = MD5Init();
    MD5Update(context, AsBytes("a message that leaves bytes waiting in the buffer"), 50);
    watched = context;
    sawRelease = false;
    MD5_DigestType digest;
    MD5Final(context, digest);
    watched = nullptr;

    EXPECT_EQ(context, nullptr);
    ASSERT_TRUE(sawRelease);
    ExpectWipedAndMarked();
    EXPECT_NE(digest, (MD5_DigestType{}));
}

// The same wipe for a context given up unfinished, here by a std::unique_ptr
// whose deleter it is, as an exception leaves the scope.
TEST(MD5Heap, DiscardWipesTheRecordBeforeReleasingIt) {
    sawRelease = false;
    try {
        std::unique_ptr<MD5_CTX_RECORD, decltype(&MD5Discard)> owner(MD5Init(), MD5Discard);
        MD5Update(owner.get(), AsBytes("a message that leaves bytes waiting in the buffer"), 50);
        watched = owner.get();
        throw std::runtime_error("between MD5Init and MD5Final");
    } catch (const std::runtime_error&) {
    }
    watched = nullptr;

    ASSERT_TRUE(sawRelease);
    ExpectWipedAndMarked();
    MD5Discard(nullptr);  // does nothing
}

TEST(MD5Heap, ExhaustedHeapThrowsBadAllocByDefault) {
    // The library's default seam throws; no handle is ever returned, and the
    // next context is had as usual once the heap has room again.
    failNothrowNew = true;
    failuresLeft = -1;
    MD5_CTX context = nullptr;
    EXPECT_THROW(context = MD5Init(), std::bad_alloc);
    failNothrowNew = false;
    EXPECT_EQ(context, nullptr);

    context = MD5Init();
    MD5_DigestType digest;
    MD5Final(context, digest);
    EXPECT_EQ(context, nullptr);
}

// The handler set at run time, in the manner of std::set_new_handler: each
// call returns the one before; a handler that throws passes through MD5Init;
// one that returns has MD5Init try again; none set is the default again.
struct Exhausted {};
void Throwing() { throw Exhausted{}; }
void MakingRoom() { failNothrowNew = false; }

TEST(MD5Heap, AHandlerSetAtRunTimeIsCalledInstead) {
    EXPECT_EQ(MD5GetHeapHandler(), nullptr);
    EXPECT_EQ(MD5SetHeapHandler(&Throwing), nullptr);
    EXPECT_EQ(MD5GetHeapHandler(), &Throwing);
    failNothrowNew = true;
    failuresLeft = -1;
    EXPECT_THROW((void)MD5Init(), Exhausted);

    EXPECT_EQ(MD5SetHeapHandler(&MakingRoom), &Throwing);
    MD5_CTX context = MD5Init();  // fails once, then the handler makes room
    EXPECT_NE(context, nullptr);
    EXPECT_FALSE(failNothrowNew);
    MD5Discard(context);

    EXPECT_EQ(MD5SetHeapHandler(nullptr), &MakingRoom);
    failNothrowNew = true;
    EXPECT_THROW((void)MD5Init(), std::bad_alloc);
    failNothrowNew = false;
}

// Every form held by value: not one allocation, whatever the input.
TEST(MD5Heap, HashersNeverTouchTheHeap) {
    const std::vector<std::byte> message(100003, std::byte{0x5A});
    const std::size_t before = allocations;
    MD5Hasher hasher;
    hasher.Update(std::span(message).first(70));
    MD5Hasher fork = hasher;
    fork.Update(std::span(message).subspan(70));
    MD5Hasher moved = std::move(fork);
    const MD5_DigestType whole = moved.Digest();
    const std::array<std::byte, 92> saved = hasher.SaveState();
    MD5Hasher loaded = MD5Hasher::LoadState(saved);
    loaded.Reset();
    MD5Hmac mac{std::span(message).first(100)};
    mac.Update(message);
    const MD5_DigestType tag = mac.Digest();
    const MD5_DigestType once = MD5Digest(message);
    const auto text = MD5DigestText(once, MD5Letters::Lower);
    EXPECT_EQ(allocations, before);
    EXPECT_EQ(whole, once);
    EXPECT_NE(tag, once);
    EXPECT_EQ(text[32], '\0');
}

}  // namespace
