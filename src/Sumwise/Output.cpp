/*
 * Each writer hands the status of its StdOut call straight to StopOnFailure, so callers check
 * nothing themselves.
 */
#include "Output.h"

#include "StdOut.h"
#include "Stop.h"

void WriteString(std::span<const char> text) { StopOnFailure(StdOutWrite(text)); }

void WriteChar(char ch) { StopOnFailure(StdOutWriteChar(ch)); }

void WriteLn() { StopOnFailure(StdOutWriteLn()); }

void StopOnFailure(IoStatus status) {
    if (status.failed) RunTimeStopIO(status.error);
}
