// The run-time stops and their texts, shared by every system's Stop. Plain
// formatting with no library calls, so the POSIX signal handler may use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The number of each run-time stop, as its line shows it.
enum class StopNumber : std::uint32_t {
    InvalidLocation = 3,  // no room on the heap for a digest context
    HardDeviceError = 4,  // a read or a write failed; the text carries the system's error code
    UserBreak = 21,       // Ctrl+C, Ctrl+Break
};

// Room for any stop line.
inline constexpr std::size_t StopLineCapacity = 80;

// Fills `line` with "#RTS: unhandled exception #<number>: <text>" CR LF CR LF
// and returns its length. The texts: 3 "invalid location"; 4
// "IOException.hardDeviceError " followed by `error` (an errno value; Windows:
// a GetLastError value) as eight upper-case hexadecimal digits and "H", so
// that EIO gives "00000005H"; 21 "USER BREAK". `error` counts only for 4.
std::size_t FormatStopLine(std::span<char, StopLineCapacity> line, StopNumber number, std::uint32_t error);
