// The run-time stop and the SIGINT handler. Everything here that the handler
// can reach uses only write(2), poll(2), pthread_sigmask(3), sigaction(2),
// alarm(2), clock_gettime(2) and _exit(2), and touches only errno, the flags
// below and buffers that no one is changing.
#include "Stop.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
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
std::atomic<int> breakAgain{0};    // a further break came once the stop had begun

// --- a further break: the end once the stop's output has stalled -----------
//
// A further break may end the run only when the stop's output has really
// stopped taking bytes: poll(2) cannot tell, since on Linux a pipe whose
// slots are all in use, or a socket with part of its buffer in use, is "not
// writable" while a write still takes bytes at once. So the stop's own
// writes are the judge: when a signal cuts a write or a wait of the stop
// short with no byte taken, the run ends if no byte has been taken for
// StallLimit, counted from the stop's start or its last byte. A further
// break starts a tick of SIGALRM, once a second, that cuts a write that
// waits short to look again.

constexpr std::uint32_t StallLimit = 1000;  // milliseconds; the manual states it
constexpr unsigned TickSeconds = 1;

std::uint32_t progressAt = 0;  // the stop's start or its last byte, in ms; the stop's alone

std::uint32_t NowMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec) * 1000u + static_cast<std::uint32_t>(now.tv_nsec / 1'000'000);
}

// In the stop's writes, after a signal cut one short with no byte taken.
void EndIfStalled() {
    if (breakAgain.load() != 0 && NowMilliseconds() - progressAt >= StallLimit) ::_exit(StopExitStatus);
}

void OnTick(int) {
    const int saved = errno;
    if (breakAgain.load() != 0) ::alarm(TickSeconds);
    errno = saved;
}

// Made ready as the stop begins, before SIGALRM is unblocked.
void ReadyTicks() {
    struct sigaction tick {};
    tick.sa_handler = OnTick;
    sigfillset(&tick.sa_mask);
    tick.sa_flags = 0;  // no SA_RESTART: a write that waits returns
    ::sigaction(SIGALRM, &tick, nullptr);
}

// A break once the stop is under way: the line goes on, and the ticks
// start. A write that the break cut short is made again, unless the output
// has stalled already.
void OnBreakDuringStop() {
    if (breakAgain.exchange(1) != 0) return;
    const int saved = errno;
    ::alarm(TickSeconds);
    errno = saved;
}

// Best effort: the program is ending and has nowhere else to report.
void WriteAll(const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
            progressAt = NowMilliseconds();
        } else if (n < 0 && errno == EINTR) {
            EndIfStalled();
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{STDOUT_FILENO, POLLOUT, 0};
            if (::poll(&p, 1, -1) < 0 && errno == EINTR) EndIfStalled();
        } else {
            return;
        }
    }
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
    progressAt = NowMilliseconds();
    stopping.store(1);
    ReadyTicks();
    // A stop that the handler makes runs with SIGINT blocked; the next one
    // must still come through, to OnInterrupt, which decides what it does,
    // and so must the ticks that a further one starts (SIGALRM, which the
    // parent may have left blocked too).
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigaddset(&interrupt, SIGALRM);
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
