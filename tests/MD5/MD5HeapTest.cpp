// The engine's dealings with the heap: the record is wiped before release,
// and an exhausted heap never yields a handle (the default seam throws). This
// binary replaces the global allocation functions to watch them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include <sumwise/MD5.h>

#include "MD5Internal.h"
#include "MD5TestSupport.h"

using namespace sumwise;

namespace {

bool failNothrowNew = false;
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
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return failNothrowNew ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }

namespace {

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
    for (unsigned char byte : released) ASSERT_EQ(byte, 0);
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
    for (unsigned char byte : released) ASSERT_EQ(byte, 0);
    MD5Discard(nullptr);  // does nothing
}

TEST(MD5Heap, ExhaustedHeapThrowsBadAllocByDefault) {
    // The library's default seam throws; no handle is ever returned, and the
    // next context is had as usual once the heap has room again.
    failNothrowNew = true;
    MD5_CTX context = nullptr;
    EXPECT_THROW(context = MD5Init(), std::bad_alloc);
    failNothrowNew = false;
    EXPECT_EQ(context, nullptr);

    context = MD5Init();
    MD5_DigestType digest;
    MD5Final(context, digest);
    EXPECT_EQ(context, nullptr);
}

}  // namespace
