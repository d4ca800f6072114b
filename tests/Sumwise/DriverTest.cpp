// The driver's procedures in isolation: GetParameter and the trial's
// arithmetic. The number writers' digits are Text.h's (tests/Platform/TextTest.cpp).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Args.h"
#include "Parameter.h"
#include "ParameterCases.h"
#include "Trial.h"

namespace {

using ParameterTable::ParameterCase;

// Runs GetParameter over `words` into a buffer of `capacity` that is followed
// by a guard byte, and checks text, terminator and guard.
void ExpectParameter(const ParameterCase& c, std::size_t capacity) {
    // These pointers refer to the strings in `c`, and ArgsInit receives a span over them, so both
    // outlive the GetParameter call.
    std::vector<const char*> words;
    for (const std::string& w : c.words) words.push_back(w.c_str());
    ArgsInit(std::span<const char* const>(words.data(), words.size()));
    // Filling with 'Z' rather than zeros means that a terminator found later was really written by
    // GetParameter.
    std::vector<char> buffer(capacity + 1, 'Z');
    buffer[capacity] = '#';
    GetParameter(std::span<char>(buffer.data(), capacity));

    // Takes exactly the expected length, so `c.text` must not be longer than `capacity`.
    const std::string got(buffer.data(), c.text.size());
    EXPECT_EQ(got, c.text);
    // A text that fills the buffer has no terminator: "abc" in 3 bytes leaves no room for one.
    if (c.text.size() < capacity) {
        EXPECT_EQ(buffer[c.text.size()], '\0') << c.text;
    }
    EXPECT_EQ(buffer[capacity], '#') << "wrote past the buffer";
}

// The shared table; the command suite runs it end to end.
TEST(GetParameter, FormsTheTextFromTheWords) {
    // 80 is also the length to which the command suite sees a long file name cut.
    for (const ParameterCase& c : ParameterTable::ParameterCases) ExpectParameter(c, 80);
}

TEST(GetParameter, SmallBuffers) {
    ExpectParameter({{"abcd"}, "abc"}, 3);
    // The blank word takes up none of the single byte; "x" still fits.
    ExpectParameter({{" ", "x"}, "x"}, 1);
    ExpectParameter({{"ab", "c"}, "ab"}, 3);  // "ab " cut at 3, then the space goes
    // No words at all must still store the terminator, at index 0.
    ExpectParameter({{}, ""}, 1);
}

TEST(TrialSpeed, SampleValues) {
    // The exact quotient is 24,414,062 / elapsed, rounded to nearest. For 4000 it is 6103.5155,
    // giving 6104; 48,828,120 lies just above one half and gives 1, while 48,828,130 lies just
    // below and gives 0.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {
        {10, 2'441'406}, {1000, 24'414}, {2000, 12'207}, {4000, 6104}, {5000, 4883},
        {48'828'120, 1}, {48'828'130, 0}, {86'399'990, 0}, {1, 24'414'062}, {3, 8'138'021},
    };
    for (const auto& [elapsed, speed] : cases) EXPECT_EQ(SpeedFormula(elapsed), speed) << elapsed;
    // The same value as SpeedFormula(10), which also avoids a division by zero.
    EXPECT_EQ(TrialSpeed(0), 2'441'406u) << "0 ms reports the speed of one clock step";
    EXPECT_EQ(TrialSpeed(4000), 6104u);
}

TEST(TrialSpeed, WholeNumberFormMatchesTheFloatingPointOne) {
    // 24,999,999,488 / e / 1024 + 0.5, truncated, with significands of 64 bits
    // (x87) or more (IEEE quad): then no rounding can cross a whole number.
    if constexpr (std::numeric_limits<long double>::digits < 64) GTEST_SKIP() << "no 64-bit significand";
    auto floating = [](std::uint32_t e) {
        // volatile makes each step store its result, so the compiler cannot merge or precompute
        // the divisions.
        volatile long double q = 24'999'999'488.0L;
        q = q / e;
        q = q / 1024;
        q = q + 0.5L;
        return static_cast<std::uint32_t>(q);
    };
    for (std::uint32_t e = 1; e <= 200'000; ++e) ASSERT_EQ(SpeedFormula(e), floating(e)) << e;
    // Beyond 200,000 a stride of 9,973 samples the range up to the last 10 ms step of a day, in
    // about 8,600 checks instead of 86 million.
    for (std::uint32_t e = 200'000; e <= 86'399'990; e += 9'973) ASSERT_EQ(SpeedFormula(e), floating(e)) << e;
}

TEST(TrialElapsed, AcrossMidnightAddsADay) {
    struct Case {
        std::uint32_t start, end, elapsed;
    };
    const std::vector<Case> cases = {
        {.start = 0, .end = 0, .elapsed = 0},
        {.start = 1000, .end = 5000, .elapsed = 4000},
        {.start = 86'399'990, .end = 86'399'990, .elapsed = 0},
        {.start = 86'399'990, .end = 0, .elapsed = 10},
        {.start = 86'399'000, .end = 3000, .elapsed = 4000},
        {.start = 0, .end = 86'399'990, .elapsed = 86'399'990},
    };
    for (const Case& c : cases) EXPECT_EQ(TrialElapsed(c.start, c.end), c.elapsed) << c.start << " " << c.end;
}

}  // namespace
