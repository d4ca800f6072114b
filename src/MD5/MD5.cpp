// Digest contexts: creation, absorbing bytes, padding and length, release
// (finished or not), the checks on a handle, and the handler of an exhausted
// heap.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sumwise/MD5.h>

#include "MD5Internal.h"

namespace sumwise {

namespace {

// 0x80 then 63 zero bytes; MD5Finish absorbs a leading part of it (1 to 64
// bytes). Constant-initialised, so it is ready before any operation can run.
constexpr std::array<std::byte, MD5BlockSize> PADDING = {std::byte{0x80}};

// Constant-initialised too, so that a constructor of any object (a shared
// object's, a static library's) may set it before the program's own start.
std::atomic<MD5HeapHandler> heapHandler{nullptr};

// A caller's bug: said on standard error, then the end.
[[noreturn]] void Refuse(const char* operation, const char* fault) {
    std::fprintf(stderr, "sumwise::%s: %s\n", operation, fault);
    std::abort();
}

// Wipes the record and leaves the released mark in it, then releases it.
void Release(MD5_CTX context) {
    MD5Wipe(static_cast<MD5State*>(context), sizeof(MD5State));
    context->mark = MD5ReleasedMark;
    // The mark must reach memory although the record is released next.
    __asm__ __volatile__("" : : "r"(context) : "memory");
    delete context;
}

}  // namespace

// A library user gets the usual C++ failure of an allocation.
[[gnu::weak]] void MD5HeapExhausted() { throw std::bad_alloc(); }

MD5HeapHandler MD5SetHeapHandler(MD5HeapHandler handler) noexcept {
    return heapHandler.exchange(handler, std::memory_order_acq_rel);
}

MD5HeapHandler MD5GetHeapHandler() noexcept { return heapHandler.load(std::memory_order_acquire); }

MD5State& MD5LiveState(MD5_CTX context, const char* operation) {
    if (context == nullptr) Refuse(operation, "the context is null");
    if (context->mark != MD5LiveMark) {
        Refuse(operation, context->mark == MD5ReleasedMark
                              ? "the context was released already (by MD5Final or MD5Discard)"
                              : "not a context from MD5Init");
    }
    return *context;
}

MD5_CTX MD5Init() {
    MD5_CTX context;
    while ((context = new (std::nothrow) MD5_CTX_RECORD) == nullptr) {
        if (const MD5HeapHandler handler = heapHandler.load(std::memory_order_acquire)) {
            handler();  // it made room: try again
        } else {
            MD5HeapExhausted();
        }
    }
    context->state = MD5InitialState;
    context->bytecount = 0;
    context->mark = MD5LiveMark;
    // buffer is left as it is: nothing reads a byte of it before writing it.
    return context;
}

void MD5Absorb(MD5State& s, std::span<const std::byte> data) noexcept {
    const std::size_t size = data.size();
    if (size == 0) return;  // an empty span's data() may be null, which memcpy must not get
    const std::byte* in = data.data();
    std::size_t index = s.bytecount % MD5BlockSize;
    s.bytecount += size;

    std::size_t inpos = 0;
    if (size >= MD5BlockSize - index) {
        if (index != 0) {
            inpos = MD5BlockSize - index;
            std::memcpy(s.buffer + index, in, inpos);
            MD5Transform(s.state, s.buffer, 1);
            index = 0;
        }
        // Whole blocks go straight from the caller's data.
        const std::size_t blocks = (size - inpos) / MD5BlockSize;
        MD5Transform(s.state, in + inpos, blocks);
        inpos += blocks * MD5BlockSize;
    }
    std::memcpy(s.buffer + index, in + inpos, size - inpos);
}

void MD5Finish(MD5State& s) noexcept {
    // RFC 1321: the message length in bits modulo 2^64, least significant byte first.
    const std::uint64_t bits = s.bytecount << 3;
    std::array<std::byte, 8> lengthInBits;
    for (std::size_t i = 0; i < lengthInBits.size(); ++i) {
        lengthInBits[i] = static_cast<std::byte>(bits >> (8 * i));
    }

    const std::size_t index = s.bytecount % MD5BlockSize;
    const std::size_t padLen = index < 56 ? 56 - index : 120 - index;
    MD5Absorb(s, std::span(PADDING).first(padLen));
    MD5Absorb(s, lengthInBits);
}

void MD5Update(MD5_CTX context, std::span<const std::byte> data) {
    if (data.empty()) return;
    MD5Absorb(MD5LiveState(context, "MD5Update"), data);
}

void MD5Update(MD5_CTX context, std::span<const std::byte> data, std::uint32_t length) {
    MD5Update(context, data.first(std::min<std::size_t>(length, data.size())));
}

void MD5Final(MD5_CTX& context, MD5_DigestType& digest) {
    MD5State& s = MD5LiveState(context, "MD5Final");
    MD5Finish(s);
    digest = s.state;
    Release(context);
    context = nullptr;
}

void MD5Discard(MD5_CTX context) {
    if (context == nullptr) return;
    MD5LiveState(context, "MD5Discard");
    Release(context);
}

}  // namespace sumwise
