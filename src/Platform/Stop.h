// The run-time stop: the one way the program ends other than by returning
// from its body. It writes "#RTS: unhandled exception #<number>: <text>" CR LF
// and an empty line (CR LF) to standard output ahead of any output still held
// in the text-output buffer, then the held output, and exits with status 9.
// Nothing is ever written to standard error.
#pragma once

#include <cstdint>

#include "StopText.h"

inline constexpr int StopExitStatus = 9;

// Readies the stop (once; later calls do nothing): SIGINT now ends the
// program in stop 21 "USER BREAK", and SIGPIPE and SIGXFSZ are ignored so
// that a write to a closed pipe or past the file-size limit fails (EPIPE,
// EFBIG), which the driver makes stop 4, instead of killing the process. A
// SIGINT that the process inherited ignored stays ignored; one it inherited
// blocked is unblocked. A SIGINT always ends the run, also while a read or an open waits
// on a FIFO, since the handler stops the program itself unless text output
// is in progress (StopDefer), in which case the stop follows at StopResume.
// Windows: a console control handler makes Ctrl+C and Ctrl+Break stop 21; it
// runs on a thread of its own and waits for the output change in progress.
void StopInit();

// Writes the stop line of `number` (StopText.h), then the held output
// (HeldOutput.h), and exits with status 9. Errors while writing these last
// bytes are ignored: the exit status still tells.
// Async-signal-safe. A break (SIGINT; Windows: Ctrl+C, Ctrl+Break) that comes
// once the stop has begun ends the process with status 9, so that a stop line
// that waits on an output that never drains can still be broken off. On POSIX
// only once the stop's writes have taken no byte for a second (at once when
// that is so already, else at a tick of SIGALRM within a second more); while
// the output takes bytes the line goes on whole. Windows: at once. The process
// ends at once (_exit; Windows: TerminateProcess on itself,
// from whichever thread stops): no exit handlers, C stream flushing or DLL
// detach code run, so a stop never waits on a lock that a thread it ends was
// holding. The file and output layers never stop for a failure of their own:
// they report it to their caller, and the driver decides. The number is 3 or
// 21; stop 4, whose text carries an error code, is RunTimeStopIO's.
[[noreturn]] void RunTimeStop(StopNumber number);

// Stop 4, "IOException.hardDeviceError " followed by `error` (an errno value;
// Windows: a GetLastError value) as eight upper-case hexadecimal digits and
// "H": EIO gives "00000005H". Windows: a break that came meanwhile (and may
// have cancelled the failed call) is stop 21 instead.
[[noreturn]] void RunTimeStopIO(int error);

// Bracket a stretch that changes the held output. A SIGINT inside it is only
// recorded; the outermost StopResume then ends the program in stop 21, so the
// held text is never seen half-changed, or sooner a write that the break cut
// short (the text's rest then follows the stop line). Pairs nest.
void StopDefer();
void StopResume();

// Inside a deferred stretch: ends the program in stop 21 now if a SIGINT has
// been recorded; returns otherwise. For loops that retry after EINTR.
void StopPoll();
