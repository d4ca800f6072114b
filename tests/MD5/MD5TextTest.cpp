#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MD5.h"

namespace {

const MD5_DigestType kAbc = {0x98500190u, 0xB04FD23Cu, 0x7D3F96D6u, 0x727FE128u};

// Fills an array of `capacity` characters, all '#' beforehand, and returns all
// of it, so that what was left alone shows too.
std::string Render(const MD5_DigestType& digest, std::size_t capacity) {
    std::vector<char> result(capacity, '#');
    MD5DigestToString(digest, result);
    return std::string(result.begin(), result.end());
}

TEST(MD5DigestToString, ByCapacity) {
    struct Case {
        std::size_t capacity;
        std::string expected;
    };
    const Case cases[] = {
        {40, std::string("900150983CD24FB0D6963F7D28E17F72") + '\0' + "#######"},
        {33, std::string("900150983CD24FB0D6963F7D28E17F72") + '\0'},
        {32, "900150983CD24FB0D6963F7D28E17F72"},
        {31, "900150983CD24FB0D6963F7D28E17F7"},
        {5, "90015"},
        {1, "9"},
        {0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Render(kAbc, c.capacity), c.expected) << "capacity " << c.capacity;
}

TEST(MD5DigestToString, UpperCaseAndByteOrder) {
    EXPECT_EQ(Render({0xD98C1DD4u, 0x04B2008Fu, 0x980980E9u, 0x7E42F8ECu}, 32), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(Render({0x0123ABCDu, 0, 0xFFFFFFFFu, 0x80u}, 32), "CDAB230100000000FFFFFFFF80000000");
}

}  // namespace
