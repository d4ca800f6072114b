// Differential tests against an independent implementation (libcrypto's EVP MD5),
// and the invariance of the digest under any split of the message.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include <sumwise/MD5.h>

#include "MD5TestSupport.h"
#include "Oracle.h"

namespace {

// Cuts `size` into random pieces: mostly small, zero-length ones included,
// sometimes a whole-block run.
std::vector<std::size_t> RandomPieces(std::mt19937& rng, std::size_t size) {
    std::vector<std::size_t> pieces;
    while (size > 0) {
        std::size_t piece = 0;
        switch (rng() % 4) {
            case 0: piece = 0; break;
            case 1: piece = rng() % 8; break;
            case 2: piece = rng() % 130; break;
            case 3: piece = 64 * (rng() % 5); break;
        }
        piece = std::min(piece, size);
        pieces.push_back(piece);
        size -= piece;
    }
    pieces.push_back(0);
    return pieces;
}

TEST(MD5Oracle, EveryLengthUpTo300) {
    std::mt19937 rng(1321);
    for (std::size_t size = 0; size <= 300; ++size) {
        const auto message = RandomBytes(rng, size);
        EXPECT_EQ(DigestOf(message), OracleHex(message)) << "length " << size;
    }
}

// Every message of lengths around one and two blocks (the padding boundaries
// 55, 56, 63, 64, 119, 120 among them), cut in two at every point and in three
// at every pair of points.
TEST(MD5Oracle, EverySplitAroundBlockBoundaries) {
    std::mt19937 rng(64);
    for (std::size_t size : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 191, 192, 200}) {
        const auto message = RandomBytes(rng, size);
        const std::string expected = OracleHex(message);
        for (std::size_t cut = 0; cut <= size; ++cut) {
            ASSERT_EQ(DigestInPieces(message, {cut, size - cut}), expected) << size << " cut at " << cut;
        }
        if (size > 130) continue;  // three pieces: quadratic, keep it to the smaller ones
        for (std::size_t first = 0; first <= size; ++first) {
            for (std::size_t second = 0; first + second <= size; ++second) {
                ASSERT_EQ(DigestInPieces(message, {first, second, size - first - second}), expected)
                    << size << " cut at " << first << " and " << first + second;
            }
        }
    }
}

TEST(MD5Oracle, RandomLengthsInRandomPieces) {
    std::mt19937 rng(2026);
    for (int round = 0; round < 400; ++round) {
        const std::size_t size = rng() % (round < 300 ? 2000 : 100'000);
        const auto message = RandomBytes(rng, size);
        const auto pieces = RandomPieces(rng, size);
        ASSERT_EQ(DigestInPieces(message, pieces), OracleHex(message)) << "length " << size << ", round " << round;
    }
}

// A case of the kernel table (MD5KernelTest.cpp): every message length 0 to
// 300, padded here as RFC 1321 says and run through the kernel alone from a
// misaligned copy; the digest bytes must be libcrypto's.
TEST_P(MD5Kernel, PaddedMessagesMatchLibcrypto) {
    std::mt19937 rng(1321);
    for (std::size_t size = 0; size <= 300; ++size) {
        const auto message = RandomBytes(rng, size);
        const std::size_t blocks = (size + 8) / MD5BlockSize + 1;
        const std::size_t offset = 1 + size % 7;
        std::vector<std::byte> padded(offset + blocks * MD5BlockSize);
        std::byte* block = padded.data() + offset;
        if (size > 0) std::memcpy(block, message.data(), size);
        block[size] = std::byte{0x80};
        const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
        for (std::size_t i = 0; i < 8; ++i) {
            block[blocks * MD5BlockSize - 8 + i] = std::byte(bits >> (8 * i) & 0xFF);
        }

        const MD5_DigestType state = After(GetParam().transform, kInitialState, block, blocks);
        unsigned char bytes[16];
        for (std::size_t i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(state[i / 4] >> (8 * (i % 4)));
        EXPECT_EQ(HexDigits(bytes), OracleHex(message)) << "length " << size;
    }
}

}  // namespace
