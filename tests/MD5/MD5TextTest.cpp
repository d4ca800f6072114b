#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sumwise/MD5.h>

#include "Vectors.h"

using namespace sumwise;

namespace {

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
    const std::string abc(AbcDigest);
    const Case cases[] = {
        {40, abc + '\0' + "#######"},
        {33, abc + '\0'},
        {32, abc},
        {31, abc.substr(0, 31)},
        {5, "90015"},
        {1, "9"},
        {0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Render(AbcWords, c.capacity), c.expected) << "capacity " << c.capacity;
}

TEST(MD5DigestToString, UpperCaseAndByteOrder) {
    EXPECT_EQ(Render(EmptyWords, 32), EmptyDigest);
    EXPECT_EQ(Render({0x0123ABCDu, 0, 0xFFFFFFFFu, 0x80u}, 32), "CDAB230100000000FFFFFFFF80000000");
}

}  // namespace
