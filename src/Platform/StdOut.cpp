// Text output with CR LF line ends and a 256-byte hold (HeldOutput.h); the
// system's own part (what standard output is, the raw write) is StdOutSystem.h.
#include "StdOut.h"

#include <cstddef>

#include "HeldOutput.h"
#include "StdOutSystem.h"
#include "Stop.h"
#include "Text.h"

namespace {

bool ready = false;
bool immediate = true;  // until StdOutInit has looked

// Writes out everything held, marking each piece written as it goes, so that
// a stop in the middle writes only the rest. Runs inside StopDefer/StopResume.
// A break that cut a write short (a terminal, a socket) stops here, the rest
// of the text after the stop line, rather than once the text is out.
IoStatus Drain() {
    for (std::span<const char> rest = HeldOutputRest(); !rest.empty(); rest = HeldOutputRest()) {
        const StdOutSystemCount wrote = StdOutSystemWrite(rest);
        if (wrote.status.failed) return wrote.status;
        HeldOutputWritten(wrote.count);
        if (wrote.count < rest.size()) StopPoll();
    }
    return {};
}

// Adds `size` bytes of text with LF expanded; writes out as the mode requires
// (a full hold at once).
IoStatus Hold(const char* text, std::size_t size) {
    bool sawLF = false;
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] == '\n') {
            sawLF = true;
            if (HeldOutputPut('\r')) {
                if (const IoStatus drained = Drain(); drained.failed) return drained;
            }
        }
        if (HeldOutputPut(text[i])) {
            if (const IoStatus drained = Drain(); drained.failed) return drained;
        }
    }
    if (immediate || sawLF) return Drain();
    return {};
}

IoStatus Emit(const char* text, std::size_t size) {
    StopDefer();
    const IoStatus status = Hold(text, size);
    StopResume();
    return status;
}

}  // namespace

void StdOutInit() {
    if (ready) return;
    ready = true;
    immediate = !StdOutSystemHolds();
}

IoStatus StdOutWrite(std::span<const char> text) {
    const std::span<const char> chars = TextOf(text);
    if (chars.empty()) return {};
    return Emit(chars.data(), chars.size());
}

IoStatus StdOutWriteChar(char ch) { return Emit(&ch, 1); }

IoStatus StdOutWriteLn() { return Emit("\n", 1); }

IoStatus StdOutFlush() {
    StopDefer();
    const IoStatus status = Drain();
    StopResume();
    return status;
}
