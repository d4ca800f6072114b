/*
 * Builds the stop line and the device error text in buffers the caller owns, with no allocation.
 * The second text ends in a NUL, where the first function stops copying, so one can feed the
 * other.
 */
#include "StopText.h"

std::size_t FormatStopLine(std::span<char, StopLineCapacity> line, std::uint32_t number,
                           std::span<const char> text) {
    static constexpr char Head[] = "#RTS: unhandled exception #";
    std::size_t pos = 0;
    for (std::size_t i = 0; i + 1 < sizeof Head; ++i) line[pos++] = Head[i];
    char digits[10];
    std::size_t count = 0;
    // Digits come out lowest first, so 21 is stored as '1', '2' and copied back in reverse.
    // Testing at the end gives 0 its one digit.
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (count > 0) line[pos++] = digits[--count];
    line[pos++] = ':';
    line[pos++] = ' ';
    for (std::size_t i = 0; i < text.size() && i < StopTextCapacity && text[i] != '\0'; ++i) {
        line[pos++] = text[i];
    }
    line[pos++] = '\r';
    line[pos++] = '\n';
    line[pos++] = '\r';
    line[pos++] = '\n';
    return pos;
}

void FormatHardDeviceError(std::span<char, HardDeviceErrorCapacity> text, std::uint32_t code) {
    static constexpr char Prefix[] = "IOException.hardDeviceError ";
    std::size_t pos = 0;
    for (std::size_t i = 0; i + 1 < sizeof Prefix; ++i) text[pos++] = Prefix[i];
    for (int shift = 28; shift >= 0; shift -= 4) {
        const unsigned digit = (code >> shift) & 0xFu;
        text[pos++] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10));
    }
    // 28 prefix characters, 8 digits, this letter and the NUL fill all 38.
    text[pos++] = 'H';
    text[pos] = '\0';
}
