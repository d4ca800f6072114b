// What each system provides to the shared text output (StdOut.cpp): the look
// at what standard output is, and the raw write.
#pragma once

#include <cstddef>
#include <span>

// True when standard output is a disk file, so that output is held.
bool StdOutSystemHolds();

// Writes some of `bytes` (not empty) to standard output and returns how many,
// at least one; a write that fails ends the program in run-time stop 4 with
// the system's error code. Runs inside StopDefer/StopResume.
std::size_t StdOutSystemWrite(std::span<const char> bytes);
