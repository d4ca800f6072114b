// The stop line's text: the head, the number, the text up to its first NUL
// or its end, cut at StopTextCapacity, and two CR LF. Shared by every system.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "StopText.h"

namespace {

struct StopLineCase {
    std::uint32_t number;
    std::string text;  // the characters the span holds
    std::string shown;  // what the line carries of them
};

// `text` as a span that ends exactly where the characters do: a heap block
// of that size with no terminator, so that a read past it is out of bounds.
std::string FormatExactly(std::uint32_t number, const std::string& text) {
    const std::unique_ptr<char[]> exact(new char[text.size()]);
    text.copy(exact.get(), text.size());
    char line[StopLineCapacity];
    const std::size_t size = FormatStopLine(line, number, {exact.get(), text.size()});
    return std::string(line, size);
}

// The same text followed in memory by a character that is not a NUL, outside
// the span: a read past the span shows in the line itself.
std::string FormatBeforeAnother(std::uint32_t number, const std::string& text) {
    const std::string memory = text + 'X';
    char line[StopLineCapacity];
    const std::size_t size = FormatStopLine(line, number, {memory.data(), text.size()});
    return std::string(line, size);
}

TEST(StopText, LineHoldsTheTextUpToItsNulOrItsEnd) {
    const std::string full(StopTextCapacity, 't');
    const StopLineCase cases[] = {
        {4, "IOException.hardDeviceError 00000005H", "IOException.hardDeviceError 00000005H"},
        {21, "USER BREAK", "USER BREAK"},
        {3, "", ""},
        {0, "x", "x"},
        {4294967295u, "max", "max"},
        {3, std::string("cut\0here", 8), "cut"},
        {3, std::string(1, '\0'), ""},
        {5, full.substr(1), full.substr(1)},      // one short of the capacity, no NUL
        {5, full, full},                          // exactly the capacity
        {5, full + "beyond", full},               // cut at the capacity
    };
    for (const StopLineCase& c : cases) {
        const std::string expected =
            "#RTS: unhandled exception #" + std::to_string(c.number) + ": " + c.shown + "\r\n\r\n";
        EXPECT_EQ(FormatExactly(c.number, c.text), expected) << c.text.size() << " characters";
        EXPECT_EQ(FormatBeforeAnother(c.number, c.text), expected) << c.text.size() << " characters";
    }
}

}  // namespace
