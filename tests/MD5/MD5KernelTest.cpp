// The block functions through one table: the portable kernel, the x86-64,
// AVX-512VL and 32-bit x86 kernels where they are built (the AVX-512VL one
// where the host can run it), and the engine's dispatch, each run against the
// same cases. MD5OracleTest.cpp adds the cases that need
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

constexpr const char* kNotBuilt = "is not built for this target";

#if MD5_KERNEL_AVX512
// Null where this host's CPU and OS can run the AVX-512VL kernel, by the
// engine's own choice.
const char* Avx512Missing() {
    if (MD5ChooseKernel(MD5HostCpu()) == &MD5TransformAvx512) return nullptr;
    return "needs AVX-512F and AVX-512VL with their state saved by the OS, which this host does not offer";
}
#endif

const BlockKernel kBlockKernels[] = {
    {"Portable", &MD5TransformPortable, nullptr},
#if MD5_KERNEL_AMD64
    {"Amd64", &MD5TransformAmd64, nullptr},
#else
    {"Amd64", nullptr, kNotBuilt},
#endif
#if MD5_KERNEL_AVX512
    {"Avx512", &MD5TransformAvx512, Avx512Missing()},
#else
    {"Avx512", nullptr, kNotBuilt},
#endif
#if MD5_KERNEL_I386
    {"I386", &MD5TransformI386, nullptr},
#else
    {"I386", nullptr, kNotBuilt},
#endif
    {"Dispatched", &MD5Transform, nullptr},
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

// The choice of kernel from given CPUID and XCR0 values. Everything the
// AVX-512VL kernel needs: leaf 7 present, OSXSAVE, XCR0 with SSE, AVX, opmask
// and both upper-register states saved, AVX-512F and AVX-512VL; every row
// without one of them gets the scalar kernel of the target.
TEST(MD5ChooseKernel, TheAvx512KernelOnlyWithCpuAndOsSupport) {
    constexpr std::uint32_t osxsave = 1u << 27, f = 1u << 16, vl = 1u << 31;
    constexpr std::uint64_t saved = 0xE7;  // x87, SSE, AVX, opmask, ZMM_Hi256, Hi16_ZMM
    struct Case {
        const char* what;
        MD5CpuFacts cpu;
        bool avx512;
    };
    const Case cases[] = {
        {"everything", {0x1F, osxsave, f | vl, saved}, true},
        {"everything, other bits set", {0x0D, 0xFFFFFFFFu, 0xFFFFFFFFu, ~0ull}, true},
        {"leaf 7 absent", {6, osxsave, f | vl, saved}, false},
        {"no OSXSAVE", {0x1F, 0xFFFFFFFFu & ~osxsave, f | vl, saved}, false},
        {"OS saves no AVX-512 state", {0x1F, osxsave, f | vl, 0x07}, false},
        {"OS saves no opmask", {0x1F, osxsave, f | vl, saved & ~(1u << 5)}, false},
        {"OS saves no ZMM_Hi256", {0x1F, osxsave, f | vl, saved & ~(1u << 6)}, false},
        {"OS saves no Hi16_ZMM", {0x1F, osxsave, f | vl, saved & ~(1u << 7)}, false},
        {"OS saves no AVX", {0x1F, osxsave, f | vl, saved & ~(1u << 2)}, false},
        {"OS saves no SSE", {0x1F, osxsave, f | vl, saved & ~(1u << 1)}, false},
        {"no AVX-512F", {0x1F, osxsave, vl, saved}, false},
        {"no AVX-512VL", {0x1F, osxsave, f, saved}, false},
        {"nothing", {0, 0, 0, 0}, false},
    };
#if MD5_KERNEL_AMD64
    const MD5BlockFunction scalar = &MD5TransformAmd64;
#elif MD5_KERNEL_I386
    const MD5BlockFunction scalar = &MD5TransformI386;
#else
    const MD5BlockFunction scalar = &MD5TransformPortable;
#endif
    for (const Case& c : cases) {
#if MD5_KERNEL_AVX512
        const MD5BlockFunction expected = c.avx512 ? &MD5TransformAvx512 : scalar;
#else
        const MD5BlockFunction expected = scalar;  // nothing to choose on this target
#endif
        EXPECT_EQ(MD5ChooseKernel(c.cpu), expected) << c.what;
    }
}

}  // namespace
