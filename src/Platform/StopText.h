// The text of the run-time stop, shared by every system's Stop. Plain
// formatting with no library calls, so the POSIX signal handler may use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Room for any stop line with a text of up to StopTextCapacity characters.
inline constexpr std::size_t StopTextCapacity = 120;
inline constexpr std::size_t StopLineCapacity = StopTextCapacity + 48;  // head 27, number 10, ": " and two CR LF 6

// Fills `line` with "#RTS: unhandled exception #<number>: <text>" CR LF CR LF
// (`text` up to its first NUL, at most StopTextCapacity characters) and
// returns its length.
std::size_t FormatStopLine(std::span<char, StopLineCapacity> line, std::uint32_t number,
                           std::span<const char> text);

// Fills `text` with "IOException.hardDeviceError " followed by `code` as eight
// upper-case hexadecimal digits, "H" and a NUL: 30 gives "...0000001EH".
inline constexpr std::size_t HardDeviceErrorCapacity = 38;
void FormatHardDeviceError(std::span<char, HardDeviceErrorCapacity> text, std::uint32_t code);
