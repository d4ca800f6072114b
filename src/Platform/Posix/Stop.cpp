// The run-time stop and the SIGINT handler. Everything here that the handler
// can reach uses only write(2), poll(2) and _exit(2), and touches only flags of
// type volatile sig_atomic_t and buffers that no one is changing.
#include "Stop.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

#include "StdOut.h"

namespace {

volatile std::sig_atomic_t ready = 0;
volatile std::sig_atomic_t deferDepth = 0;
volatile std::sig_atomic_t breakPending = 0;
volatile std::sig_atomic_t stopping = 0;

constexpr char UserBreak[] = "USER BREAK";

// Best effort: the program is ending and has nowhere else to report.
void WriteAll(const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{STDOUT_FILENO, POLLOUT, 0};
            (void)::poll(&p, 1, -1);
        } else {
            return;
        }
    }
}

void OnInterrupt(int) {
    if (stopping) return;
    if (deferDepth > 0) {
        breakPending = 1;
        return;
    }
    RunTimeStop(21, UserBreak);
}

}  // namespace

void StopInit() {
    if (ready) return;
    ready = 1;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigfillset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked write returns EINTR and is polled
    ::sigaction(SIGINT, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

void RunTimeStop(std::uint32_t number, std::span<const char> text) {
    stopping = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);

    // "#RTS: unhandled exception #" + number + ": " + text + CR LF CR LF
    static constexpr char Head[] = "#RTS: unhandled exception #";
    char line[160];
    std::size_t pos = 0;
    for (std::size_t i = 0; i + 1 < sizeof Head; ++i) line[pos++] = Head[i];
    char digits[10];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (count > 0) line[pos++] = digits[--count];
    line[pos++] = ':';
    line[pos++] = ' ';
    for (std::size_t i = 0; i < text.size() && text[i] != '\0' && pos < sizeof line - 4; ++i) {
        line[pos++] = text[i];
    }
    line[pos++] = '\r';
    line[pos++] = '\n';
    line[pos++] = '\r';
    line[pos++] = '\n';
    WriteAll(line, pos);

    const std::span<const char> held = StdOutHeld();
    WriteAll(held.data(), held.size());
    ::_exit(StopExitStatus);
}

void RunTimeStopIO(int error) {
    static constexpr char Prefix[] = "IOException.hardDeviceError ";
    char text[sizeof Prefix + 9];
    std::size_t pos = 0;
    for (std::size_t i = 0; i + 1 < sizeof Prefix; ++i) text[pos++] = Prefix[i];
    const auto code = static_cast<std::uint32_t>(error);
    for (int shift = 28; shift >= 0; shift -= 4) {
        const unsigned digit = (code >> shift) & 0xFu;
        text[pos++] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10));
    }
    text[pos++] = 'H';
    text[pos] = '\0';
    RunTimeStop(4, text);
}

void StopDefer() {
    deferDepth = deferDepth + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void StopResume() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    deferDepth = deferDepth - 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (deferDepth == 0 && breakPending) RunTimeStop(21, UserBreak);
}

void StopPoll() {
    if (breakPending) RunTimeStop(21, UserBreak);
}
