// The sumwise command end to end: exact argv in, whole stdout, exit status
// and an empty stderr out.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "CommandLine.h"
#include "CommandLineCases.h"
#include "CommandModel.h"
#include "ParameterCases.h"
#include "ProcessState.h"
#include "RunCommand.h"
#include "TestFiles.h"
#include "Vectors.h"

namespace {

using Args = std::vector<std::string>;

const std::string kSumwise = SUMWISE_BINARY;

// Runs sumwise on `args` with standard output to `out`.
CommandResult RunSumwise(const Args& args, Out out = Out::Pipe) {
    CommandOptions options;
    options.out = out;
    return RunCommand(kSumwise, args, options);
}

std::string Describe(const Args& args) {
    std::string text = "argv:";
    for (const std::string& a : args) text += " [" + a.substr(0, 90) + "]";
    return text;
}

void ExpectRun(const Args& args, const std::string& expected, Out out = Out::Pipe) {
    const CommandResult r = RunSumwise(args, out);
    EXPECT_EQ(r.out, expected) << Describe(args);
    EXPECT_EQ(r.exitCode, 0) << Describe(args);
    EXPECT_EQ(r.err, "") << Describe(args);
}

class Command : public ScratchDir {};

// One row per action of the dispatch; -x and -t have tests of their own.
TEST_F(Command, DispatchChoosesOneAction) {
    WriteFile(dir + "/abc", "abc");
    struct Row {
        Args args;
        std::string out;
    };
    const std::vector<Row> rows = {
        {{"-sabc"}, StringReport("abc", AbcDigest)},
        {{"-q"}, "Unknown option q\r\n"},
        {{}, ""},
        {{dir + "/abc"}, FileReport(dir + "/abc", AbcDigest)},
    };
    for (const Row& row : rows) ExpectRun(row.args, row.out);
}

TEST_F(Command, SelfTestSuite) {
    for (const DigestVector& v : RfcSuite) EXPECT_EQ(OracleHex(v.text), v.digest) << v.text;
    for (const Args& args : {Args{"-x"}, Args{"-xyz"}, Args{"-x", "anything", "else"}, Args{"\t -x"}}) {
        ExpectRun(args, SuiteReport);
    }
}

// The words and the parameter text they make, the table that the driver's
// suite runs on GetParameter: here the output of the action that text
// chooses (-s shows it).
TEST_F(Command, ArgumentsJoinIntoTheParameterText) {
    CommandOptions options;
    options.cwd = dir;
    for (const ParameterTable::ParameterCase& c : ParameterTable::ParameterCases) {
        const CommandResult r = RunCommand(kSumwise, c.words, options);
        EXPECT_EQ(CompareRun(ModelAction(c.text, LookupIn(dir)), r.out, r.err, r.exitCode, r.signal), "")
            << Describe(c.words);
    }
}

// The table of one-string command lines that the Windows build runs too: the
// words it divides into give here what they give there, and the expected
// bytes agree with the model.
TEST_F(Command, CommandLineTable) {
    for (const CommandLineTable::FileEntry& file : CommandLineTable::CommandLineFiles) {
        const std::string path = Path(file.name);
        if (file.directory) {
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
        } else {
            WriteFile(path, file.contents);
        }
    }
    CommandOptions options;
    options.cwd = dir;
    for (const CommandLineTable::RunCase& c : CommandLineTable::RunCases) {
        const Args words = CommandLineWords(c.text);
        const std::string expected(c.out);
        const ModelRun model = ModelCommand(words, LookupIn(dir));
        EXPECT_EQ(model.kind, ModelRun::Exact);
        EXPECT_EQ(model.out, expected) << "model, " << Describe(words);
        const CommandResult r = RunCommand(kSumwise, words, options);
        EXPECT_EQ(r.out, expected) << Describe(words);
        EXPECT_EQ(r.exitCode, 0) << Describe(words);
        EXPECT_EQ(r.err, "") << Describe(words);
    }
}

TEST_F(Command, UnknownOptionShowsItsCharacter) {
    struct Row {
        Args args;
        std::string shown;
    };
    const std::vector<Row> rows = {
        {{"-S"}, "S"},
        {{"-T"}, "T"},
        {{"-X"}, "X"},
        {{"-"}, std::string(1, '\0')},  // a lone - shows the NUL that ends it
        {{"-", "x"}, " "},              // the joining space
        {{"--s"}, "-"},
        {{"-foo"}, "f"},                // a name beginning with - cannot be named
        {{"-\t"}, "\t"},
        {{"-\n"}, "\r\n"},
        {{"-\xE9"}, "\xE9"},
    };
    for (const Row& row : rows) ExpectRun(row.args, "Unknown option " + row.shown + "\r\n");
}

TEST_F(Command, FileReports) {
    struct Row {
        std::string name;
        std::string bytes;
    };
    std::string controls = "a\r\nb\n\0c\x1A" "d\r";
    controls += std::string(1, '\0') + "\x1A";
    const std::vector<Row> rows = {
        {"empty", ""},
        {"k1024", Pattern(1024)},
        {"k1025", Pattern(1025)},
        {"controls", controls},
        {"large", Pattern(300'001)},
        {"b131072", Pattern(131'072)},  // one read, 128 KiB: then the reader thread
        {"b8388609", Pattern(8'388'609)},  // the whole ring, 8 MiB, and a byte
        {"b1048583", Pattern(1'048'583)},
        {"with space", "spaced"},
        {"tab\tand\nnewline", "odd name"},
    };
    for (const Row& row : rows) {
        const std::string path = dir + "/" + row.name;
        WriteFile(path, row.bytes);
        ExpectRun({path}, FileLine(path, row.bytes));
    }
    // Two words make one name with one space.
    ExpectRun({dir + "/with", "space"}, FileLine(dir + "/with space", "spaced"));
    ExpectRun({"/dev/null"}, FileLine("/dev/null", ""));
}

// With descriptor 0 closed (sumwise file <&-) the file may open as
// descriptor 0: it is digested like any other.
TEST_F(Command, StandardInputClosed) {
    WriteFile(dir + "/abc", "abc");
    struct Row {
        Args args;
        std::string out;
    };
    const std::vector<Row> rows = {
        {{dir + "/abc"}, FileLine(dir + "/abc", "abc")},
        {{dir + "/none"}, OpenFailureLine(dir + "/none")},
        {{"-sabc"}, StringLine("abc")},
    };
    CommandOptions options;
    options.closedIn = true;
    for (const Row& row : rows) {
        const CommandResult r = RunCommand(kSumwise, row.args, options);
        EXPECT_EQ(r.out, row.out) << Describe(row.args);
        EXPECT_EQ(r.exitCode, 0) << Describe(row.args);
        EXPECT_EQ(r.err, "") << Describe(row.args);
    }
}

TEST_F(Command, FileNameFillingTheWholeBuffer) {
    ASSERT_LE(dir.size(), 70u);
    const std::string name80 = dir + "/" + std::string(80 - dir.size() - 1, 'n');
    ASSERT_EQ(name80.size(), 80u);
    WriteFile(name80, "eighty");
    ExpectRun({name80}, FileLine(name80, "eighty"));
    ExpectRun({name80 + "x"}, FileLine(name80, "eighty"));  // cut to the 80
}

TEST_F(Command, OpenFailureLine) {
    const std::vector<std::string> names = {
        dir + "/absent",
        dir,                 // a directory is refused at the open
        dir + "/absent/x",
        "no such file",
    };
    for (const std::string& name : names) ExpectRun({name}, name + " can't be opened\r\n");
    struct stat st;
    EXPECT_NE(::stat((dir + "/absent").c_str(), &st), 0) << "never created";
}

TEST_F(Command, FifoIsReadToItsEnd) {
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string bytes = Pattern(250'000);
    CommandChild s = StartCommand(kSumwise, {fifo});
    const int fd = ::open(fifo.c_str(), O_WRONLY);  // waits for sumwise to open it
    ASSERT_GE(fd, 0);
    for (std::size_t done = 0; done < bytes.size(); done += 1000) {
        ASSERT_EQ(::write(fd, bytes.data() + done, 1000), 1000);
    }
    ::close(fd);
    const CommandResult r = FinishCommand(s);
    EXPECT_EQ(r.out, FileLine(fifo, bytes));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
}

TEST_F(Command, FailedReadStopsWithTheErrorCode) {
    // Reading its own memory from address 0 fails with EIO.
    for (Out out : {Out::Pipe, Out::File}) {
        const CommandResult r = RunSumwise({"/proc/self/mem"}, out);
        EXPECT_EQ(r.out, StopLine(4, "IOException.hardDeviceError 00000005H"));
        EXPECT_EQ(r.exitCode, 9);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Command, RegularFileGetsTheSameBytesAsAPipe) {
    WriteFile(dir + "/f", Pattern(5000));
    const std::vector<Args> runs = {
        {"-x"}, {"-sabc"}, {"-s", "two\nlines"}, {"-"}, {"-Q"}, {}, {dir + "/f"}, {dir + "/none"},
    };
    for (const Args& args : runs) {
        const CommandResult viaPipe = RunSumwise(args, Out::Pipe);
        const CommandResult viaFile = RunSumwise(args, Out::File);
        EXPECT_EQ(viaFile.out, viaPipe.out) << Describe(args);
        EXPECT_EQ(viaFile.exitCode, 0) << Describe(args);
        EXPECT_EQ(viaFile.err, "") << Describe(args);
    }
}

// Parses "<prefix><decimal><suffix>" at `pos` of `text`, advancing `pos`.
bool ReadNumberLine(const std::string& text, std::size_t& pos, const std::string& prefix,
                    const std::string& suffix, std::uint64_t& value) {
    if (text.compare(pos, prefix.size(), prefix) != 0) return false;
    pos += prefix.size();
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == start || pos - start > 10 || (text[start] == '0' && pos - start > 1)) return false;
    value = std::stoull(text.substr(start, pos - start));
    if (text.compare(pos, suffix.size(), suffix) != 0) return false;
    pos += suffix.size();
    return true;
}

TEST_F(Command, TimeTrialReport) {
    for (Out out : {Out::Pipe, Out::File}) {
        for (const Args& args : {Args{"-t"}, Args{"-txyz"}, Args{"  -t", "more"}}) {
            const CommandResult r = RunSumwise(args, out);
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.err, "");
            ASSERT_EQ(r.out.substr(0, TrialReportHead.size()), TrialReportHead) << r.out;
            std::size_t pos = TrialReportHead.size();
            std::uint64_t time = 0, speed = 0;
            ASSERT_TRUE(ReadNumberLine(r.out, pos, "Time = ", " milliseconds\r\n", time)) << r.out;
            ASSERT_TRUE(ReadNumberLine(r.out, pos, "Speed = ", " Kbytes/second\r\n", speed)) << r.out;
            EXPECT_EQ(pos, r.out.size()) << "four lines only";
            EXPECT_EQ(time % 10, 0u);
            EXPECT_LT(time, 86'400'000u);
            // An elapsed time of 0 is reported with the speed of one clock step.
            const std::uint64_t e = time == 0 ? 10 : time;
            EXPECT_EQ(speed, (48'828'124 + e) / (2 * e)) << r.out;
        }
    }
}

TEST_F(Command, FailingStandardOutputEndsInTheStop) {
    const std::vector<Args> runs = {{"-x"}, {"-sabc"}, {"-t"}, {"-Q"}, {"/dev/null"}, {dir + "/none"}};
    for (Out out : {Out::DevFull, Out::Closed, Out::BrokenPipe}) {
        for (const Args& args : runs) {
            const CommandResult r = RunSumwise(args, out);
            EXPECT_EQ(r.exitCode, 9) << Describe(args) << " out " << static_cast<int>(out);
            EXPECT_EQ(r.signal, 0) << Describe(args);
            EXPECT_EQ(r.err, "") << Describe(args);
        }
        // Nothing to write: nothing fails.
        const CommandResult quiet = RunSumwise({}, out);
        EXPECT_EQ(quiet.exitCode, 0);
        EXPECT_EQ(quiet.err, "");
    }
}

// SIGINT while sumwise reads a FIFO that the test holds open: the read is
// blocked, or busy with the bytes the test has written.
// ThreadSanitizer's runtime holds back a signal that comes while the program
// runs its own code, until the program next calls into the C library; when
// that call is a read(2) that waits on the FIFO, the signal is kept there for
// good (about one run of the whole suite in five, on two loaded cores). So
// under it the break is sent again, at most every two seconds, until the
// program has ended; the status is looked at without reaping the child, so
// that no signal can reach a process that took over its number.
void SendAgainWhileAlive([[maybe_unused]] pid_t pid) {
#if defined(__SANITIZE_THREAD__)
    for (int tenth = 1; tenth <= 1200; ++tenth) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) {
            return;
        }
        ::usleep(100000);
        if (tenth % 20 == 0) ::kill(pid, SIGINT);
    }
#endif
}

TEST_F(Command, InterruptDuringADigestEndsInUserBreak) {
    ::signal(SIGPIPE, SIG_IGN);  // sumwise may be gone when the test writes
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (Out out : {Out::Pipe, Out::File}) {
        for (std::size_t fed : {std::size_t{0}, std::size_t{1} << 20}) {
            CommandOptions options;
            options.out = out;
            CommandChild s = StartCommand(kSumwise, {fifo}, options);
            const int fd = ::open(fifo.c_str(), O_WRONLY);  // sumwise has it open: its handler is set
            ASSERT_GE(fd, 0);
            const std::string bytes = Pattern(fed);
            for (std::size_t done = 0; done < bytes.size(); done += 4096) {
                ASSERT_EQ(::write(fd, bytes.data() + done, 4096), 4096);
            }
            ASSERT_EQ(::kill(s.pid, SIGINT), 0);
            SendAgainWhileAlive(s.pid);
            const CommandResult r = FinishCommand(s);
            ::close(fd);
            EXPECT_EQ(r.out, StopLine(21, "USER BREAK")) << fed;
            EXPECT_EQ(r.exitCode, 9) << fed;
            EXPECT_EQ(r.signal, 0) << fed;
            EXPECT_EQ(r.err, "");
        }
    }
}

// SIGINT while the open of a FIFO waits for a writer that never comes.
TEST_F(Command, InterruptWhileWaitingToOpenAFifo) {
    const std::string fifo = dir + "/lonely";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    CommandChild s = StartCommand(kSumwise, {fifo});
    // Wait until the kernel shows it inside openat or waiting for the FIFO's
    // other end; skip where neither can be seen.
    bool waiting = false;
    bool visible = false;
    for (int i = 0; i < 20000 && !waiting; ++i) {
        const std::string wchan = ProcEntry(s.pid, "wchan");
        const std::string syscall = ProcEntry(s.pid, "syscall");
        visible = visible || (!wchan.empty() && wchan != "0") || (!syscall.empty() && syscall != "running\n");
        waiting = wchan == "wait_for_partner" || syscall.rfind(std::to_string(kSysOpenAt) + " ", 0) == 0;
        if (!waiting) ::usleep(500);
    }
    if (!waiting) {
        ::kill(s.pid, SIGKILL);
        FinishCommand(s);
        if (!visible) GTEST_SKIP() << "the kernel does not show where a process waits";
        FAIL() << "sumwise never waited in the open";
    }
    ASSERT_EQ(::kill(s.pid, SIGINT), 0);
    const CommandResult r = FinishCommand(s);
    EXPECT_EQ(r.out, StopLine(21, "USER BREAK"));
    EXPECT_EQ(r.exitCode, 9);
    EXPECT_EQ(r.err, "");
}

}  // namespace
