// Standard output with CR LF line ends and a 256-byte hold buffer.
#include "StdOut.h"

#include <cerrno>
#include <cstddef>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Stop.h"

namespace {

constexpr std::size_t HoldCapacity = 256;

bool ready = false;
bool immediate = true;  // until StdOutInit has looked
char held[HoldCapacity];
std::size_t heldStart = 0;  // held[heldStart, heldEnd) is not yet written
std::size_t heldEnd = 0;

// Writes out everything held. Runs inside StopDefer/StopResume.
void Drain() {
    while (heldStart < heldEnd) {
        const ssize_t n = ::write(STDOUT_FILENO, held + heldStart, heldEnd - heldStart);
        if (n > 0) {
            heldStart += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            StopPoll();
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{STDOUT_FILENO, POLLOUT, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) RunTimeStopIO(errno);
            StopPoll();
        } else {
            RunTimeStopIO(n < 0 ? errno : EIO);  // 0 for a non-empty write: no progress possible
        }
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
    struct stat st;
    immediate = !(::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode));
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
