#pragma once

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "MD5.h"
#include "MD5Internal.h"

inline std::span<const std::byte> AsBytes(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

inline std::string Hex(const MD5_DigestType& digest) {
    char text[32];
    MD5DigestToString(digest, text);
    return std::string(text, sizeof text);
}

// Digests `message` fed in pieces of the given sizes (their sum must be the
// message length), using the whole remaining message as each call's array.
inline std::string DigestInPieces(std::span<const std::byte> message, const std::vector<std::size_t>& pieces) {
    MD5_CTX context = MD5Init();
    std::size_t pos = 0;
    for (std::size_t piece : pieces) {
        MD5Update(context, message.subspan(pos), static_cast<std::uint32_t>(piece));
        pos += piece;
    }
    MD5_DigestType digest;
    MD5Final(context, digest);
    return Hex(digest);
}

inline std::string DigestOf(std::span<const std::byte> message) { return DigestInPieces(message, {message.size()}); }
inline std::string DigestOf(std::string_view text) { return DigestOf(AsBytes(text)); }

// `size` bytes drawn from `rng`.
inline std::vector<std::byte> RandomBytes(std::mt19937& rng, std::size_t size) {
    std::vector<std::byte> bytes(size);
    for (std::byte& b : bytes) b = std::byte(rng() & 0xFF);
    return bytes;
}

// The chaining words every digest starts from.
inline constexpr MD5_DigestType kInitialState = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

using MD5Kernel = void (*)(MD5_DigestType& state, const std::byte* blocks, std::size_t count);

// Runs `kernel` from the initial chaining words on the final block of the
// empty message and on that of "abc" (RFC 1321's worked values), and on no
// blocks, which must change nothing.
inline void ExpectKnownBlocks(MD5Kernel kernel) {
    std::array<std::byte, 64> empty{}, abc{};
    empty[0] = std::byte{0x80};
    abc[0] = std::byte{0x61}, abc[1] = std::byte{0x62}, abc[2] = std::byte{0x63}, abc[3] = std::byte{0x80};
    abc[56] = std::byte{0x18};

    MD5_DigestType state = kInitialState;
    kernel(state, empty.data(), 1);
    EXPECT_EQ(state, (MD5_DigestType{0xD98C1DD4u, 0x04B2008Fu, 0x980980E9u, 0x7E42F8ECu}));
    state = kInitialState;
    kernel(state, abc.data(), 1);
    EXPECT_EQ(state, (MD5_DigestType{0x98500190u, 0xB04FD23Cu, 0x7D3F96D6u, 0x727FE128u}));
    kernel(state, abc.data(), 0);  // no blocks, no change
    EXPECT_EQ(state, (MD5_DigestType{0x98500190u, 0xB04FD23Cu, 0x7D3F96D6u, 0x727FE128u}));
}
