#pragma once

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sumwise/MD5.h>

#include "MD5Internal.h"

// The engine's names, unqualified in its own tests.
using namespace sumwise;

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

using BlockTransform = void (*)(MD5_DigestType& state, const std::byte* blocks, std::size_t count);

// `state` after `transform` has folded the `count` blocks at `blocks` into it.
inline MD5_DigestType After(BlockTransform transform, MD5_DigestType state, const std::byte* blocks,
                            std::size_t count) {
    transform(state, blocks, count);
    return state;
}

// One block function of the engine, a row of the kernel table
// (MD5KernelTest.cpp): every kernel meets the same cases.
struct BlockKernel {
    const char* name;
    BlockTransform transform;
    const char* missing;  // why this host cannot run it; null where it can
};

inline void PrintTo(const BlockKernel& kernel, std::ostream* os) { *os << kernel.name; }

// The kernel table's cases, one test per case and row; GetParam().transform
// is the kernel. Rows of kernels this host cannot run are skipped, saying why.
class MD5Kernel : public ::testing::TestWithParam<BlockKernel> {
protected:
    void SetUp() override {
        if (GetParam().missing != nullptr) GTEST_SKIP() << "skipped: " << GetParam().name << " " << GetParam().missing;
    }
};
