// The forms of a digest outside the engine: its 16 bytes, and its text, 32
// upper-case hexadecimal digits.
#include <cstddef>
#include <cstdint>

#include <sumwise/MD5.h>

namespace sumwise {

namespace {

// Each converter places its digits at `pos` and advances it; a digit that
// does not fit in `string` is dropped and `pos` stays put.
void ConvertHex1(std::uint8_t value, std::span<char> string, std::uint32_t& pos) {
    const char ch = static_cast<char>(value < 10 ? '0' + value : 'A' + (value - 10));
    if (pos < string.size()) {
        string[pos] = ch;
        ++pos;
    }
}

void ConvertHex2(std::uint32_t value, std::span<char> string, std::uint32_t& pos) {
    ConvertHex1(static_cast<std::uint8_t>(value / 16), string, pos);
    ConvertHex1(static_cast<std::uint8_t>(value % 16), string, pos);
}

// Least significant byte first: the byte form of RFC 1321.
void ConvertHex8(std::uint32_t value, std::span<char> string, std::uint32_t& pos) {
    for (int i = 0; i < 4; ++i) {
        ConvertHex2(value & 0xFF, string, pos);
        value >>= 8;
    }
}

}  // namespace

void MD5DigestToBytes(const MD5_DigestType& digest, std::span<std::byte, 16> result) {
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i] = static_cast<std::byte>(digest[i / 4] >> (8 * (i % 4)));
    }
}

void MD5DigestToString(const MD5_DigestType& digest, std::span<char> result) {
    std::uint32_t pos = 0;
    for (std::uint32_t word : digest) ConvertHex8(word, result, pos);
    if (pos < result.size()) result[pos] = '\0';
}

}  // namespace sumwise
