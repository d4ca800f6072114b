// The driver's text output: that of StdOut.h, where a failure ends the run.
// The layers below report a failed read or write; here the driver makes it
// the run-time stop 4, at once, before any other byte is written.
#pragma once

#include <span>

#include "IoStatus.h"

// Writes the characters of `text` up to its first NUL (all of them when it
// holds none); an LF goes out as CR LF.
void WriteString(std::span<const char> text);

// Writes the one byte `ch` (CR LF for LF).
void WriteChar(char ch);

// Ends the line: CR LF.
void WriteLn();

// Ends the run in stop 4 with the system's error code when `status` failed;
// returns otherwise.
void StopOnFailure(IoStatus status);
