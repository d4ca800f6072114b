// Text helpers shared by the system layer and the driver: the text of a
// character array, and the digits of a number. Plain code with no library
// calls, so the POSIX signal handler may use them. The engine keeps its own
// hexadecimal digits, since it knows nothing of this layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The text of `chars`: its characters before the first NUL, or all of them
// when it holds none.
constexpr std::span<const char> TextOf(std::span<const char> chars) {
    std::size_t size = 0;
    while (size < chars.size() && chars[size] != '\0') ++size;
    return chars.first(size);
}

// The digit of `value` (0 to 15): '0' to '9', then 'A' to 'F'.
constexpr char HexDigit(std::uint8_t value) {
    return static_cast<char>(value < 10 ? '0' + value : 'A' + (value - 10));
}

// Room for the decimal digits of any 32-bit value.
inline constexpr std::size_t DecimalCapacity = 10;

// Writes `value` in decimal at the start of `digits`, most significant digit
// first, with no sign and no leading zeros (0 is "0"), and returns how many.
constexpr std::size_t FormatDecimal(std::span<char, DecimalCapacity> digits, std::uint32_t value) {
    std::size_t count = 0;
    for (std::uint32_t rest = value; rest > 9; rest /= 10) ++count;
    const std::size_t size = count + 1;
    do {
        digits[count] = HexDigit(static_cast<std::uint8_t>(value % 10));
        value /= 10;
    } while (count-- > 0);
    return size;
}

// Writes `value` as eight upper-case hexadecimal digits, most significant
// first: 30 gives "0000001E".
constexpr void FormatHex8(std::span<char, 8> digits, std::uint32_t value) {
    for (std::size_t i = 0; i < 8; ++i) digits[i] = HexDigit(static_cast<std::uint8_t>((value >> (28 - 4 * i)) & 0xFu));
}
