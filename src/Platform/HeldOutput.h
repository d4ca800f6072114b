// The text output's hold: the bytes that StdOut has taken and not yet
// written. StdOut fills and empties it; the run-time stop writes what it
// holds after its own line. A module of its own, so that the stop reads the
// hold without knowing the text output, which calls the stop (StopDefer).
// Changed only inside StopDefer/StopResume, so a stop from the SIGINT handler
// never sees it half-changed.
#pragma once

#include <cstddef>
#include <span>

inline constexpr std::size_t HeldOutputCapacity = 256;

// Adds `byte` behind what is held; true when the hold is full then, and must
// be written out before the next byte.
bool HeldOutputPut(char byte);

// The bytes held and not yet written, oldest first.
std::span<const char> HeldOutputRest();

// Marks the first `count` bytes of HeldOutputRest() as written; once all are,
// the hold is empty.
void HeldOutputWritten(std::size_t count);
