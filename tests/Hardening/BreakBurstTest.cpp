// Bursts of SIGINTs into the real program while its standard output is busy:
// the stop's line comes out whole on every output that still takes bytes,
// also where poll(2) calls it "not writable" (a pipe whose slots are all in
// use, a Unix or TCP socket with part of its buffer in use), and a burst
// still ends the run where the output has stalled (a pipe that nobody reads,
// a terminal stopped with Ctrl+S). And what a non-blocking output held full
// costs: no CPU time while the program waits on it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "HardeningTest.h"
#include "ProcessState.h"
#include "Vectors.h"

namespace {

// --- small helpers -------------------------------------------------------------

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// Waits until `pid` holds `path` open (under an emulator the emulator's
// descriptors are the program's); by then the program has readied its stop.
// Gives up after a generous bound (a broken run, not a slow one).
bool WaitUntilOpen(pid_t pid, const std::string& path) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    for (int i = 0; i < 20'000; ++i, Pause()) {
        for (int fd = 0; fd < 32; ++fd) {
            char target[256];
            const ssize_t n = ::readlink((fds + std::to_string(fd)).c_str(), target, sizeof target);
            if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == path) return true;
        }
    }
    return false;
}

// True once `pid` has ended (not reaped), within about `ms` milliseconds.
bool EndsWithin(pid_t pid, int ms) {
    for (int i = 0; i < ms; ++i, Pause()) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            return true;
        }
    }
    return false;
}

// Whether poll(2) calls `fd` writable now.
bool Writable(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
}

void SetBlocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    ASSERT_EQ(::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK), 0);
}

// Writes '.' to `fd` (non-blocking) in pieces of `piece` until `enough` says
// so after a piece, or the descriptor takes no more; returns the count.
std::size_t Fill(int fd, std::size_t piece, const std::function<bool()>& enough) {
    const std::string dots(piece, '.');
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::write(fd, dots.data(), dots.size());
        if (n <= 0) return total;
        total += static_cast<std::size_t>(n);
        if (enough()) return total;
    }
}

// Everything `fd` gives until its end, or until it has nothing for 10 s.
std::string ReadToEnd(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10'000) <= 0) return bytes;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

bool SendEachTaken(pid_t pid, int breaks);

// --- the outputs --------------------------------------------------------------

// A standard output for one run: made afresh, given to the program, read
// after it. `filler` is what the test wrote ahead of the program's bytes.
struct Output {
    Out out = Out::Given;
    int program = -1;  // Given: the program's standard output, the test's copy closed once it runs
    int reader = -1;   // Given: the end the test reads once the program has ended
    std::size_t filler = 0;
    bool hard = false;  // poll(2) calls the program's end not writable, though a write takes bytes
};

// A pipe of 16 pages holding 15 of them and all but 96 bytes of the last: all
// its slots in use, so "not writable", and a short write still fits.
Output PipeWithPagesInUse() {
    Output o;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return o;
    // A pipe's size is whole pages: asked for one byte, it is one page.
    const int page = ::fcntl(ends[1], F_SETPIPE_SZ, 1);
    if (page <= 0 || ::fcntl(ends[1], F_SETPIPE_SZ, 16 * page) != 16 * page) return o;
    const std::string dots(static_cast<std::size_t>(16 * page - 96), '.');
    if (::write(ends[1], dots.data(), dots.size()) != static_cast<ssize_t>(dots.size())) return o;
    o.reader = ends[0];
    o.program = ends[1];
    o.filler = dots.size();
    o.hard = !Writable(ends[1]);
    return o;
}

// A Unix stream socket whose reader reads nothing yet, filled until poll(2)
// calls it not writable (a quarter of its send buffer in use) and a piece more.
Output UnixSocketQuarterFull() {
    Output o;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) return o;
    o.reader = ends[0];
    o.program = ends[1];
    o.filler = Fill(ends[1], 4096, [&] { return !Writable(ends[1]); });
    o.filler += Fill(ends[1], 4096, [] { return true; });
    SetBlocking(ends[1], true);
    o.hard = !Writable(ends[1]);
    return o;
}

// A TCP connection on loopback with small buffers, whose reader reads
// nothing yet, filled in pieces of `piece` until poll(2) calls the sending
// end not writable (two thirds of its send buffer queued): room is left.
Output TcpSocketBusy(std::size_t piece) {
    Output o;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return o;
    const int small = 4096;
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);  // the accepted socket's too
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int sender = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int sendBuffer = 16384;
    if (sender < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::setsockopt(sender, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer) != 0 ||
        ::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(listener);
        return o;
    }
    o.reader = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    o.program = sender;
    SetBlocking(sender, false);
    o.filler = Fill(sender, piece, [&] { return !Writable(sender); });
    SetBlocking(sender, true);
    o.hard = !Writable(sender);
    return o;
}

Output Plain(Out out) {
    Output o;
    o.out = out;
    return o;
}

struct OutputKind {
    const char* name;
    std::function<Output()> make;
};

// The outputs that take bytes, busy or not.
const std::vector<OutputKind> TakingOutputs = {
    {"a pipe with its pages in use", PipeWithPagesInUse},
    {"a Unix socket a quarter full and more", UnixSocketQuarterFull},
    {"a TCP socket, pieces of 256", [] { return TcpSocketBusy(256); }},
    {"a TCP socket, pieces of 1000", [] { return TcpSocketBusy(1000); }},
    {"a TCP socket, pieces of 3000", [] { return TcpSocketBusy(3000); }},
    {"a drained pipe", [] { return Plain(Out::Pipe); }},
    {"a file", [] { return Plain(Out::File); }},
};

// Starts `program` on /dev/zero with `o` as its standard output.
CommandChild StartOn(Output& o, const std::string& program, std::vector<std::string> env = {}) {
    CommandOptions options;
    options.out = o.out;
    options.outFd = o.program;
    options.env = std::move(env);
    CommandChild child = StartCommand(program, {"/dev/zero"}, options);
    if (o.program >= 0) ::close(o.program);
    o.program = -1;
    return child;
}

// Collects how the run ended and, after the filler, what it wrote to `o`.
CommandResult Finish(Output& o, CommandChild& child) {
    CommandResult r = FinishCommand(child);
    if (o.reader >= 0) {
        const std::string bytes = ReadToEnd(o.reader);
        ::close(o.reader);
        o.reader = -1;
        const bool filler = bytes.size() >= o.filler && bytes.find_first_not_of('.') >= o.filler;
        r.out = filler ? bytes.substr(o.filler) : "(filler lost) " + bytes;
    }
    return r;
}

// Runs `sumwise /dev/zero` on `o` and sends it `breaks` SIGINTs once it has
// opened the file: back to back (the kernel merges some), or each once the
// one before has been taken. `ended` false when the run did not end within
// 10 s of the breaks.
struct BurstResult {
    CommandResult r;
    bool ready = false;
    bool ended = false;
};

BurstResult RunBurst(Output& o, int breaks, bool eachTaken) {
    CommandChild child = StartOn(o, kSumwiseStatic);
    BurstResult b;
    b.ready = WaitUntilOpen(child.pid, "/dev/zero");
    if (eachTaken) {
        b.ready = b.ready && SendEachTaken(child.pid, breaks);
    } else {
        for (int i = 0; i < breaks && b.ready; ++i) ::kill(child.pid, SIGINT);
    }
    b.ended = b.ready && EndsWithin(child.pid, 10'000);
    if (!b.ended) ::kill(child.pid, SIGKILL);
    b.r = Finish(o, child);
    return b;
}

std::string Describe(const CommandResult& r) {
    return "\"" + r.out + "\", status " + std::to_string(r.exitCode) + ", signal " + std::to_string(r.signal) +
           ", error \"" + r.err + "\"";
}

// The first break is the stop; the burst that follows it changes nothing on
// an output that takes the line, busy as it may be: the line comes out
// whole, every time. A fault shows in many runs of the busy kinds, not in
// all: each case runs 20 times.
TEST(BreakBurst, OnAnOutputThatTakesBytesTheStopLineComesOutWhole) {
    const std::string stop = StopLine(21, "USER BREAK");
    for (const OutputKind& kind : TakingOutputs) {
        for (const int breaks : {2, 50}) {
            const std::string where = std::to_string(breaks) + " breaks into " + kind.name;
            int bad = 0, hard = 0;
            bool busy = false;
            std::string first;
            for (int run = 0; run < 20; ++run) {
                Output o = kind.make();
                ASSERT_TRUE(o.out != Out::Given || (o.program >= 0 && o.reader >= 0)) << where << ": no such output";
                busy = o.out == Out::Given;
                hard += o.hard ? 1 : 0;
                const BurstResult b = RunBurst(o, breaks, false);
                ASSERT_TRUE(b.ready) << where << ": /dev/zero never opened";
                if (!b.ended || b.r.out != stop || b.r.exitCode != 9 || b.r.signal != 0 || !b.r.err.empty()) {
                    if (bad++ == 0) first = (b.ended ? "" : "(never ended) ") + Describe(b.r);
                }
            }
            EXPECT_EQ(bad, 0) << where << ": the first bad run gave " << first;
            // The busy kinds must be the hard case, or they test nothing new
            // (TCP's fill can miss it now and then).
            if (busy) {
                EXPECT_GE(hard, 10) << where << ": poll(2) called the output writable in " << 20 - hard << " runs";
            }
        }
    }
}

class SlowBurst : public ScratchDir {};

// The same with each write to standard output waiting 100 ms before it is
// made (the fault shim's "slow"): the second break comes while the stop's
// line waits to be written, every time, and the line still comes out whole.
TEST_F(SlowBurst, SecondBreakWhileTheLineWaitsToBeWrittenKeepsItWhole) {
    const std::string stop = StopLine(21, "USER BREAK");
    const std::string report = Path("report");
    for (const OutputKind& kind : TakingOutputs) {
        for (int run = 0; run < 3; ++run) {
            ::unlink(report.c_str());
            Output o = kind.make();
            ASSERT_TRUE(o.out != Out::Given || (o.program >= 0 && o.reader >= 0)) << kind.name << ": no such output";
            CommandChild child = StartOn(o, kSumwise, FaultEnv("slow", {"SUMWISE_FAULT_REPORT=" + report}));
            bool ready = WaitUntilOpen(child.pid, "/dev/zero");
            if (ready) ::kill(child.pid, SIGINT);
            for (int i = 0; i < 20'000 && ready && ::access(report.c_str(), F_OK) != 0; ++i) Pause();
            ready = ready && ::access(report.c_str(), F_OK) == 0;
            ::kill(child.pid, ready ? SIGINT : SIGKILL);
            const CommandResult r = Finish(o, child);
            ASSERT_TRUE(ready) << kind.name << ": the stop never began to write";
            EXPECT_EQ(r.out, stop) << kind.name;
            EXPECT_EQ(r.exitCode, 9) << kind.name;
            EXPECT_EQ(r.signal, 0) << kind.name;
            EXPECT_EQ(r.err, "") << kind.name;
        }
    }
}

// --- outputs that have stalled ------------------------------------------------

// A pseudo-terminal with output flow control (IXON), stopped as Ctrl+S stops
// it: its reader has sent the STOP character. Once the terminal shows it
// takes nothing, `program` is its terminal side, `reader` the other.
Output StoppedTerminal() {
    Output o;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return o;
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (terminal < 0 || ::tcgetattr(terminal, &mode) != 0) return o;
    ::cfmakeraw(&mode);
    mode.c_iflag |= IXON;
    if (::tcsetattr(terminal, TCSANOW, &mode) != 0) return o;
    const char stopCharacter = static_cast<char>(mode.c_cc[VSTOP]);
    if (::write(master, &stopCharacter, 1) != 1) return o;
    // The terminal takes the character in a moment of its own.
    for (int i = 0; i < 10'000 && Writable(terminal); ++i) Pause();
    if (Writable(terminal)) return o;
    o.reader = master;
    o.program = terminal;
    return o;
}

// A pipe in ordinary (blocking) mode filled to the brim, whose reader reads
// nothing until the run has ended.
Output StalledPipe() {
    Output o;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return o;
    o.filler = Fill(ends[1], 4096, [] { return false; });
    o.filler += Fill(ends[1], 1, [] { return false; });
    SetBlocking(ends[1], true);
    o.reader = ends[0];
    o.program = ends[1];
    return o;
}

// True when `pid` sleeps in a write(2) to its standard output.
bool SleepsInWrite(pid_t pid) {
    long number = -1;
    unsigned long long fd = 0;
    char state = 0;
    return CurrentSyscall(pid, number, fd, state) && state == 'S' && number == kSysWrite && fd == 1;
}

// Sends `breaks` SIGINTs, each once the one before has been taken, so that
// none is merged into another: as soon as none is pending any more, which is
// as a rule before the stop's line is written. An emulator, and
// ThreadSanitizer's runtime, take a signal on the program's behalf and may
// merge the next one into it: there each is sent once the program also
// sleeps in the write of the line, which waits.
bool SendEachTaken(pid_t pid, int breaks) {
#if defined(SUMWISE_EMULATOR) || defined(__SANITIZE_THREAD__)
    const bool inWrite = true;
#else
    const bool inWrite = false;
#endif
    for (int i = 0; i < breaks; ++i) {
        ::kill(pid, SIGINT);
        // Looked at without a pause, to send the next break soon; given up
        // after a generous bound (a broken run, not a slow one).
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool taken = false;
        while (!taken && std::chrono::steady_clock::now() < limit) {
            taken = !InterruptPending(pid) && (!inWrite || SleepsInWrite(pid));
            if (!taken) std::this_thread::yield();
        }
        if (!taken) return false;
    }
    return true;
}

// The first break is the stop, whose line waits on the output; a second one,
// sent as soon as the first has been taken, ends the run with status 9 once
// the line has waited a second, and so do fifty. (FaultTest's FullOutput and
// TerminalOutput tables send the second once the line's write waits.)
// Nothing of the line gets through.
TEST(BreakBurst, OnAStalledOutputTheSecondBreakStillEndsTheRun) {
    const std::vector<OutputKind> stalled = {
        {"a stalled pipe", StalledPipe},
        {"a terminal stopped with Ctrl+S", StoppedTerminal},
    };
    for (const OutputKind& kind : stalled) {
        for (const int breaks : {2, 50}) {
            const std::string where = std::to_string(breaks) + " breaks into " + kind.name;
            for (int run = 0; run < 3; ++run) {
                Output o = kind.make();
                ASSERT_TRUE(o.program >= 0 && o.reader >= 0) << where << ": no such output";
                const BurstResult b = RunBurst(o, breaks, true);
                ASSERT_TRUE(b.ready) << where << ": /dev/zero never opened, or a break never taken";
                EXPECT_TRUE(b.ended) << where << ": the run did not end";
                EXPECT_EQ(b.r.exitCode, 9) << where;
                EXPECT_EQ(b.r.signal, 0) << where;
                EXPECT_EQ(b.r.out, "") << where;
                EXPECT_EQ(b.r.err, "") << where;
            }
        }
    }
}

// --- a non-blocking output held full ---------------------------------------------

// True when `pid` sleeps in poll(2) or ppoll(2).
bool SleepsInPoll(pid_t pid) {
    long number = -1;
    unsigned long long first = 0;
    char state = 0;
    if (!CurrentSyscall(pid, number, first, state) || state != 'S') return false;
#ifdef SUMWISE_EMULATOR
    return number == 7 || number == 271;  // the host's (x86-64) poll and ppoll, made by the emulator
#elif defined(SYS_poll)
    return number == SYS_poll || number == SYS_ppoll;
#else
    return number == SYS_ppoll;
#endif
}

// The CPU time `pid` has used, in clock ticks.
unsigned long long CpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) fields >> skip;  // state to cmajflt
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
}

// While its non-blocking standard output is full, the program sleeps in
// poll(2), in its ordinary writes and in the stop's alike, and uses no CPU
// time; once the reader drains the pipe, the output comes out whole.
TEST(FullOutputWait, TakesNoCpuTime) {
    struct Case {
        const char* arg;
        std::string out;
        int exitCode;
    };
    const Case cases[] = {
        {"-x", SuiteReport, 0},
        {"/proc/self/mem", StopLine(4, "IOException.hardDeviceError 00000005H"), 9},  // the stop's line waits
    };
    for (const Case& c : cases) {
        CommandOptions options;
        options.out = Out::FullPipe;
        CommandChild child = StartCommand(kSumwise, {c.arg}, options);
        const std::size_t filled = child.filled;
        bool sleeping = false;
        for (int i = 0; i < 20'000 && !sleeping; ++i, Pause()) sleeping = SleepsInPoll(child.pid);
        EXPECT_TRUE(sleeping) << c.arg << ": never slept in poll";
        const unsigned long long before = CpuTicks(child.pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a window to measure in
        const unsigned long long used = CpuTicks(child.pid) - before;
        EXPECT_LE(used, 5u) << c.arg << ": " << used << " ticks of CPU time in half a second of waiting";
        const CommandResult r = FinishCommand(child);
        ASSERT_GE(r.out.size(), filled);
        EXPECT_EQ(r.out.substr(filled), c.out) << c.arg;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.arg;
    }
}

}  // namespace
