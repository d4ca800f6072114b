// The engine's own choice of kernel, in a binary of its own: the test needs
// a process whose engine has digested nothing yet.
#include <gtest/gtest.h>

#include <vector>

#include "MD5Internal.h"
#include "MD5TestSupport.h"

namespace {

// Messages short of the threshold, their padding blocks included, leave the
// kernel unchosen (so no CPUID has run); the block that reaches it chooses
// the scalar kernel, or the AVX-512VL one where the host can run it. The
// digests are right on either side.
TEST(MD5ChosenKernel, ChosenOnceTheProcessHasDigestedTheThreshold) {
    ASSERT_EQ(MD5ChosenKernel(), MD5_KERNEL_AVX512 ? nullptr : MD5ScalarKernel);
    const std::vector<std::byte> zeros(MD5ChoiceThreshold);
    constexpr const char* kDigestOf1000Zeros = "EDE3D3B685B4E137BA4CB2521329A75E";
    std::size_t digested = 0;
    while (digested + 1024 < MD5ChoiceThreshold) {
        ASSERT_EQ(DigestOf(std::span(zeros).first(1000)), kDigestOf1000Zeros);
        digested += 1024;  // 15 blocks, the 16th with the padding
    }
#if MD5_KERNEL_AVX512
    EXPECT_EQ(MD5ChosenKernel(), nullptr) << digested << " bytes digested";
#endif
    EXPECT_EQ(DigestOf(zeros), "EC87A838931D4D5D2E94A04644788A55");
    const MD5BlockFunction chosen = MD5ChosenKernel();
#if MD5_KERNEL_AVX512
    EXPECT_TRUE(chosen == MD5ScalarKernel || (chosen == &MD5TransformAvx512 && MD5Avx512Runs(MD5HostCpu())));
#else
    EXPECT_EQ(chosen, MD5ScalarKernel);
#endif
    EXPECT_EQ(DigestOf(std::span(zeros).first(1000)), kDigestOf1000Zeros);
}

}  // namespace
