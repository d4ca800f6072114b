// The run-time stop and the SIGINT handler. Everything here that the handler
// can reach uses only write(2), poll(2), pthread_sigmask(3) and _exit(2), and
// touches only errno, the flags below and buffers that no one is changing.
#include "Stop.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "HeldOutput.h"
#include "StopText.h"

namespace {

// Lock-free atomics rather than volatile sig_atomic_t and atomic_signal_fence:
// every access is ordered by its type, so no fence has to be placed, or
// checked, beside each one; a lock-free atomic is as safe in a handler.
// Flags are ints, not bools: a one-byte atomic is not always lock-free
// (riscv64 has no byte-wide atomic operations).
static_assert(std::atomic<int>::is_always_lock_free);

bool ready = false;                     // the main thread's alone
std::atomic<int> deferDepth{0};
std::atomic<int> breakPending{0};  // a SIGINT came inside a deferred stretch
std::atomic<int> stopping{0};      // the stop has begun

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

// Whether standard output takes bytes now, or fails at once, rather than
// making a write wait.
bool OutputTakesBytes() {
    pollfd p{STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1;
}

// A break once the stop is under way. It ends the run at once when the stop's
// line waits on an output that does not drain (a terminal stopped with
// Ctrl+S, a reader that never reads); else the line goes on whole, and a
// write that the break cut short is made again.
void OnBreakDuringStop() {
    const int saved = errno;
    if (!OutputTakesBytes()) ::_exit(StopExitStatus);
    errno = saved;
}

void OnInterrupt(int) {
    if (stopping.load() != 0) {
        OnBreakDuringStop();
        return;
    }
    if (deferDepth.load() > 0) {
        breakPending.store(1);
        return;
    }
    RunTimeStop(StopNumber::UserBreak);
}

// Writes the line of stop `number` and the held output, and ends the process.
[[noreturn]] void Stop(StopNumber number, std::uint32_t error) {
    stopping.store(1);
    // A stop that the handler makes runs with SIGINT blocked; the next one
    // must still come through, to OnInterrupt, which decides what it does.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ::pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);

    char line[StopLineCapacity];
    WriteAll(line, FormatStopLine(line, number, error));

    const std::span<const char> held = HeldOutputRest();
    WriteAll(held.data(), held.size());
    ::_exit(StopExitStatus);
}

}  // namespace

void StopInit() {
    if (ready) return;
    ready = true;
    // A SIGINT that the parent set to be ignored stays ignored: so a shell
    // starts a background command, to keep a Ctrl+C meant for its foreground
    // job away from it. A SIGINT that the parent left blocked is unblocked,
    // since a mask passes through exec by accident more often than by intent.
    struct sigaction inherited {};
    ::sigaction(SIGINT, nullptr, &inherited);
    if (inherited.sa_handler != SIG_IGN) {
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigfillset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: a blocked write returns EINTR and is polled
        ::sigaction(SIGINT, &action, nullptr);
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        ::pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
    }
    // A write to a closed pipe or past the file-size limit then fails (EPIPE,
    // EFBIG) and stops, instead of killing the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

void RunTimeStop(StopNumber number) { Stop(number, 0); }

void RunTimeStopIO(int error) { Stop(StopNumber::HardDeviceError, static_cast<std::uint32_t>(error)); }

void StopDefer() { deferDepth.fetch_add(1); }

// A SIGINT before the decrement has set breakPending; one after it sees the
// depth at 0 and stops in the handler.
void StopResume() {
    if (deferDepth.fetch_sub(1) == 1 && breakPending.load() != 0) RunTimeStop(StopNumber::UserBreak);
}

void StopPoll() {
    if (breakPending.load() != 0) RunTimeStop(StopNumber::UserBreak);
}
