// The block functions through one table: the portable kernel, the x86-64 and
// 32-bit x86 kernels where they are built, and the engine's dispatch, each run
// against the same cases. MD5OracleTest.cpp adds the cases that need
// libcrypto, on the hosts that have it.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "MD5Internal.h"
#include "MD5TestSupport.h"
#include "Vectors.h"

namespace {

const BlockKernel kBlockKernels[] = {
    {"Portable", &MD5TransformPortable, true},
#if MD5_KERNEL_AMD64
    {"Amd64", &MD5TransformAmd64, true},
#else
    {"Amd64", nullptr, false},
#endif
#if MD5_KERNEL_I386
    {"I386", &MD5TransformI386, true},
#else
    {"I386", nullptr, false},
#endif
    {"Dispatched", &MD5Transform, true},
};

INSTANTIATE_TEST_SUITE_P(Kernels, MD5Kernel, ::testing::ValuesIn(kBlockKernels),
                         [](const ::testing::TestParamInfo<BlockKernel>& info) { return std::string(info.param.name); });

// From the initial chaining words, the only block of the empty message and
// that of "abc" give their digests; no blocks change nothing.
TEST_P(MD5Kernel, KnownBlocks) {
    std::array<std::byte, 64> empty{}, abc{};
    empty[0] = std::byte{0x80};
    abc[0] = std::byte{0x61}, abc[1] = std::byte{0x62}, abc[2] = std::byte{0x63}, abc[3] = std::byte{0x80};
    abc[56] = std::byte{0x18};

    const BlockTransform kernel = GetParam().transform;
    EXPECT_EQ(After(kernel, kInitialState, empty.data(), 1), EmptyWords);
    EXPECT_EQ(After(kernel, kInitialState, abc.data(), 1), AbcWords);
    EXPECT_EQ(After(kernel, AbcWords, abc.data(), 0), AbcWords);
}

// Blocks from any chaining words, with the portable kernel as the reference
// (its own row meets this case trivially; the known blocks and libcrypto check
// it): random blocks from random words at every offset within a word pair, for
// counts 0, 1 and many; and blocks led by one of all ones from words of all
// ones, which drive every step's sums past 2^32, from misaligned sources.
TEST_P(MD5Kernel, AgreesWithThePortableKernel) {
    const BlockTransform kernel = GetParam().transform;
    constexpr MD5_DigestType allOnes = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

    std::mt19937 rng(4);
    auto word = [&rng] { return static_cast<std::uint32_t>(rng()); };
    const auto data = RandomBytes(rng, 100 * MD5BlockSize + 8);
    for (std::size_t count : {0, 1, 2, 3, 7, 64, 100}) {
        for (std::size_t offset = 0; offset < 8; ++offset) {
            MD5_DigestType start = {word(), word(), word(), word()};
            if (offset == 0) start = allOnes;
            const std::byte* blocks = data.data() + offset;
            ASSERT_EQ(After(kernel, start, blocks, count), After(&MD5TransformPortable, start, blocks, count))
                << count << " blocks at offset " << offset;
        }
    }

    std::array<std::byte, 64 * 9 + 3> ones;
    for (std::size_t i = 0; i < ones.size(); ++i) ones[i] = std::byte(i < 64 ? 0xFF : (i * 131 + 7) & 0xFF);
    for (std::size_t offset = 0; offset < 4; ++offset) {
        const std::byte* blocks = ones.data() + offset;
        EXPECT_EQ(After(kernel, allOnes, blocks, 9), After(&MD5TransformPortable, allOnes, blocks, 9))
            << "all ones, offset " << offset;
    }
}

}  // namespace
