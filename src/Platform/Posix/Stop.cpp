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
#include "StopText.h"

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

    char line[StopLineCapacity];
    WriteAll(line, FormatStopLine(line, number, text));

    const std::span<const char> held = StdOutHeld();
    WriteAll(held.data(), held.size());
    ::_exit(StopExitStatus);
}

void RunTimeStopIO(int error) {
    char text[HardDeviceErrorCapacity];
    FormatHardDeviceError(text, static_cast<std::uint32_t>(error));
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
