// Text output to standard output (file descriptor 1; Windows: the standard
// output handle, WriteFile, no text mode). Every LF byte written,
// the end of line included, goes out as CR LF; no other byte changes, a NUL
// character included. Nothing is ever written to standard error.
//
// When standard output is a regular file (Windows: a disk file, by
// GetFileType), bytes collect in a 256-byte buffer (HeldOutput.h)
// that is written out when it fills, after every call whose text contains an
// LF, at StdOutFlush and after a run-time stop. On anything else (terminal,
// pipe, socket, character device, or a descriptor that is not open) every
// call's bytes are written before the call returns. EINTR and short writes
// are retried, and a non-blocking descriptor is waited on.
//
// A write that fails is reported to the caller, with its errno (Windows:
// GetLastError; a missing or invalid handle fails as a closed descriptor
// does), and the call returns at once: the bytes not yet written stay held,
// and the rest of the call's text is dropped. A SIGINT during a call ends the
// run in stop 21 at the call's end (StopDefer), or as soon as a write that it
// cut short returns.
#pragma once

#include <span>

#include "IoStatus.h"

// Readies the text output (once; later calls do nothing): looks at what
// standard output is and chooses held or immediate writing.
void StdOutInit();

// Writes the characters of `text` up to its first NUL, or all of them when it
// holds none. An empty text writes nothing.
IoStatus StdOutWrite(std::span<const char> text);

// Writes the one byte `ch` (CR LF for LF).
IoStatus StdOutWriteChar(char ch);

// Ends the line: CR LF.
IoStatus StdOutWriteLn();

// Writes out whatever is held. The end-of-program step.
IoStatus StdOutFlush();
