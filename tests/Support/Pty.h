// Pseudo-terminals as a program's standard output, and filling such an
// output (a terminal or a pipe) to the brim.
#pragma once

#include <cstddef>

// Fills `fd` (non-blocking) with '.' up to `limit` bytes or until it takes no
// more, also once the other side has moved what it had; returns the count.
std::size_t FillUpTo(int fd, std::size_t limit);

// A pseudo-terminal in raw mode: `reader` the side the test reads, `terminal`
// the side a program writes to, non-blocking until the test clears it.
struct Pty {
    int reader = -1;
    int terminal = -1;
};

// A new pseudo-terminal; its descriptors are -1 where it could not be made.
Pty OpenPty();

// How much a fresh terminal takes, filled as FillUpTo fills it; 0 where
// there is no pseudo-terminal.
std::size_t PtyCapacity();
