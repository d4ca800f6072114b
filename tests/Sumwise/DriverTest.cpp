// The driver's procedures in isolation: GetParameter and the number writers
// (the trial's arithmetic: TrialTest.cpp).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Args.h"
#include "ChildProcess.h"
#include "Parameter.h"
#include "ParameterCases.h"
#include "StdOut.h"
#include "Trial.h"

namespace {

using ParameterTable::ParameterCase;

// Runs GetParameter over `words` into a buffer of `capacity` that is followed
// by a guard byte, and checks text, terminator and guard.
void ExpectParameter(const ParameterCase& c, std::size_t capacity) {
    std::vector<const char*> words;
    for (const std::string& w : c.words) words.push_back(w.c_str());
    ArgsInit(std::span<const char* const>(words.data(), words.size()));
    std::vector<char> buffer(capacity + 1, 'Z');
    buffer[capacity] = '#';
    GetParameter(std::span<char>(buffer.data(), capacity));

    const std::string got(buffer.data(), c.text.size());
    EXPECT_EQ(got, c.text);
    if (c.text.size() < capacity) {
        EXPECT_EQ(buffer[c.text.size()], '\0') << c.text;
    }
    EXPECT_EQ(buffer[capacity], '#') << "wrote past the buffer";
}

// The shared table; the command suite runs it end to end.
TEST(GetParameter, FormsTheTextFromTheWords) {
    for (const ParameterCase& c : ParameterTable::ParameterCases) ExpectParameter(c, 80);
}

TEST(GetParameter, SmallBuffers) {
    ExpectParameter({{"abcd"}, "abc"}, 3);
    ExpectParameter({{" ", "x"}, "x"}, 1);
    ExpectParameter({{"ab", "c"}, "ab"}, 3);  // "ab " cut at 3, then the space goes
    ExpectParameter({{}, ""}, 1);
}

TEST(WriteCard, DecimalDigitsWithoutPadding) {
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {0, "0"}, {7, "7"}, {9, "9"}, {10, "10"}, {99, "99"}, {100, "100"}, {5000, "5000"},
        {1'000'000, "1000000"}, {2'441'406, "2441406"}, {4'294'967'295u, "4294967295"},
    };
    std::string expected;
    for (const auto& [value, text] : cases) expected += text + "|";
    const ChildResult r = RunChild(Sink::Pipe, [&] {
        for (const auto& [value, text] : cases) {
            WriteCard(value);
            WriteChar('|');
        }
    });
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.exitCode, 0);
}

TEST(WriteHex1, OneDigitPerValue) {
    const ChildResult r = RunChild(Sink::Pipe, [] {
        for (std::uint8_t v = 0; v < 16; ++v) WriteHex1(v);
    });
    EXPECT_EQ(r.out, "0123456789ABCDEF");
}

}  // namespace
