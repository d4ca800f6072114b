// The self-test suite and the time trial, with their number writers.
#pragma once

#include <cstdint>

#include "Clock.h"

// Writes "MD5 test suite:" and the string report lines of the seven test
// strings of RFC 1321, in order.
void MDTestSuite();

// Digests 5000 blocks of 5000 bytes (byte i of a block is i mod 256) and
// writes four lines: the header (begun before the clock is first read, ended
// with " done" after it is read again), the digest, the elapsed time in
// milliseconds and the speed in Kbytes (1024 bytes) per second.
void MDTimeTrial();

// Writes `value` in decimal: most significant digit first, no sign, no
// leading zeros or padding; 0 is "0" (FormatDecimal, Text.h).
void WriteCard(std::uint32_t value);

// Writes the one digit of `value` (0 to 15): '0'..'9', then 'A'..'F'
// (HexDigit, Text.h).
void WriteHex1(std::uint8_t value);

// Milliseconds from `start` to `end`, readings of MillisecondsSinceMidnight.
// An end below the start means the trial ran across local midnight, and the
// day (86,400,000 ms) is added.
std::uint32_t TrialElapsed(std::uint32_t start, std::uint32_t end);

// 24,414,062 / elapsed rounded to the nearest whole number, halves up
// (Kbytes per second for 25,000,000 bytes): (48,828,124 + e) div (2 e).
// `elapsed` must be at least 1.
//
// 24,414,062 is not 25,000,000 / 1024 (24,414.0625 per ms): the speed has
// always been 2.5e10 / e / 1024 + 0.5, truncated, with 2.5e10 held as a
// single-precision constant, which is 24,999,999,488; divided by 1024 that
// is exactly 24,414,062. Users compare the figure with earlier runs, so it
// must stay; for elapsed times in the clock's steps of 10 ms it agrees with
// 25,000,000,000 anyway (they differ only when e is a power of 5).
std::uint32_t SpeedFormula(std::uint32_t elapsed);

// The speed the trial reports: SpeedFormula(elapsed), and for an elapsed time
// of 0 (both readings in one clock step) SpeedFormula(ClockStep), the least
// speed that a run shorter than one step can have had.
std::uint32_t TrialSpeed(std::uint32_t elapsed);
