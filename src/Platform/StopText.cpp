/*
 * Builds the stop line in the caller's buffer, each piece starting where the last ended; no NUL
 * follows, so only the returned length marks its end.
 */
#include "StopText.h"

#include <string_view>

#include "Text.h"

namespace {

// Appends `text` to `line` at `pos`.
void Put(std::span<char, StopLineCapacity> line, std::size_t& pos, std::string_view text) {
    // Does not check for room: the longest line, stop 4's, takes 71 of the 80 characters.
    for (const char ch : text) line[pos++] = ch;
}

}  // namespace

std::size_t FormatStopLine(std::span<char, StopLineCapacity> line, StopNumber number, std::uint32_t error) {
    std::size_t pos = 0;
    Put(line, pos, "#RTS: unhandled exception #");
    // Moves on only by the digits written: 21 takes pos from 27 to 29.
    pos += FormatDecimal(line.subspan(pos).first<DecimalCapacity>(), static_cast<std::uint32_t>(number));
    Put(line, pos, ": ");
    switch (number) {
    case StopNumber::InvalidLocation: Put(line, pos, "invalid location"); break;
    case StopNumber::HardDeviceError:
        Put(line, pos, "IOException.hardDeviceError ");
        FormatHex8(line.subspan(pos).first<8>(), error);
        pos += 8;
        Put(line, pos, "H");
        break;
    case StopNumber::UserBreak: Put(line, pos, "USER BREAK"); break;
    }
    Put(line, pos, "\r\n\r\n");
    return pos;
}
