// Breaks and resource limits on the real program: SIGINTs close together,
// a SIGINT that the parent blocked or ignored, a file-size limit, a small
// address space. Each run's whole output and how it ended.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "File.h"
#include "HardeningTest.h"
#include "Vectors.h"

namespace {

// Waits until `pid` holds `path` open (under an emulator the emulator's
// descriptors are the program's); by then the program has readied its stop.
// Gives up after a generous bound (a broken run, not a slow one).
bool WaitUntilOpen(pid_t pid, const std::string& path) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    for (int i = 0; i < 10'000; ++i) {
        for (int fd = 0; fd < 32; ++fd) {
            char target[256];
            const ssize_t n = ::readlink((fds + std::to_string(fd)).c_str(), target, sizeof target);
            if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == path) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::string Where(Out out) { return out == Out::File ? "to a file" : "to a pipe"; }

// SIGINTs sent one after another while the program digests /dev/zero: the
// first is the stop, and its line comes out whole however many follow, since
// the output takes it at once. A fault shows in most runs, not in all: each
// case runs 20 times.
TEST(Breaks, CloseTogetherKeepTheStopLineWhole) {
    const std::string stop = StopLine(21, "USER BREAK");
    for (const int breaks : {2, 50}) {
        for (const Out out : {Out::File, Out::Pipe}) {
            const std::string where = std::to_string(breaks) + " breaks " + Where(out);
            int bad = 0;
            std::string first;  // the first bad run's output and status
            for (int run = 0; run < 20; ++run) {
                CommandOptions options;
                options.out = out;
                CommandChild child = StartCommand(kSumwiseStatic, {"/dev/zero"}, options);
                const bool ready = WaitUntilOpen(child.pid, "/dev/zero");
                for (int i = 0; i < breaks && ready; ++i) ::kill(child.pid, SIGINT);
                if (!ready) ::kill(child.pid, SIGKILL);
                const CommandResult r = FinishCommand(child);
                ASSERT_TRUE(ready) << where << ": /dev/zero never opened";
                if (r.out != stop || r.exitCode != 9 || r.signal != 0 || !r.err.empty()) {
                    if (bad++ == 0) {
                        first = "\"" + r.out + "\", status " + std::to_string(r.exitCode) + ", signal " +
                                std::to_string(r.signal) + ", error \"" + r.err + "\"";
                    }
                }
            }
            EXPECT_EQ(bad, 0) << where << ": the first bad run gave " << first;
        }
    }
}

class SlowOutput : public ScratchDir {};

// The same with each write to standard output taking 100 ms, as to a slow
// device that takes it all the same: the second break comes once the stop's
// line is being written, and the line still comes out whole. (When a loaded
// machine sends it only after the write, that run shows nothing.)
TEST_F(SlowOutput, SecondBreakWhileTheStopLineIsWrittenKeepsItWhole) {
    const std::string report = Path("report");
    for (const Out out : {Out::File, Out::Pipe}) {
        for (int run = 0; run < 5; ++run) {
            ::unlink(report.c_str());
            CommandOptions options;
            options.out = out;
            options.env = FaultEnv("slow", {"SUMWISE_FAULT_REPORT=" + report});
            CommandChild child = StartCommand(kSumwise, {"/dev/zero"}, options);
            bool ready = WaitUntilOpen(child.pid, "/dev/zero");
            if (ready) ::kill(child.pid, SIGINT);
            for (int i = 0; i < 10'000 && ready && ::access(report.c_str(), F_OK) != 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ready = ready && ::access(report.c_str(), F_OK) == 0;
            ::kill(child.pid, ready ? SIGINT : SIGKILL);
            const CommandResult r = FinishCommand(child);
            ASSERT_TRUE(ready) << Where(out) << ": the stop never began to write";
            EXPECT_EQ(r.out, StopLine(21, "USER BREAK")) << Where(out);
            EXPECT_EQ(r.exitCode, 9) << Where(out);
            EXPECT_EQ(r.signal, 0) << Where(out);
        }
    }
}

struct InheritedCase {
    const char* name;
    bool blocked;
    bool ignored;
    bool stops;  // else the run completes with its digest
};

class InheritedInterrupt : public ScratchDir {};

// The program reads a FIFO whose writer the test holds open, so a SIGINT
// sent once the program has opened it comes while the run goes on. One
// that the parent blocked is unblocked and stops the run; one that the
// parent ignored, as a shell starts a background command, stays ignored.
TEST_F(InheritedInterrupt, BlockedStopsIgnoredDoesNot) {
    const InheritedCase cases[] = {
        {"default", false, false, true},
        {"blocked", true, false, true},
        {"ignored", false, true, false},
        {"blocked and ignored", true, true, false},
    };
    for (const InheritedCase& c : cases) {
        const std::string fifo = Path("fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        CommandOptions options;
        options.interruptBlocked = c.blocked;
        options.interruptIgnored = c.ignored;
        CommandChild child = StartCommand(kSumwiseStatic, {fifo}, options);
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // returns once the program has opened it
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, "abc", 3), 3);  // the pipe takes it whole
        ::kill(child.pid, SIGINT);
        ::close(writer);
        const CommandResult r = FinishCommand(child);
        EXPECT_EQ(r.out, c.stops ? StopLine(21, "USER BREAK") : FileLine(fifo, "abc")) << c.name;
        EXPECT_EQ(r.exitCode, c.stops ? 9 : 0) << c.name;
        EXPECT_EQ(r.signal, 0) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        ::unlink(fifo.c_str());
    }
}

// A write past the file-size limit fails with EFBIG, a stop 4, instead of
// SIGXFSZ killing the program. The stop's line cannot pass the limit either:
// the file holds the report up to the limit, and the status tells.
TEST(Limits, WritePastTheFileSizeLimitIsAStop) {
    for (const std::size_t limit : {std::size_t{30}, std::size_t{300}}) {
        CommandOptions options;
        options.out = Out::File;
        options.limits = {"--fsize=" + std::to_string(limit)};
        const CommandResult r = RunCommand(kSumwiseStatic, {"-x"}, options);
        EXPECT_EQ(r.out, SuiteReport.substr(0, limit)) << limit;
        EXPECT_EQ(r.exitCode, 9) << limit;
        EXPECT_EQ(r.signal, 0) << limit;
        EXPECT_EQ(r.err, "") << limit;
    }
}

class AddressSpace : public ScratchDir {};

// Whether a run under an address-space limit ended as it may: with its
// digest, or in stop 3 when a digest context could not be had.
bool DigestOrStopThree(const CommandResult& r, const std::string& line) {
    return r.signal == 0 && r.err.empty() &&
           ((r.exitCode == 0 && r.out == line) || (r.exitCode == 9 && r.out == StopLine(3, "invalid location")));
}

// The least address space, in steps of 256 KiB, in which `sumwise -sabc`
// gives its digest is less than the read-ahead ring alone, which a run takes
// only for a large file. From there up past what the ring and its thread
// need, `-sabc` and a large file give their digest or stop 3, never a crash:
// without the ring the file is read as a small one is.
TEST_F(AddressSpace, RunsAsFarAsTheirNeedsAllow) {
#if defined(SUMWISE_SANITIZED) || defined(SUMWISE_EMULATOR)
    GTEST_SKIP() << "a sanitizer's or an emulator's own address space is the limit's";
#endif
    constexpr std::size_t Step = 256 * 1024;
    constexpr std::size_t Ring = FileBufferCount * FileBufferSize;
    const std::string file = Path("large");
    const std::string contents = Pattern(4 * 1024 * 1024 + 1);
    WriteFile(file, contents);
    const std::string fileLine = FileLine(file, contents);
    const std::string stringLine = StringLine("abc");
    auto run = [](const std::string& arg, std::size_t limit) {
        CommandOptions options;
        options.limits = {"--as=" + std::to_string(limit)};
        return RunCommand(kSumwiseStatic, {arg}, options);
    };
    std::size_t least = 0;
    for (std::size_t limit = Step; limit <= 8 * Ring && least == 0; limit += Step) {
        const CommandResult r = run("-sabc", limit);
        if (r.exitCode == 0 && r.out == stringLine) least = limit;
    }
    ASSERT_NE(least, 0u) << "no digest in " << 8 * Ring << " bytes";
    EXPECT_LT(least, Ring) << "-sabc needs " << least << " bytes";
    for (std::size_t limit = least; limit < least + 3 * Ring; limit += Step) {
        EXPECT_TRUE(DigestOrStopThree(run("-sabc", limit), stringLine)) << "-sabc in " << limit << " bytes";
        const CommandResult r = run(file, limit);
        EXPECT_TRUE(DigestOrStopThree(r, fileLine))
            << "the file in " << limit << " bytes: status " << r.exitCode << ", signal " << r.signal << ", " << r.out;
    }
}

}  // namespace
