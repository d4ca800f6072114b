// Text output with CR LF line ends and a 256-byte hold buffer; the system's
// own part (what standard output is, the raw write) is StdOutSystem.h.
#include "StdOut.h"

#include <cstddef>

#include "StdOutSystem.h"
#include "Stop.h"

namespace {

constexpr std::size_t HoldCapacity = 256;

bool ready = false;
bool immediate = true;  // until StdOutInit has looked
char held[HoldCapacity];
std::size_t heldStart = 0;  // held[heldStart, heldEnd) is not yet written
std::size_t heldEnd = 0;

// Writes out everything held, advancing past each piece written, so that a
// stop in the middle writes only the rest. Runs inside StopDefer/StopResume.
// A break that cut a write short (a terminal, a socket) stops here, the rest
// of the text after the stop line, rather than once the text is out.
void Drain() {
    while (heldStart < heldEnd) {
        heldStart += StdOutSystemWrite({held + heldStart, heldEnd - heldStart});
        if (heldStart < heldEnd) StopPoll();
    }
    heldStart = 0;
    heldEnd = 0;
}

// A full buffer is written out at once.
void Put(char byte) {
    held[heldEnd++] = byte;
    if (heldEnd == HoldCapacity) Drain();
}

// Adds `size` bytes of text with LF expanded; writes out as the mode requires.
void Emit(const char* text, std::size_t size) {
    StopDefer();
    bool sawLF = false;
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] == '\n') {
            Put('\r');
            sawLF = true;
        }
        Put(text[i]);
    }
    if (immediate || sawLF) Drain();
    StopResume();
}

}  // namespace

void StdOutInit() {
    if (ready) return;
    ready = true;
    immediate = !StdOutSystemHolds();
}

void WriteString(std::span<const char> text) {
    std::size_t size = 0;
    while (size < text.size() && text[size] != '\0') ++size;
    if (size > 0) Emit(text.data(), size);
}

void WriteChar(char ch) { Emit(&ch, 1); }

void WriteLn() { Emit("\n", 1); }

void StdOutFlush() {
    StopDefer();
    Drain();
    StopResume();
}

std::span<const char> StdOutHeld() { return {held + heldStart, heldEnd - heldStart}; }
