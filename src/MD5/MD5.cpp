// Digest contexts: creation, absorbing bytes, padding and length, release
// (finished or not).
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sumwise/MD5.h>

#include "MD5Internal.h"

namespace sumwise {

namespace {

// 0x80 then 63 zero bytes; MD5Final absorbs a leading part of it (1 to 64
// bytes). Constant-initialised, so it is ready before any operation can run.
constexpr std::array<std::byte, MD5BlockSize> PADDING = {std::byte{0x80}};

}  // namespace

// A library user gets the usual C++ failure of an allocation.
[[gnu::weak]] void MD5HeapExhausted() { throw std::bad_alloc(); }

MD5_CTX MD5Init() {
    MD5_CTX context = new (std::nothrow) MD5_CTX_RECORD;
    if (context == nullptr) MD5HeapExhausted();
    context->state = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    context->bytecount = 0;
    // buffer is left as it is: nothing reads a byte of it before writing it.
    return context;
}

void MD5Update(MD5_CTX context, std::span<const std::byte> data) {
    const std::size_t size = data.size();
    if (size == 0) return;
    if (context == nullptr) std::abort();  // a caller's bug; never digest into nothing

    const std::byte* in = data.data();
    std::size_t index = context->bytecount % MD5BlockSize;
    context->bytecount += size;

    std::size_t inpos = 0;
    if (size >= MD5BlockSize - index) {
        if (index != 0) {
            inpos = MD5BlockSize - index;
            std::memcpy(context->buffer + index, in, inpos);
            MD5Transform(context->state, context->buffer, 1);
            index = 0;
        }
        // Whole blocks go straight from the caller's data.
        const std::size_t blocks = (size - inpos) / MD5BlockSize;
        MD5Transform(context->state, in + inpos, blocks);
        inpos += blocks * MD5BlockSize;
    }
    std::memcpy(context->buffer + index, in + inpos, size - inpos);
}

void MD5Update(MD5_CTX context, std::span<const std::byte> data, std::uint32_t length) {
    MD5Update(context, data.first(std::min<std::size_t>(length, data.size())));
}

void MD5Final(MD5_CTX& context, MD5_DigestType& digest) {
    if (context == nullptr) std::abort();

    // RFC 1321: the message length in bits modulo 2^64, least significant byte first.
    const std::uint64_t bits = context->bytecount << 3;
    std::array<std::byte, 8> lengthInBits;
    for (std::size_t i = 0; i < lengthInBits.size(); ++i) {
        lengthInBits[i] = static_cast<std::byte>(bits >> (8 * i));
    }

    const std::size_t index = context->bytecount % MD5BlockSize;
    const std::size_t padLen = index < 56 ? 56 - index : 120 - index;
    MD5Update(context, std::span(PADDING).first(padLen));
    MD5Update(context, lengthInBits);

    digest = context->state;
    MD5Discard(context);
    context = nullptr;
}

void MD5Discard(MD5_CTX context) {
    if (context == nullptr) return;
    MD5Wipe(context, sizeof *context);
    delete context;
}

}  // namespace sumwise
