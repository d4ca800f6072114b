// Text output to standard output (file descriptor 1; Windows: the standard
// output handle, WriteFile, no text mode). Every LF byte written,
// the end of line included, goes out as CR LF; no other byte changes, a NUL
// character included. Nothing is ever written to standard error.
//
// When standard output is a regular file (Windows: a disk file, by
// GetFileType), bytes collect in a 256-byte buffer
// that is written out when it fills, after every call whose text contains an
// LF, at StdOutFlush and after a run-time stop. On anything else (terminal,
// pipe, socket, character device, or a descriptor that is not open) every
// call's bytes are written before the call returns. A failed write ends the
// program in run-time stop 4 with its errno (Windows: GetLastError; a missing
// or invalid handle fails as a closed descriptor does); EINTR and short
// writes are retried, and a non-blocking descriptor is waited on.
#pragma once

#include <span>

// Readies the text output (once; later calls do nothing): looks at what
// standard output is and chooses held or immediate writing.
void StdOutInit();

// Writes the characters of `text` up to its first NUL, or all of them when it
// holds none. An empty text writes nothing.
void WriteString(std::span<const char> text);

// Writes the one byte `ch` (CR LF for LF).
void WriteChar(char ch);

// Ends the line: CR LF.
void WriteLn();

// Writes out whatever is held. The end-of-program step.
void StdOutFlush();

// The bytes held and not yet written, for the run-time stop. Stable whenever
// no output call is in progress (outside StopDefer/StopResume).
std::span<const char> StdOutHeld();
