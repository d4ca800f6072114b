// Many messages at once: MD5DigestMany and MD5UpdateMany.
#include <cstring>
#include <stdexcept>

#include <sumwise/MD5.h>

#include "MD5Internal.h"

namespace sumwise {

namespace {

// A context's stream as the batch sees it; the one place here that knows
// the record's fields.
struct Stream {
    MD5_DigestType& state;
    std::uint64_t& bytecount;
    std::byte* buffer;  // MD5BlockSize bytes; the first bytecount % 64 are pending
};

Stream StreamOf(MD5_CTX context) { return {context->state, context->bytecount, context->buffer}; }

constexpr MD5_DigestType kInitialState = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

// The last one or two blocks of a message of `size` bytes whose whole
// blocks have been folded in: its last size % 64 bytes at `rest`, 0x80,
// zeros and the length in bits. Returns the number of blocks written.
std::size_t TailBlocks(const std::byte* rest, std::uint64_t size, std::byte (&tail)[2 * MD5BlockSize]) {
    const std::size_t index = size % MD5BlockSize;
    const std::size_t blocks = index < 56 ? 1 : 2;
    std::memcpy(tail, rest, index);
    tail[index] = std::byte{0x80};
    std::memset(tail + index + 1, 0, blocks * MD5BlockSize - 8 - index - 1);
    const std::uint64_t bits = size << 3;
    for (std::size_t i = 0; i < 8; ++i) tail[blocks * MD5BlockSize - 8 + i] = static_cast<std::byte>(bits >> (8 * i));
    return blocks;
}

// One message through the single-stream kernel.
MD5_DigestType DigestOne(std::span<const std::byte> message) {
    MD5_DigestType state = kInitialState;
    const std::size_t whole = message.size() / MD5BlockSize;
    MD5Transform(state, message.data(), whole);
    std::byte tail[2 * MD5BlockSize];
    MD5Transform(state, tail, TailBlocks(message.data() + whole * MD5BlockSize, message.size(), tail));
    MD5Wipe(tail, sizeof tail);
    return state;
}

// Whether a context stands twice among `contexts`, none of them null. Each
// record's count is marked while it is looked at, by its top bit (no count
// reaches 2^63 bytes), so that the check needs no memory of its own
// whatever the count of contexts; every mark is taken off again before it
// returns.
bool Repeated(std::span<const MD5_CTX> contexts) {
    constexpr std::uint64_t mark = std::uint64_t{1} << 63;
    std::size_t marked = 0;
    bool repeated = false;
    for (; marked < contexts.size(); ++marked) {
        std::uint64_t& count = StreamOf(contexts[marked]).bytecount;
        if ((count & mark) != 0) {
            repeated = true;
            break;
        }
        count |= mark;
    }
    for (std::size_t i = 0; i < marked; ++i) StreamOf(contexts[i]).bytecount &= ~mark;
    return repeated;
}

}  // namespace

void MD5DigestMany(std::span<const std::span<const std::byte>> messages, std::span<MD5_DigestType> digests) {
    if (digests.size() != messages.size()) {
        throw std::invalid_argument("MD5DigestMany: as many digests as messages are needed");
    }
    for (std::size_t i = 0; i < messages.size(); ++i) digests[i] = DigestOne(messages[i]);
}

void MD5UpdateMany(std::span<const MD5_CTX> contexts, std::span<const std::span<const std::byte>> pieces) {
    if (contexts.size() != pieces.size()) {
        throw std::invalid_argument("MD5UpdateMany: as many pieces as contexts are needed");
    }
    for (const MD5_CTX context : contexts) {
        if (context == nullptr) throw std::invalid_argument("MD5UpdateMany: a context is null");
    }
    if (Repeated(contexts)) throw std::invalid_argument("MD5UpdateMany: a context stands twice");
    for (std::size_t i = 0; i < contexts.size(); ++i) MD5Update(contexts[i], pieces[i]);
}

}  // namespace sumwise
