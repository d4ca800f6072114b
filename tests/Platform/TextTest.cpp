// The text helpers of the layer and the driver: a character array's text, and
// the digits of numbers (WriteCard's, WriteHex1's and the stop's).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Text.h"

namespace {

using namespace std::string_view_literals;

TEST(Text, UpToTheFirstNulOrAll) {
    // The sv suffix gives a literal its full length, so a NUL inside it reaches TextOf. Without it
    // "ab\0cd" would arrive as just "ab" and the cut would go untested.
    const std::vector<std::pair<std::string_view, std::string_view>> cases = {
        {"", ""}, {"\0"sv, ""}, {"abc", "abc"}, {"ab\0cd"sv, "ab"}, {"\0x"sv, ""}, {"x\0"sv, "x"},
    };
    for (const auto& [chars, text] : cases) {
        const std::span<const char> got = TextOf(chars);
        EXPECT_EQ(std::string_view(got.data(), got.size()), text) << chars.size() << " characters";
        // The result has to be a view into the same characters and not a copy, even when it is
        // empty.
        EXPECT_EQ(got.data(), chars.data());
    }
}

TEST(Text, DecimalDigitsWithoutPadding) {
    const std::vector<std::pair<std::uint32_t, std::string_view>> cases = {
        {0, "0"}, {7, "7"}, {9, "9"}, {10, "10"}, {99, "99"}, {100, "100"}, {5000, "5000"},
        {1'000'000, "1000000"}, {2'441'406, "2441406"}, {4'294'967'295u, "4294967295"},
    };
    for (const auto& [value, text] : cases) {
        char digits[DecimalCapacity + 1];
        // The span ends just before this character, so a write one past the capacity changes it.
        digits[DecimalCapacity] = '#';
        const std::size_t size = FormatDecimal(std::span<char, DecimalCapacity>(digits, DecimalCapacity), value);
        EXPECT_EQ(std::string_view(digits, size), text);
        EXPECT_EQ(digits[DecimalCapacity], '#') << "wrote past the digits";
    }
}

TEST(Text, HexDigits) {
    std::string digits;
    for (std::uint8_t v = 0; v < 16; ++v) digits += HexDigit(v);
    EXPECT_EQ(digits, "0123456789ABCDEF");

    // The digits of 0x12345678 all differ, so any two that changed places would show; 30 gives
    // 0000001E, which checks the padding and the upper case.
    const std::vector<std::pair<std::uint32_t, std::string_view>> cases = {
        {0, "00000000"}, {5, "00000005"}, {30, "0000001E"}, {0x7FFFABCD, "7FFFABCD"}, {0xFFFFFFFF, "FFFFFFFF"},
        {0x12345678, "12345678"},
    };
    for (const auto& [value, text] : cases) {
        // Exactly eight characters with no room for a NUL, hence the explicit length in the
        // comparison.
        char eight[8];
        FormatHex8(eight, value);
        EXPECT_EQ(std::string_view(eight, 8), text);
    }
}

}  // namespace
