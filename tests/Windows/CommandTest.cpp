// sumwise.exe end to end: an exact command line in (CreateProcessA), its
// whole standard output, standard error and exit status out, on a pipe, a
// disk file and NUL.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "CommandLineCases.h"
#include "RunExact.h"
#include "Vectors.h"

namespace {

using namespace std::string_view_literals;

const std::string Sumwise = WindowsPath(SUMWISE_EXE);

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string Printable(std::string_view bytes) {
    std::string shown;
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 32 && byte < 127 && ch != '\\') {
            shown += ch;
        } else {
            char hex[8];
            ::wsprintfA(hex, "\\x%02X", byte);
            shown += hex;
        }
    }
    return shown;
}

class SumwiseExe : public ::testing::Test {
protected:
    void SetUp() override { dir = MakeScratchDir(); }
    void TearDown() override { RemoveTree(dir); }
    std::string Path(std::string_view name) const { return dir + "\\" + std::string(name); }

    // sumwise.exe, named by its quoted full path, with `arguments` after it.
    ExactRun Run(std::string_view arguments, Sink sink = Sink::Pipe) const {
        return RunExact(Sumwise, Quoted(Sumwise) + " " + std::string(arguments), sink, dir);
    }

    // Whole output (not on NUL), empty standard error and the status.
    void ExpectOn(Sink sink, std::string_view arguments, std::string_view out, DWORD status = 0) const {
        const ExactRun r = Run(arguments, sink);
        const char* where = sink == Sink::Pipe ? "pipe" : sink == Sink::DiskFile ? "disk file" : "NUL";
        if (sink != Sink::Nul) {
            EXPECT_EQ(Printable(r.out), Printable(out)) << where << ", " << Printable(arguments);
        }
        EXPECT_EQ(r.status, status) << where << ", " << Printable(arguments);
        EXPECT_EQ(r.err, "") << where << ", " << Printable(arguments);
    }

    void Expect(std::string_view arguments, std::string_view out, DWORD status = 0) const {
        for (const Sink sink : {Sink::Pipe, Sink::DiskFile, Sink::Nul}) ExpectOn(sink, arguments, out, status);
    }

    std::string dir;
};

// The table that the Linux build runs with the same words, once for each
// kind of standard output.
class CommandLineTableOn : public SumwiseExe, public ::testing::WithParamInterface<Sink> {};

TEST_P(CommandLineTableOn, Sink) {
    for (const CommandLineTable::FileEntry& file : CommandLineTable::CommandLineFiles) {
        const std::string path = Path(file.name);
        if (file.directory) {
            ASSERT_TRUE(::CreateDirectoryA(path.c_str(), nullptr)) << path;
        } else {
            ASSERT_TRUE(WriteWholeFile(path, file.contents)) << path;
        }
    }
    for (const CommandLineTable::RunCase& c : CommandLineTable::RunCases) ExpectOn(GetParam(), c.text, c.out);
}

INSTANTIATE_TEST_SUITE_P(Windows, CommandLineTableOn, ::testing::Values(Sink::Pipe, Sink::DiskFile, Sink::Nul),
                         [](const ::testing::TestParamInfo<Sink>& info) {
                             return std::string(info.param == Sink::Pipe       ? "Pipe"
                                                : info.param == Sink::DiskFile ? "DiskFile"
                                                                               : "Nul");
                         });

// The program name never enters the words, however it is written.
TEST_F(SumwiseExe, ProgramNameQuotedWithSpacesOrUnquoted) {
    const std::string spaced = Path("dir with space");
    ASSERT_TRUE(::CreateDirectoryA(spaced.c_str(), nullptr));
    const std::string copy = spaced + "\\sum wise.exe";
    ASSERT_TRUE(::CopyFileA(Sumwise.c_str(), copy.c_str(), FALSE));
    const std::string abc = StringReport("abc", AbcDigest);
    struct Case {
        std::string line;
        std::string out;
    };
    const Case cases[] = {
        {Quoted(copy) + " -sabc", abc},
        {Quoted(copy) + "-sabc", abc},         // the name ends at its closing quote
        {Quoted(copy) + "\t\t-sabc  ", abc},
        {"sumwise -sabc", abc},                 // unquoted: to the first blank
        {"sumwise\t-sabc", abc},
        {"C:\\x\"y -sabc", abc},               // an unquoted name's quote is part of it
        {"\"sum wise -sabc", ""},              // the quote never closes: all name
        {"sum\"wise -s\"abc", abc},
        {"sumwise", ""},
    };
    for (const Case& c : cases) {
        const ExactRun r = RunExact(copy, c.line, Sink::Pipe, dir);
        EXPECT_EQ(Printable(r.out), Printable(c.out)) << c.line;
        EXPECT_EQ(r.status, 0u) << c.line;
    }
}

TEST_F(SumwiseExe, TimeTrialReport) {
    for (const std::string_view arguments : {"-t"sv, "\"  \" -t"sv, "-txyz"sv}) {
        for (const Sink sink : {Sink::Pipe, Sink::DiskFile}) {
            const ExactRun r = Run(arguments, sink);
            EXPECT_EQ(r.status, 0u);
            const std::string head = TrialReportHead + "Time = ";
            ASSERT_TRUE(r.out.starts_with(head)) << Printable(r.out);
            std::string_view rest = std::string_view(r.out).substr(head.size());
            const std::size_t ms = rest.find(" milliseconds\r\nSpeed = ");
            ASSERT_NE(ms, std::string_view::npos) << Printable(r.out);
            ASSERT_GT(ms, 0u);
            EXPECT_EQ(rest.substr(0, ms).find_first_not_of("0123456789"), std::string_view::npos);
            rest.remove_prefix(ms + " milliseconds\r\nSpeed = "sv.size());
            ASSERT_TRUE(rest.ends_with(" Kbytes/second\r\n")) << Printable(r.out);
            EXPECT_EQ(rest.substr(0, rest.size() - 16).find_first_not_of("0123456789"), std::string_view::npos);
        }
    }
}

// Standard output that cannot be written: stop 4, status 9; with nothing to
// write, nothing fails.
TEST_F(SumwiseExe, UnwritableStandardOutput) {
    for (const Sink sink : {Sink::ReaderGone, Sink::Missing, Sink::Invalid}) {
        EXPECT_EQ(Run("-x", sink).status, 9u) << static_cast<int>(sink);
        EXPECT_EQ(Run("-sabc", sink).status, 9u) << static_cast<int>(sink);
        EXPECT_EQ(Run("\"\"", sink).status, 0u) << static_cast<int>(sink);
        EXPECT_EQ(Run("", sink).status, 0u) << static_cast<int>(sink);
    }
}

// Another program holds the file open for writing and deleting, and lets
// others read: sumwise still digests it.
TEST_F(SumwiseExe, FileHeldOpenByAWriter) {
    const std::string path = Path("busy.log");
    const HANDLE writer = ::CreateFileA(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(writer, "abc", 3, &written, nullptr));
    Expect("busy.log", FileReport("busy.log", AbcDigest));
    ::CloseHandle(writer);
}

const std::string PipeName = "\\\\.\\pipe\\sumwise-test-" + std::to_string(::GetCurrentProcessId());

// A named pipe that this process serves, for sumwise.exe to read.
HANDLE ServePipe() {
    const HANDLE server = ::CreateNamedPipeA(PipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                             1 << 16, 1 << 16, 0, nullptr);
    EXPECT_NE(server, INVALID_HANDLE_VALUE);
    return server;
}

// Starts sumwise.exe on the served pipe (output to a pipe) and waits until it
// has opened it, so that it has readied its stop too.
ExactChild StartOnPipe(HANDLE server, DWORD flags = 0) {
    ExactChild child = StartExact(Sumwise, Quoted(Sumwise) + " " + PipeName, Sink::Pipe, "", flags);
    EXPECT_TRUE(::ConnectNamedPipe(server, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED);
    return child;
}

// sumwise.exe digests `data` from the served pipe, which then ends by being
// closed (the writer is gone: the end of the data) or by the reader being
// disconnected (a failed read). Its output is one line, which fits the output
// pipe until the data has gone.
ExactRun DigestNamedPipe(const std::string& data, bool disconnect) {
    const HANDLE server = ServePipe();
    ExactChild child = StartOnPipe(server);
    for (std::size_t at = 0; at < data.size(); at += 4096) {
        const DWORD piece = 4096 < data.size() - at ? 4096 : static_cast<DWORD>(data.size() - at);
        DWORD written = 0;
        EXPECT_TRUE(::WriteFile(server, data.data() + at, piece, &written, nullptr));
    }
    ::FlushFileBuffers(server);  // until the reader has all of it
    if (disconnect) ::DisconnectNamedPipe(server);
    ::CloseHandle(server);
    return FinishExact(child);
}

// A pipe is read until its writer closes it: the end of the data.
TEST_F(SumwiseExe, PipeIsReadToItsEnd) {
    const ExactRun r = DigestNamedPipe(std::string(300000, 'p'), false);
    // The digest of 300,000 bytes 'p', by md5sum.
    EXPECT_EQ(r.out, "MD5(" + PipeName + ") = 40B729F49F7523B79C83A374DB0A2FEF\r\n");
    EXPECT_EQ(r.status, 0u);
}

// A read that the system reports as failed (the pipe's server cut the
// reader off): stop 4 with GetLastError, ERROR_PIPE_NOT_CONNECTED (233), and
// no report line.
TEST_F(SumwiseExe, FailedReadStopsWithTheErrorCode) {
    const ExactRun r = DigestNamedPipe(std::string(5000, 'p'), true);
    EXPECT_EQ(r.out, "#RTS: unhandled exception #4: IOException.hardDeviceError 000000E9H\r\n\r\n");
    EXPECT_EQ(r.status, 9u);
}

BOOL WINAPI IgnoreEvent(DWORD) { return TRUE; }

// `event` from the console while sumwise.exe waits on a read (a pipe that
// gets no data). The child has a console of its own; this process attaches
// to it to raise the event there, ignoring the event itself.
ExactRun BreakWhileReading(DWORD event) {
    const HANDLE server = ServePipe();
    ExactChild child = StartOnPipe(server, CREATE_NEW_CONSOLE);
    ::Sleep(100);  // into its read
    ::FreeConsole();
    EXPECT_TRUE(::AttachConsole(child.id));
    ::SetConsoleCtrlHandler(IgnoreEvent, TRUE);
    const bool raised = ::GenerateConsoleCtrlEvent(event, 0);
    EXPECT_TRUE(raised);
    const ExactRun run = FinishExact(child, raised ? 120000 : 0);  // no waiting for ever
    ::FreeConsole();
    ::SetConsoleCtrlHandler(IgnoreEvent, FALSE);
    ::CloseHandle(server);
    return run;
}

// Wine raises CTRL_C_EVENT but not CTRL_BREAK_EVENT (GenerateConsoleCtrlEvent
// fails), so Ctrl+Break is shown by calling the handler (WindowsPlatformTests).
TEST_F(SumwiseExe, CtrlCEndsInUserBreak) {
    const ExactRun r = BreakWhileReading(CTRL_C_EVENT);
    EXPECT_EQ(r.out, "#RTS: unhandled exception #21: USER BREAK\r\n\r\n");
    EXPECT_EQ(r.status, 9u);
}

// Past 4 GiB (a sparse file with marks at its start, across 2^32 and at its
// end): every byte is digested. The digest is Python's hashlib's for the
// same bytes.
TEST_F(SumwiseExe, FileOver4GiB) {
    const std::string path = Path("big.bin");
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    const std::uint64_t size = (std::uint64_t{1} << 32) + 4099;
    const struct {
        std::uint64_t at;
        const char* text;
    } marks[] = {{0, "head"}, {(std::uint64_t{1} << 32) - 2, "mark"}, {size - 4, "tail"}};
    for (const auto& mark : marks) {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(mark.at);
        ASSERT_TRUE(::SetFilePointerEx(file, at, nullptr, FILE_BEGIN));
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(file, mark.text, 4, &written, nullptr));
    }
    ::CloseHandle(file);
    ExpectOn(Sink::Pipe, "big.bin", "MD5(big.bin) = EDC3D08B1C95B3BB5CCA3C691CC3ECCE\r\n");
}

}  // namespace
