// The forms of a digest outside the engine: its 16 bytes, and its text, 32
// hexadecimal digits (upper case as the command writes them, or lower case).
#include <cstddef>
#include <cstdint>
#include <string>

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

std::array<std::byte, MD5DigestSize> MD5DigestBytes(const MD5_DigestType& digest) noexcept {
    std::array<std::byte, MD5DigestSize> bytes;
    MD5DigestToBytes(digest, bytes);
    return bytes;
}

std::array<char, 2 * MD5DigestSize + 1> MD5DigestText(const MD5_DigestType& digest, MD5Letters letters) noexcept {
    const char* const digits = letters == MD5Letters::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::array<char, 2 * MD5DigestSize + 1> text;
    std::size_t pos = 0;
    for (const std::byte b : MD5DigestBytes(digest)) {
        text[pos++] = digits[std::to_integer<unsigned>(b) >> 4];
        text[pos++] = digits[std::to_integer<unsigned>(b) & 15];
    }
    text[pos] = '\0';
    return text;
}

std::string MD5DigestHex(const MD5_DigestType& digest) {
    return std::string(MD5DigestText(digest, MD5Letters::Lower).data(), 2 * MD5DigestSize);
}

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
