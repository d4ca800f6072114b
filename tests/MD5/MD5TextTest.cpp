#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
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

// Word 0 first, each word least significant byte first, whatever the host's
// byte order (the cross targets include big-endian ones).
TEST(MD5DigestToBytes, ByteOrderOfRfc1321) {
    std::array<std::byte, 16> bytes;
    MD5DigestToBytes({0x0123ABCDu, 0, 0xFFFFFFFFu, 0x80u}, bytes);
    const std::array<unsigned char, 16> expected = {0xCD, 0xAB, 0x23, 0x01, 0, 0, 0, 0,
                                                    0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0};
    using Bytes = std::array<std::byte, 16>;
    EXPECT_EQ(bytes, std::bit_cast<Bytes>(expected));
}

// The bytes are those that the text form spells, two digits each.
TEST(MD5DigestToBytes, TheBytesOfTheTextForm) {
    for (const MD5_DigestType& digest : {EmptyWords, AbcWords}) {
        std::array<std::byte, 16> bytes;
        MD5DigestToBytes(digest, bytes);
        std::string text;
        for (const std::byte b : bytes) {
            text += "0123456789ABCDEF"[std::to_integer<unsigned>(b) >> 4];
            text += "0123456789ABCDEF"[std::to_integer<unsigned>(b) & 15];
        }
        EXPECT_EQ(text, Render(digest, 32));
    }
}

}  // namespace
