// Faults injected into the real program through the preload shim
// (FaultShim.cpp) or the system itself: a failing read, a failing or short
// write, an exhausted heap, a thread that cannot be started, an interrupt
// while blocked on a FIFO, a full standard output (non-blocking or not), a
// file that changes size while read; and which thread reads a file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>

#include "CommandLine.h"
#include "CommandLineCases.h"
#include "HardeningTest.h"
#include "HeapCases.h"
#include "ProcessState.h"
#include "Pty.h"
#include "Vectors.h"

namespace {

// --- a read that fails with EIO ----------------------------------------------

struct EioCase {
    unsigned long long at;  // bytes delivered before the failing read
    bool toFile;
};

void PrintTo(const EioCase& c, std::ostream* os) { *os << "EIO after " << c.at << (c.toFile ? " to file" : " to pipe"); }

class ReadError : public ScratchDir, public ::testing::WithParamInterface<EioCase> {};

TEST_P(ReadError, StopsWithHardDeviceErrorAndWritesNothingElse) {
    const std::string file = Path("data");
    WriteFile(file, Pattern(300 * 1024));
    CommandOptions options;
    options.out = GetParam().toFile ? Out::File : Out::Pipe;
    options.env = FaultEnv("eio", {"SUMWISE_FAULT_FILE=" + file, "SUMWISE_FAULT_AT=" + std::to_string(GetParam().at)});
    const CommandResult r = RunCommand(kSumwise, {file}, options);
    EXPECT_EQ(r.out, StopLine(4, "IOException.hardDeviceError 00000005H"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 9);
}

// 0: the first read fails; 1: the read after the first delivered bytes fails;
// 140000: a later one, past the first read-ahead. The program reads 128 KiB
// at a time: from 131072 on, the failing read is the reader thread's, met
// while the bytes before it are still to be digested.
INSTANTIATE_TEST_SUITE_P(Hardening, ReadError,
                         ::testing::Values(EioCase{0, false}, EioCase{1, false}, EioCase{1, true},
                                           EioCase{140000, false}, EioCase{140000, true}, EioCase{131072, false},
                                           EioCase{262144, true}),
                         [](const auto& info) {
                             return "After" + std::to_string(info.param.at) + (info.param.toFile ? "ToFile" : "ToPipe");
                         });

// --- a write to standard output that fails with EIO ----------------------------

struct WriteCase {
    unsigned long long at;  // the failing write, counted from 1
    bool toFile;
    bool shortWrites = false;  // every write before it delivers 3 bytes at most
    bool zero = false;         // the write returns 0 rather than fail: no progress is possible
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << (c.zero ? "zero write " : "write ") << c.at << (c.toFile ? " to file" : " to pipe")
        << (c.shortWrites ? ", short writes" : "");
}

class WriteError : public ScratchDir, public ::testing::WithParamInterface<WriteCase> {};

// Whichever write fails, the run ends in stop 4 with code 5: what was written
// before, the stop line, then what was still held, and together the written
// and the held text are the start of the ordinary report. A write that takes
// no byte is the same stop (EIO), at once: a retry would spin for ever, or
// write on as if nothing had been lost.
TEST_P(WriteError, StopsWithHardDeviceErrorAndLosesNothingHeld) {
    CommandOptions options;
    options.out = GetParam().toFile ? Out::File : Out::Pipe;
    const std::string fault = GetParam().zero ? "zero" : "write";
    options.env = FaultEnv(GetParam().shortWrites ? "short," + fault : fault,
                           {"SUMWISE_FAULT_AT=" + std::to_string(GetParam().at)});
    const CommandResult r = RunCommand(kSumwise, {"-x"}, options);
    const std::string stop = StopLine(4, "IOException.hardDeviceError 00000005H");
    const std::size_t at = r.out.find(stop);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string rest = r.out.substr(0, at) + r.out.substr(at + stop.size());
    EXPECT_TRUE(SuiteReport.starts_with(rest)) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 9);
}

// With short writes the failing write falls inside a line: the stop must
// write only what was held and not yet written.
INSTANTIATE_TEST_SUITE_P(Hardening, WriteError,
                         ::testing::Values(WriteCase{.at = 1, .toFile = false}, WriteCase{.at = 2, .toFile = false},
                                           WriteCase{.at = 5, .toFile = false}, WriteCase{.at = 1, .toFile = true},
                                           WriteCase{.at = 2, .toFile = true},
                                           WriteCase{.at = 2, .toFile = false, .shortWrites = true},
                                           WriteCase{.at = 4, .toFile = true, .shortWrites = true},
                                           WriteCase{.at = 9, .toFile = true, .shortWrites = true},
                                           WriteCase{.at = 1, .toFile = false, .zero = true},
                                           WriteCase{.at = 2, .toFile = true, .zero = true},
                                           WriteCase{.at = 4, .toFile = false, .shortWrites = true, .zero = true}),
                         [](const auto& info) {
                             return (info.param.zero ? "ZeroWrite" : "Write") + std::to_string(info.param.at) +
                                    (info.param.toFile ? "ToFile" : "ToPipe") + (info.param.shortWrites ? "Short" : "");
                         });

// --- writes to standard output that deliver a few bytes each -------------------

class ShortWrites : public ScratchDir {};

// The one table of command lines, in a directory holding its files: byte for
// byte the ordinary output, on a pipe and on a disk file.
TEST_F(ShortWrites, CommandTableComesOutWhole) {
    for (const CommandLineTable::FileEntry& file : CommandLineTable::CommandLineFiles) {
        if (file.directory) {
            ASSERT_EQ(::mkdir(Path(file.name).c_str(), 0755), 0);
        } else {
            WriteFile(Path(file.name), file.contents);
        }
    }
    for (const Out out : {Out::Pipe, Out::File}) {
        for (const char* max : {"1", "3"}) {
            CommandOptions options;
            options.cwd = dir;
            options.out = out;
            options.env = FaultEnv("short", {std::string("SUMWISE_FAULT_MAX=") + max});
            for (const CommandLineTable::RunCase& c : CommandLineTable::RunCases) {
                const CommandResult r = RunCommand(kSumwise, CommandLineWords(c.text), options);
                const std::string where = std::string(c.text) + (out == Out::File ? " to file" : " to pipe") + ", " + max;
                EXPECT_EQ(r.out, c.out) << where;
                EXPECT_EQ(r.err, "") << where;
                EXPECT_EQ(r.exitCode, 0) << where;
            }
        }
    }
}

// A stop's line in pieces of 3 bytes. (The held text after a stop: the
// HeapExhausted and WriteError rows with short writes.)
TEST_F(ShortWrites, StopLineComesOutWhole) {
    for (const Out out : {Out::Pipe, Out::File}) {
        CommandOptions options;
        options.out = out;
        options.env = FaultEnv("short");
        const CommandResult r = RunCommand(kSumwise, {"/proc/self/mem"}, options);  // EIO
        EXPECT_EQ(r.out, StopLine(4, "IOException.hardDeviceError 00000005H"));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitCode, 9);
    }
}

// --- writes to standard output cut short by a signal ---------------------------

// Every other write fails with EINTR, as when a break comes while a write
// waits and the output drains before the handler looks (a further break in
// the stop then lets the line go on): each write is made again, the
// ordinary output's and the stop line's alike.
TEST(InterruptedWrites, OutputAndStopLineComeOutWhole) {
    for (const Out out : {Out::Pipe, Out::File}) {
        for (const char* fault : {"eintr", "eintr,short"}) {
            const std::string where = std::string(fault) + (out == Out::File ? " to file" : " to pipe");
            CommandOptions options;
            options.out = out;
            options.env = FaultEnv(fault);
            CommandResult r = RunCommand(kSumwise, {"-x"}, options);
            EXPECT_EQ(r.out, SuiteReport) << where;
            EXPECT_EQ(r.exitCode, 0) << where;
            r = RunCommand(kSumwise, {"/proc/self/mem"}, options);  // EIO
            EXPECT_EQ(r.out, StopLine(4, "IOException.hardDeviceError 00000005H")) << where;
            EXPECT_EQ(r.exitCode, 9) << where;
            EXPECT_EQ(r.err, "") << where;
        }
    }
}

// --- an exhausted heap at MD5Init -----------------------------------------------

struct HeapCase {
    const char* fault;
    std::vector<std::string> args;  // "@" stands for the path of a small file
    bool toFile;
    std::string before;  // output written ahead of the stop line
    std::string after;   // held output written after it
};

void PrintTo(const HeapCase& c, std::ostream* os) { *os << c.fault << " " << c.args[0] << (c.toFile ? " to file" : " to pipe"); }

class HeapExhausted : public ScratchDir, public ::testing::WithParamInterface<HeapCase> {};

TEST_P(HeapExhausted, StopsWithInvalidLocation) {
    const HeapCase& c = GetParam();
#ifdef SUMWISE_SANITIZED
    if (std::string(c.fault) == "malloc") GTEST_SKIP() << "the sanitizer runtime owns malloc";
#endif
    WriteFile(Path("small"), "abc");
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
        if (a == "@") a = Path("small");
    }
    CommandOptions options;
    options.out = c.toFile ? Out::File : Out::Pipe;
    options.env = FaultEnv(c.fault);
    const CommandResult r = RunCommand(kSumwise, args, options);
    EXPECT_EQ(r.out, c.before + StopLine(3, "invalid location") + c.after);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 9);
}

const std::string kTrialHeader(TrialHeader);

// The nothrow rows are the shared table's (the driver's suite runs them in
// process), each on a pipe and on a disk file; then the malloc fault, and
// short writes: the stop line, then the held header, 3 bytes at a time.
std::vector<HeapCase> HeapRows() {
    std::vector<HeapCase> rows;
    const std::string stop = StopLine(3, "invalid location");
    for (const HeapTable::HeapCase& c : HeapTable::HeapCases) {
        for (const bool toFile : {false, true}) {
            const std::string out = HeapTable::HeapStopOutput(c, toFile, stop);
            const std::size_t at = out.find(stop);
            rows.push_back({.fault = "nothrow",
                            .args = c.words,
                            .toFile = toFile,
                            .before = out.substr(0, at),
                            .after = out.substr(at + stop.size())});
        }
    }
    const std::vector<HeapCase> more = {
        {.fault = "malloc", .args = {"-sabc"}, .toFile = false, .before = "", .after = ""},
        {.fault = "malloc", .args = {"@"}, .toFile = true, .before = "", .after = ""},
        {.fault = "malloc", .args = {"-x"}, .toFile = true, .before = std::string(SuiteHeader), .after = ""},
        {.fault = "malloc", .args = {"-t"}, .toFile = true, .before = "", .after = kTrialHeader},
        {.fault = "short,nothrow", .args = {"-t"}, .toFile = true, .before = "", .after = kTrialHeader},
        {.fault = "short,nothrow", .args = {"-t"}, .toFile = false, .before = kTrialHeader, .after = ""},
        {.fault = "short,nothrow", .args = {"-x"}, .toFile = true, .before = std::string(SuiteHeader), .after = ""},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Hardening, HeapExhausted, ::testing::ValuesIn(HeapRows()), [](const auto& info) {
    const HeapCase& c = info.param;
    std::string name = c.fault;
    if (name.starts_with("short,")) name = "shortWrites" + name.substr(6);
    const std::string& a = c.args[0];
    name += a == "@" ? "File" : a == "/dev/null" ? "Device" : a == "-sabc" ? "String" : a == "-x" ? "Suite" : "Trial";
    return name + (c.toFile ? "ToFile" : "ToPipe");
});

// --- SIGINT while blocked on an empty FIFO ------------------------------------

// Waits until `pid` sleeps in read(2) on `fifo` or, with no writer, in the
// openat(2) of it. Gives up after a generous bound (a broken run, not a slow one).
bool WaitUntilBlocked(pid_t pid, const std::string& fifo, bool inRead) {
    for (int i = 0; i < 6000; ++i) {
        long number = -1;
        unsigned long long arg = 0;
        char state = '?';
        if (CurrentSyscall(pid, number, arg, state) && state == 'S') {
            if (inRead && number == kSysRead && FdTarget(pid, arg) == fifo) return true;
            if (!inRead && number == kSysOpenAt) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class UserBreak : public ScratchDir, public ::testing::WithParamInterface<bool> {};

TEST_P(UserBreak, OnAnEmptyFifoStopsWithUserBreak) {
    const bool writerOpen = GetParam();  // true: the program waits in read, else in open
    const std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int writer = -1;
    if (writerOpen) {
        writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // keeps the FIFO open, writes nothing
        ASSERT_GE(writer, 0);
    }
    CommandChild child = StartCommand(kSumwise, {fifo});
    const bool blocked = WaitUntilBlocked(child.pid, fifo, writerOpen);
    EXPECT_TRUE(blocked) << "never blocked on the FIFO";
    ::kill(child.pid, blocked ? SIGINT : SIGKILL);
    const CommandResult r = FinishCommand(child);
    if (writer >= 0) ::close(writer);
    EXPECT_EQ(r.out, StopLine(21, "USER BREAK"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 9);
}

INSTANTIATE_TEST_SUITE_P(Hardening, UserBreak, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "BlockedInRead" : "BlockedInOpen"; });

// --- the stop readied before anything else runs --------------------------------

// The program readies its stop before any library's constructor runs (the
// preloaded shim's included), so the window in which a SIGINT ends it by the
// system's default is the loader's and the C library's start-up alone.
class StartUp : public ScratchDir {};

TEST_F(StartUp, BreakHandlerIsReadyBeforeAnyLibraryConstructor) {
    const std::string report = Path("report");
    CommandOptions options;
    options.env = FaultEnv("startup", {"SUMWISE_FAULT_REPORT=" + report});
    const CommandResult r = RunCommand(kSumwise, {"-sabc"}, options);
    EXPECT_EQ(r.out, StringLine("abc"));
    int caught = -1;
    std::ifstream(report) >> caught;
    EXPECT_EQ(caught, 1);
}

// --- a full non-blocking standard output --------------------------------------

// The call in which a program waits on a full pipe: poll(2) when the pipe is
// in non-blocking mode, else write(2) on descriptor 1.
bool IsWaitOnOutput(long number, unsigned long long firstArg, bool blocking) {
#ifdef SUMWISE_EMULATOR
    // The host's calls, made by the emulator: write, poll and ppoll.
    if (blocking) return number == 1 && firstArg == 1;
    return number == 7 || number == 271;
#else
    if (blocking) return number == SYS_write && firstArg == 1;
#if defined(SYS_poll)
    return number == SYS_poll || number == SYS_ppoll;
#else
    return number == SYS_ppoll;
#endif
#endif
}

// Waits until `pid` sleeps waiting on its full standard output with no
// SIGINT pending, so that any SIGINT sent before has been taken. Gives up
// after a generous bound.
bool WaitUntilWaitingOnOutput(pid_t pid, bool blocking) {
    for (int i = 0; i < 6000; ++i) {
        long number = -1;
        unsigned long long arg = 0;
        char state = '?';
        // Pending first: clear then, and asleep after, means asleep after the handler.
        if (!InterruptPending(pid) && CurrentSyscall(pid, number, arg, state) && state == 'S' &&
            IsWaitOnOutput(number, arg, blocking)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// True once `pid` has ended (not reaped), within about `ms` milliseconds.
bool EndsWithin(pid_t pid, int ms) {
    for (int i = 0; i < ms / 5; ++i) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Reads the filler out of a FullPipe or StuckPipe child's standard output, then collects
// the rest. A child still there 10 s after the reader came back is killed:
// its wait is one that draining the pipe does not end.
CommandResult DrainAndFinish(CommandChild& child) {
    std::string filler(child.filled, '\0');
    for (std::size_t got = 0; got < filler.size();) {
        const ssize_t n = ::read(child.outFd, filler.data() + got, filler.size() - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(filler, std::string(child.filled, '.'));
    const bool ended = EndsWithin(child.pid, 10'000);
    EXPECT_TRUE(ended) << "still waiting after the reader came back";
    if (!ended) ::kill(child.pid, SIGKILL);
    return FinishCommand(child);
}

struct FullCase {
    const char* arg;  // "fifo": a FIFO that no one opens to write, so that the open waits
    Out pipe;         // FullPipe (non-blocking) or StuckPipe (blocking)
    int breaks;       // SIGINTs sent, the first once the program waits (on the pipe, or in the FIFO's open)
    std::string out;  // after the filler
    int exitCode;
    bool lastEnds = false;  // the last break comes while the stop's line waits on the pipe
};

class FullOutput : public ScratchDir {};

// The run waits on the full pipe until the reader drains it, and then goes
// on: whole ordinary output; or a stop (a failed read, EIO) whose line waits
// there; or a SIGINT while ordinary output waits, which is the stop at once,
// so the text that was waiting comes out after the stop line as held output;
// or a SIGINT while the open of a FIFO waits, a stop made in the handler.
// A further SIGINT while a stop's line waits ends the run then, with status
// 9, without a reader, wherever the stop was made. In blocking mode the
// SIGINT interrupts the write itself: the ordinary write is given up for the
// stop.
TEST_F(FullOutput, WaitsForTheReaderAndTakesABreakAtOnce) {
    const std::string stop21 = StopLine(21, "USER BREAK") + "MD5 test suite:";  // its CR LF is a write of its own
    const std::string stop4 = StopLine(4, "IOException.hardDeviceError 00000005H");
    const std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const FullCase cases[] = {
        {.arg = "-x", .pipe = Out::FullPipe, .breaks = 0, .out = SuiteReport, .exitCode = 0},
        {.arg = "-x", .pipe = Out::FullPipe, .breaks = 1, .out = stop21, .exitCode = 9},
        {.arg = "-x", .pipe = Out::FullPipe, .breaks = 2, .out = "", .exitCode = 9, .lastEnds = true},
        {.arg = "/proc/self/mem", .pipe = Out::FullPipe, .breaks = 0, .out = stop4, .exitCode = 9},
        {.arg = "/proc/self/mem", .pipe = Out::FullPipe, .breaks = 1, .out = "", .exitCode = 9, .lastEnds = true},
        {.arg = "-x", .pipe = Out::StuckPipe, .breaks = 0, .out = SuiteReport, .exitCode = 0},
        {.arg = "-x", .pipe = Out::StuckPipe, .breaks = 1, .out = stop21, .exitCode = 9},
        {.arg = "-x", .pipe = Out::StuckPipe, .breaks = 2, .out = "", .exitCode = 9, .lastEnds = true},
        {.arg = "/proc/self/mem", .pipe = Out::StuckPipe, .breaks = 0, .out = stop4, .exitCode = 9},
        {.arg = "/proc/self/mem", .pipe = Out::StuckPipe, .breaks = 1, .out = "", .exitCode = 9, .lastEnds = true},
        {.arg = "fifo", .pipe = Out::StuckPipe, .breaks = 1, .out = StopLine(21, "USER BREAK"), .exitCode = 9},
        {.arg = "fifo", .pipe = Out::StuckPipe, .breaks = 2, .out = "", .exitCode = 9, .lastEnds = true},
    };
    for (const FullCase& c : cases) {
        const bool blocking = c.pipe == Out::StuckPipe;
        const bool input = std::string(c.arg) == "fifo";
        const std::string where = std::string(c.arg) + (blocking ? ", blocking, " : ", non-blocking, ") +
                                  std::to_string(c.breaks) + " breaks";
        CommandOptions options;
        options.out = c.pipe;
        CommandChild child = StartCommand(kSumwise, {input ? fifo : c.arg}, options);
        bool waiting = input ? WaitUntilBlocked(child.pid, fifo, false) : WaitUntilWaitingOnOutput(child.pid, blocking);
        EXPECT_TRUE(waiting) << where << ": never waited";
        for (int i = 0; i < c.breaks && waiting; ++i) {
            ::kill(child.pid, SIGINT);
            if (c.lastEnds && i + 1 == c.breaks) break;
            waiting = WaitUntilWaitingOnOutput(child.pid, blocking);
            EXPECT_TRUE(waiting) << where << ": no longer waits for the reader after break " << i + 1;
        }
        if (c.lastEnds) {
            EXPECT_TRUE(EndsWithin(child.pid, 10'000)) << where << ": the last break did not end the run";
        }
        const CommandResult r = DrainAndFinish(child);
        EXPECT_EQ(r.out, c.out) << where;
        EXPECT_EQ(r.err, "") << where;
        EXPECT_EQ(r.exitCode, c.exitCode) << where;
        EXPECT_EQ(r.signal, 0) << where;
    }
}

// --- a break that cuts a write to a terminal short ---------------------------

// Starts `sumwise -sabc` with the terminal, back in blocking mode, as its
// standard output; the test keeps only the reader's side.
CommandChild StartAbcOn(Pty& pty) {
    EXPECT_EQ(::fcntl(pty.terminal, F_SETFL, ::fcntl(pty.terminal, F_GETFL) & ~O_NONBLOCK), 0);
    CommandOptions options;
    options.out = Out::Given;
    options.outFd = pty.terminal;
    CommandChild child = StartCommand(kSumwise, {"-sabc"}, options);
    ::close(pty.terminal);
    pty.terminal = -1;
    return child;
}

// `sumwise -sabc` writes its line to a terminal that has room for `room` of
// its bytes, so that one of its writes is cut short when a SIGINT comes while
// it waits for the rest: the stop comes at once, the rest of that text after
// the stop line, as when the break comes while a write waits with nothing
// written. (A pipe takes a write of up to 256 bytes whole or not at all.) How
// much a terminal takes varies a little with the timing of the kernel's
// moves between its buffers: a run that never waits is made again.
TEST(TerminalOutput, BreakThatCutsAWriteShortStopsAtOnce) {
    const std::string line = "MD5(\"abc\") = 900150983CD24FB0D6963F7D28E17F72\r\n";  // in writes of 5, 3, 5, 32, 2
    const std::string stop = StopLine(21, "USER BREAK");
    ASSERT_GT(PtyCapacity(), 0u) << "no pseudo-terminal";
    for (const std::size_t room : {std::size_t{10}, std::size_t{20}, std::size_t{40}}) {
        bool waited = false;
        for (int attempt = 0; attempt < 10 && !waited; ++attempt) {
            const std::size_t capacity = PtyCapacity();
            Pty pty = OpenPty();
            ASSERT_GE(pty.terminal, 0);
            const std::size_t filled = FillUpTo(pty.terminal, capacity - room);
            CommandChild child = StartAbcOn(pty);
            for (int i = 0; i < 6000 && !waited && !EndsWithin(child.pid, 5); ++i) {
                long number = -1;
                unsigned long long arg = 0;
                char state = '?';
                waited = CurrentSyscall(child.pid, number, arg, state) && state == 'S' && IsWaitOnOutput(number, arg, true);
            }
            if (waited) ::kill(child.pid, SIGINT);
            std::string out;
            char buffer[4096];
            for (ssize_t n; (n = ::read(pty.reader, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
            ::close(pty.reader);
            const CommandResult r = FinishCommand(child);
            if (!waited) continue;  // the terminal took the whole line
            EXPECT_EQ(r.exitCode, 9) << room;
            ASSERT_GE(out.size(), filled);
            EXPECT_EQ(out.substr(0, filled), std::string(filled, '.'));
            out.erase(0, filled);
            const std::size_t at = out.find(stop);
            ASSERT_NE(at, std::string::npos) << room << ": " << out;
            const std::string around = out.substr(0, at) + out.substr(at + stop.size());
            EXPECT_EQ(around, line.substr(0, around.size())) << room;
            EXPECT_LT(at, around.size()) << room << ": the stop came once the text was out: " << out;
        }
        EXPECT_TRUE(waited) << room << ": the terminal never came near enough to full";
    }
}

// A terminal that takes nothing more (stopped, or its reader gone away):
// the first break stops `sumwise -sabc` while its first write waits, the
// stop's line then waits there too, and a second break ends the run once the
// line has waited a second.
TEST(TerminalOutput, SecondBreakWhileTheStopLineWaitsEndsTheRun) {
    Pty pty = OpenPty();
    ASSERT_GE(pty.terminal, 0) << "no pseudo-terminal";
    FillUpTo(pty.terminal, SIZE_MAX);
    CommandChild child = StartAbcOn(pty);
    for (int i = 0; i < 2; ++i) {
        const bool waiting = WaitUntilWaitingOnOutput(child.pid, true);
        EXPECT_TRUE(waiting) << "not waiting on the terminal before break " << i + 1;
        ::kill(child.pid, waiting ? SIGINT : SIGKILL);
    }
    const bool ended = EndsWithin(child.pid, 10'000);
    EXPECT_TRUE(ended) << "the second break did not end the run";
    if (!ended) ::kill(child.pid, SIGKILL);
    ::close(pty.reader);
    const CommandResult r = FinishCommand(child);
    EXPECT_EQ(r.exitCode, 9);
    EXPECT_EQ(r.signal, 0);
}

// --- SIGINT while a read of a regular file hangs ------------------------------

class ReadHangs : public ScratchDir, public ::testing::WithParamInterface<unsigned long long> {};

// The program reads 128 KiB at a time into a ring of 64 buffers, and the
// read that hangs is as a rule the reader thread's: the digester uses up the
// buffers read before it and waits. (When the digester has caught up first,
// it makes that read itself.) Either way a SIGINT ends the run in stop 21,
// and nothing else is written.
TEST_P(ReadHangs, InterruptStopsWithUserBreak) {
    const std::string file = Path("data");
    const std::string report = Path("report");
    WriteFile(file, Pattern(9 << 20));
    CommandOptions options;
    options.env = FaultEnv("stall", {"SUMWISE_FAULT_FILE=" + file, "SUMWISE_FAULT_AT=" + std::to_string(GetParam()),
                                     "SUMWISE_FAULT_REPORT=" + report});
    CommandChild child = StartCommand(kSumwise, {file}, options);
    bool waiting = false;
    for (int i = 0; i < 6000 && !waiting; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        unsigned long long atStall = 0;
        std::ifstream(report) >> atStall;  // 0 until the read hangs
        long number = -1;
        unsigned long long arg = 0;
        char state = '?';
        waiting = atStall == GetParam() && CurrentSyscall(child.pid, number, arg, state) && state == 'S';
    }
    EXPECT_TRUE(waiting) << "the digester never waited for the hanging read";
    ::kill(child.pid, waiting ? SIGINT : SIGKILL);
    const CommandResult r = FinishCommand(child);
    EXPECT_EQ(r.out, StopLine(21, "USER BREAK"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 9);
}

// The reader's first read; one after the ring has been filled and given back.
INSTANTIATE_TEST_SUITE_P(Hardening, ReadHangs, ::testing::Values(131072ull, 65 * 131072ull),
                         [](const auto& info) { return "After" + std::to_string(info.param); });

// --- a reader thread that cannot be started ------------------------------------

class NoThread : public ScratchDir {};

// The file is read on the caller's thread alone, every byte of it, and the
// thread is asked for once, not again at every later full buffer.
TEST_F(NoThread, FileIsDigestedAndTheThreadTriedOnce) {
    const std::string file = Path("data");
    const std::string report = Path("report");
    const std::string contents = Pattern((5 << 20) + 17);
    WriteFile(file, contents);
    CommandOptions options;
    options.env = FaultEnv("nothread", {"SUMWISE_FAULT_REPORT=" + report});
    const CommandResult r = RunCommand(kSumwise, {file}, options);
    EXPECT_EQ(r.out, FileLine(file, contents));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    unsigned long long attempts = 0;
    std::ifstream(report) >> attempts;
    EXPECT_EQ(attempts, 1u);
}

// --- who reads the file -------------------------------------------------------

struct ReadersCase {
    const char* name;
    std::size_t size;
    bool fifo;
    bool readAhead;  // the reader thread makes most of the reads; else it makes none
    unsigned long long held = 0;  // the reader thread is held back until the caller has made this many reads
};

void PrintTo(const ReadersCase& c, std::ostream* os) { *os << c.name << ", " << c.size << " bytes"; }

class WhoReads : public ScratchDir, public ::testing::WithParamInterface<ReadersCase> {};

// A regular file of many buffers is read ahead: after the caller's first
// read, the reader thread makes most of the reads while the caller digests.
// A file that fits one read, and a FIFO whose reads fill the buffer, are
// read by the caller alone; so is a large file whose reader thread is never
// scheduled: the caller, caught up, reads on itself rather than wait.
TEST_P(WhoReads, ReaderThreadReadsAheadOnlyInALargeRegularFile) {
    const ReadersCase& c = GetParam();
    const std::string file = Path("data");
    const std::string report = Path("report");
    const std::string contents = Pattern(c.size);
    int ends[2] = {-1, -1};  // a FIFO's reading and writing ends, which keep it filled until the program reads
    if (c.fifo) {
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        ends[0] = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ends[1] = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(ends[0], 0);
        ASSERT_GE(ends[1], 0);
        ASSERT_GE(::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(c.size)), static_cast<int>(c.size));
        ASSERT_EQ(::write(ends[1], contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    } else {
        WriteFile(file, contents);
    }
    CommandOptions options;
    options.env = FaultEnv("readers", {"SUMWISE_FAULT_FILE=" + file, "SUMWISE_FAULT_REPORT=" + report,
                                       "SUMWISE_FAULT_AT=" + std::to_string(c.held)});
    CommandChild child = StartCommand(kSumwise, {file}, options);
    if (c.fifo) {
        // Once the program has read, it holds the FIFO open: the test's ends may go.
        for (int i = 0; i < 6000 && !std::filesystem::exists(report); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(ends[0]);
        ::close(ends[1]);
    }
    const CommandResult r = FinishCommand(child);
    EXPECT_EQ(r.out, FileLine(file, contents));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
    unsigned long long byCaller = 0, byOthers = 0;
    std::ifstream(report) >> byCaller >> byOthers;
    EXPECT_GE(byCaller, 1u) << "the first read is the caller's";
    if (!c.fifo) {
        // Each read of a regular file fills its buffer up to the end; the
        // one that gives 0 is the last, whoever makes it.
        EXPECT_EQ(byCaller + byOthers, c.size / 131072 + 2) << "reads past the end";
    }
    if (c.readAhead) {
        EXPECT_GT(byOthers, byCaller) << "the reader thread made " << byOthers << " reads, the caller " << byCaller;
    } else {
        EXPECT_EQ(byOthers, 0u) << "the caller made " << byCaller;
    }
}

// 128 KiB a read: the large file is 128 reads and a byte.
INSTANTIATE_TEST_SUITE_P(
    Hardening, WhoReads,
    ::testing::Values(
        ReadersCase{.name = "LargeFile", .size = 128 * 131072 + 1, .fifo = false, .readAhead = true},
        ReadersCase{.name = "SmallFile", .size = 3000, .fifo = false, .readAhead = false},
        ReadersCase{.name = "OneReadLess", .size = 131071, .fifo = false, .readAhead = false},
        ReadersCase{.name = "Fifo", .size = 8 * 131072, .fifo = true, .readAhead = false},
        // 17 reads and the one that meets the end
        ReadersCase{.name = "ReaderHeldBack", .size = 16 * 131072 + 1, .fifo = false, .readAhead = false, .held = 18}),
    [](const auto& info) { return std::string(info.param.name); });

// --- a file that shrinks or grows while it is read ------------------------------

struct ResizeCase {
    const char* fault;       // "shrink" or "grow"
    unsigned long long at;   // bytes delivered when the file changes
    unsigned long long size; // shrink: the new size; grow: bytes appended
};

void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.fault << " " << c.size << " after " << c.at; }

class ResizedWhileRead : public ScratchDir, public ::testing::WithParamInterface<ResizeCase> {};

// Every byte the system delivered is digested exactly once and in order: the
// digest is that of the first T bytes of what the file held, where T is what
// the reads delivered in all; and T is all that the resize left to be read.
TEST_P(ResizedWhileRead, DigestsEveryDeliveredByteOnce) {
    const ResizeCase& c = GetParam();
    constexpr std::size_t kSize = 300 * 1024;
    const std::string file = Path("data");
    const std::string report = Path("report");
    std::string contents = Pattern(kSize);
    WriteFile(file, contents);
    const bool grow = std::string(c.fault) == "grow";
    if (grow) {
        for (unsigned long long i = 0; i < c.size; ++i) contents += static_cast<char>(i * 7 % 251);
    }

    CommandOptions options;
    options.env = FaultEnv(c.fault, {"SUMWISE_FAULT_FILE=" + file, "SUMWISE_FAULT_AT=" + std::to_string(c.at),
                                     "SUMWISE_FAULT_SIZE=" + std::to_string(c.size),
                                     "SUMWISE_FAULT_REPORT=" + report});
    const CommandResult r = RunCommand(kSumwise, {file}, options);
    unsigned long long atChange = 0, total = 0;
    std::ifstream(report) >> atChange >> total;
    ASSERT_GE(atChange, c.at) << "the file never changed";

    const unsigned long long expected = grow ? kSize + c.size : std::max<unsigned long long>(atChange, c.size);
    EXPECT_EQ(total, expected) << "changed after " << atChange << " bytes";
    ASSERT_LE(total, contents.size());
    EXPECT_EQ(r.out, FileLine(file, std::string_view(contents).substr(0, total)));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Hardening, ResizedWhileRead,
                         ::testing::Values(ResizeCase{.fault = "shrink", .at = 1, .size = 0},
                                           ResizeCase{.fault = "shrink", .at = 1, .size = 1000},
                                           ResizeCase{.fault = "shrink", .at = 1, .size = 200000},
                                           ResizeCase{.fault = "shrink", .at = 150000, .size = 250000},
                                           ResizeCase{.fault = "grow", .at = 1, .size = 5000},
                                           ResizeCase{.fault = "grow", .at = 1, .size = 200000},
                                           ResizeCase{.fault = "grow", .at = 250000, .size = 1},
                                           ResizeCase{.fault = "shrink", .at = 131072, .size = 131072},
                                           ResizeCase{.fault = "grow", .at = 300 * 1024, .size = 131072}),
                         [](const auto& info) {
                             return std::string(info.param.fault) + std::to_string(info.param.size) + "After" +
                                    std::to_string(info.param.at);
                         });

}  // namespace
