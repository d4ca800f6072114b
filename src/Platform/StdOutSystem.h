// What each system provides to the shared text output (StdOut.cpp): the look
// at what standard output is, and the raw write.
#pragma once

#include <cstddef>
#include <span>

#include "IoStatus.h"

// True when standard output is a disk file, so that output is held.
bool StdOutSystemHolds();

// What one raw write gave: `count` bytes taken (at least one); or none and a
// failed `status`; or none and neither, when a signal cut the write or its
// wait for room short (POSIX), after which the caller looks for a break and
// writes again.
struct [[nodiscard]] StdOutSystemCount {
    std::size_t count = 0;
    IoStatus status;
};

// Writes some of `bytes` (not empty) to standard output. A descriptor that
// takes no byte now (non-blocking) is waited on first. A write that takes
// nothing and reports no error fails too, since no retry could make progress.
StdOutSystemCount StdOutSystemWrite(std::span<const char> bytes);
