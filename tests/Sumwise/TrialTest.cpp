// The time trial's arithmetic, on every system (the Windows suites build this
// file too): the elapsed time across midnight and the speed.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "Trial.h"

namespace {

TEST(TrialSpeed, SampleValues) {
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {
        {10, 2'441'406}, {1000, 24'414}, {2000, 12'207}, {4000, 6104}, {5000, 4883},
        {48'828'120, 1}, {48'828'130, 0}, {86'399'990, 0}, {1, 24'414'062}, {3, 8'138'021},
    };
    for (const auto& [elapsed, speed] : cases) EXPECT_EQ(SpeedFormula(elapsed), speed) << elapsed;
    EXPECT_EQ(TrialSpeed(0), 2'441'406u) << "0 ms reports the speed of one clock step";
    EXPECT_EQ(TrialSpeed(4000), 6104u);
}

TEST(TrialSpeed, WholeNumberFormMatchesTheFloatingPointOne) {
    // 24,999,999,488 / e / 1024 + 0.5, truncated, with significands of 64 bits
    // (x87) or more (IEEE quad): then no rounding can cross a whole number.
    if constexpr (std::numeric_limits<long double>::digits < 64) GTEST_SKIP() << "no 64-bit significand";
    auto floating = [](std::uint32_t e) {
        volatile long double q = 24'999'999'488.0L;
        q = q / e;
        q = q / 1024;
        q = q + 0.5L;
        return static_cast<std::uint32_t>(q);
    };
    for (std::uint32_t e = 1; e <= 200'000; ++e) ASSERT_EQ(SpeedFormula(e), floating(e)) << e;
    for (std::uint32_t e = 200'000; e <= 86'399'990; e += 9'973) ASSERT_EQ(SpeedFormula(e), floating(e)) << e;
}

TEST(TrialElapsed, AcrossMidnightAddsADay) {
    struct Case {
        std::uint32_t start, end, elapsed;
    };
    const std::vector<Case> cases = {
        {0, 0, 0},
        {1000, 5000, 4000},
        {86'399'990, 86'399'990, 0},
        {86'399'990, 0, 10},
        {86'399'000, 3000, 4000},
        {0, 86'399'990, 86'399'990},
    };
    for (const Case& c : cases) EXPECT_EQ(TrialElapsed(c.start, c.end), c.elapsed) << c.start << " " << c.end;
}

}  // namespace
