// Runs a piece of code in a forked child whose standard output is a pipe or a
// regular file, and collects that output and how the child ended. The text
// output and the stop keep process-wide state that is readied once, so each
// check of them runs in a fresh child; the test process itself never readies
// them.
#pragma once

#include <functional>
#include <string>

#include "IoStatus.h"

enum class Sink { Pipe, RegularFile };

struct ChildResult {
    std::string out;    // every byte the child wrote to standard output
    std::string err;    // every byte it wrote to standard error
    int exitCode = -1;  // when it exited, else -1
    int signal = 0;     // when a signal ended it
};

// Forks; the child points standard output at `sink` and standard error at a
// pipe, runs `body`, then StdOutFlush() and _exit(0). A body may end the child
// earlier itself (a run-time stop, or _exit with a code of its own).
ChildResult RunChild(Sink sink, const std::function<void()>& body);

// What the driver does with a failure that the file or output layer reports,
// for a child that plays the driver: run-time stop 4 with its error code.
void StopIfFailed(IoStatus status);
