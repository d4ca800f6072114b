// The Windows platform layer in process: file input, the clock, and the
// console control handler, called on a thread of its own as the console
// would (wine delivers no console event to a process started this way).
// Runs that end in the stop are children: this program started again with
// --child=NAME.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "Clock.h"
#include "File.h"
#include "RunExact.h"
#include "StdOut.h"
#include "Stop.h"
#include "Windows/ConsoleControl.h"

namespace {

using namespace std::string_view_literals;

// ---- children ----------------------------------------------------------

DWORD pressed = CTRL_C_EVENT;
HANDLE pressing = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);  // set as the handler is entered

DWORD WINAPI Press(void*) {
    ::SetEvent(pressing);
    StopConsoleControl(pressed);
    return 0;  // never reached: the handler ends the process
}

// Calls the handler on a thread of its own, as the console does, and returns
// once it is (about to be) in there.
void PressFromAnotherThread() {
    ::CloseHandle(::CreateThread(nullptr, 0, Press, nullptr, 0, nullptr));
    ::WaitForSingleObject(pressing, INFINITE);
}

// Text is held (disk file) or written (pipe); the break comes while the main
// thread waits.
void ChildHeldThenBreak() {
    WriteString("held text");
    PressFromAnotherThread();
    ::Sleep(INFINITE);
}

// The break comes in the middle of a change of the output: the handler waits
// for it, the stop follows at its end, and nothing is written after.
void ChildBreakDuringOutput() {
    StopDefer();
    WriteString("part one ");
    PressFromAnotherThread();
    ::Sleep(200);  // the handler has recorded the break and waits for the lock
    WriteString("part two");
    StopResume();
    WriteString(" after");
    ::Sleep(INFINITE);
}

// Other console events are not ours.
void ChildOtherEvent() {
    if (StopConsoleControl(CTRL_CLOSE_EVENT)) {
        WriteString("handled");
    } else {
        WriteString("passed on");
    }
    WriteLn();
    StdOutFlush();
    ::ExitProcess(0);
}

// A break on the handler's thread while the main thread digests (no output
// in progress): the handler stops at once.
void ChildBreakWhileBusy() {
    WriteString("busy ");
    PressFromAnotherThread();
    volatile unsigned spin = 0;
    for (;;) spin = spin + 1;
}

// Text that the C runtime holds in its own buffer, which only its exit code
// (the DLL detach of msvcrt) would write: the stop runs none, so it never
// shows.
void HoldInTheCRuntime() {
    std::fputs("C runtime exit code ran\n", stdout);
}

// A break while the main thread holds the process heap's lock: the stop
// must end the process without running code that may wait for it (DLL
// detach, the C runtime's exit). The pressing thread is running before the
// lock is taken, since starting a thread may itself want the heap.
HANDLE go = nullptr;

DWORD WINAPI PressOnceHeapLocked(void*) {
    ::SetEvent(pressing);
    ::WaitForSingleObject(go, INFINITE);
    StopConsoleControl(CTRL_C_EVENT);
    return 0;
}

void ChildBreakWhileHeapLocked() {
    WriteString("locked ");
    HoldInTheCRuntime();
    go = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE thread = ::CreateThread(nullptr, 0, PressOnceHeapLocked, nullptr, 0, nullptr);
    ::WaitForSingleObject(pressing, INFINITE);
    ::HeapLock(::GetProcessHeap());
    ::SetEvent(go);
    ::WaitForSingleObject(thread, INFINITE);
    ::ExitProcess(20);  // not reached
}

// A stop on the main thread ends the same way.
void ChildStopWithRuntimeOutput() {
    WriteString("held");
    HoldInTheCRuntime();
    RunTimeStop(3, "invalid location");
}

// Reads the named pipe `pipe` through the file layer, writing one dot for
// each byte as it comes, and "end" at its end.
void ChildReadPipe(std::string_view pipe) {
    File file;
    if (!FileOpen(file, pipe)) ::ExitProcess(4);
    static const std::string dots(1024, '.');
    for (auto piece = FileRead(file, 1024); !piece.empty(); piece = FileRead(file, 1024)) {
        WriteString(std::string_view(dots).substr(0, piece.size()));
    }
    FileClose(file);
    WriteString("end");
    ::ExitProcess(0);
}

int RunChild(std::string_view name) {
    StopInit();
    StdOutInit();
    if (name.starts_with("read-pipe:")) ChildReadPipe(name.substr(10));
    if (name == "held-then-break") ChildHeldThenBreak();
    if (name == "break-during-output") ChildBreakDuringOutput();
    if (name == "other-event") ChildOtherEvent();
    if (name == "break-while-busy") ChildBreakWhileBusy();
    if (name == "break-while-heap-locked") ChildBreakWhileHeapLocked();
    if (name == "stop-with-runtime-output") ChildStopWithRuntimeOutput();
    if (name == "ctrl-break") {
        pressed = CTRL_BREAK_EVENT;
        ChildHeldThenBreak();
    }
    return 3;
}

std::string Self() {
    char path[MAX_PATH + 1];
    const DWORD size = ::GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, size);
}

ExactRun RunChildOf(std::string_view name, Sink sink) {
    std::string line = "\"";
    line += Self();
    line += "\" --child=";
    line += name;
    return RunExact(Self(), line, sink, "", 30000);
}

constexpr std::string_view BreakLine = "#RTS: unhandled exception #21: USER BREAK\r\n\r\n";

// `first` then `second` (appending, which GCC 12's -Wrestrict takes calmly).
std::string Cat(std::string_view first, std::string_view second) {
    std::string text(first);
    text += second;
    return text;
}

// ---- the stop ------------------------------------------------------------

// On a disk file the stop line comes ahead of the held text; on a pipe the
// text went out at once and the stop line follows it. The process ends
// within seconds and runs no exit code after the stop.
TEST(ConsoleBreak, StopLineAndOutput) {
    struct Case {
        std::string_view child;
        Sink sink;
        std::string out;
        DWORD status;
    };
    const Case cases[] = {
        {"held-then-break", Sink::DiskFile, Cat(BreakLine, "held text"), 9},
        {"held-then-break", Sink::Pipe, Cat("held text", BreakLine), 9},
        {"ctrl-break", Sink::DiskFile, Cat(BreakLine, "held text"), 9},
        // The handler waits for the change in progress; nothing follows the stop.
        {"break-during-output", Sink::DiskFile, Cat(BreakLine, "part one part two"), 9},
        {"break-during-output", Sink::Pipe, Cat("part one part two", BreakLine), 9},
        {"break-while-busy", Sink::DiskFile, Cat(BreakLine, "busy "), 9},
        {"break-while-heap-locked", Sink::DiskFile, Cat(BreakLine, "locked "), 9},
        {"break-while-heap-locked", Sink::Pipe, Cat("locked ", BreakLine), 9},
        {"stop-with-runtime-output", Sink::DiskFile, "#RTS: unhandled exception #3: invalid location\r\n\r\nheld", 9},
        {"other-event", Sink::Pipe, "passed on\r\n", 0},
    };
    for (const Case& c : cases) {
        const ExactRun r = RunChildOf(c.child, c.sink);
        EXPECT_EQ(r.out, c.out) << c.child << (c.sink == Sink::Pipe ? " on a pipe" : " on a disk file");
        EXPECT_EQ(r.status, c.status) << c.child;
        EXPECT_FALSE(r.timedOut) << c.child;
    }
}

// ---- file input ----------------------------------------------------------

class WindowsFile : public ::testing::Test {
protected:
    void SetUp() override { dir = MakeScratchDir(); }
    void TearDown() override { RemoveTree(dir); }
    std::string Path(std::string_view name) const { return dir + "\\" + std::string(name); }

    // Every byte of the file at `path`, read in pieces of at most `limit`.
    std::string ReadAll(const std::string& path, std::size_t limit) {
        File file;
        EXPECT_TRUE(FileOpen(file, path));
        std::string bytes;
        for (auto piece = FileRead(file, limit); !piece.empty(); piece = FileRead(file, limit)) {
            EXPECT_LE(piece.size(), limit);
            bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        }
        EXPECT_TRUE(FileRead(file, limit).empty()) << "the end stays the end";
        FileClose(file);
        return bytes;
    }

    std::string dir;
};

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    unsigned x = 0x12345678;
    for (char& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<char>(x >> 23);
    }
    return bytes;
}

TEST_F(WindowsFile, EveryByteOnceInOrder) {
    // Around one buffer, and past the whole ring, where it wraps.
    constexpr std::size_t B = FileBufferSize, Ring = FileBufferCount * FileBufferSize;
    const std::size_t sizes[] = {0, 1, 1023, 1024, 1025, B - 1, B, B + 1, 600001, Ring - 1, Ring, Ring + 7, 2 * Ring + 3};
    for (const std::size_t size : sizes) {
        const std::string contents = Pattern(size);
        ASSERT_TRUE(WriteWholeFile(Path("f"), contents));
        for (const std::size_t limit : {1u, 1024u, 4096u}) EXPECT_EQ(ReadAll(Path("f"), limit), contents) << size;
    }
}

// The threads of this process now.
std::size_t ThreadCount() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    std::size_t count = 0;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
    }
    ::CloseHandle(snapshot);
    return count;
}

// A file that fits its first read is read on the caller's thread alone; one
// whose first read fills the buffer has a reader while it is read (the
// reader returns at the end, so the file is larger than the ring can hold).
TEST_F(WindowsFile, ReaderOnlyOnceAReadFillsTheBuffer) {
    const std::size_t threads = ThreadCount();
    ASSERT_GT(threads, 0u);
    struct Case {
        std::size_t size;
        std::size_t readers;
    };
    for (const Case& c : {Case{0, 0}, Case{3000, 0}, Case{FileBufferSize - 1, 0},
                          Case{4 * FileBufferCount * FileBufferSize + 7, 1}}) {
        ASSERT_TRUE(WriteWholeFile(Path("f"), Pattern(c.size)));
        File file;
        ASSERT_TRUE(FileOpen(file, Path("f")));
        (void)FileRead(file, 1);
        EXPECT_EQ(ThreadCount(), threads + c.readers) << c.size;
        FileClose(file);
        EXPECT_EQ(ThreadCount(), threads) << c.size << " after the close";
    }
}

// A pipe is read on the caller's thread even when a read fills the buffer.
TEST(WindowsFilePipe, NoReaderEvenForAFullRead) {
    const std::size_t threads = ThreadCount();
    std::string pipe = "\\\\.\\pipe\\sumwise-full-";
    pipe += std::to_string(::GetCurrentProcessId());
    const HANDLE server = ::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                                             PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 20, 1 << 20, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    File file;
    ASSERT_TRUE(FileOpen(file, pipe));
    const std::string data = Pattern(600001);
    OVERLAPPED write{};
    write.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const bool done = ::WriteFile(server, data.data(), static_cast<DWORD>(data.size()), nullptr, &write);
    ASSERT_TRUE(done || ::GetLastError() == ERROR_IO_PENDING);
    DWORD available = 0;
    for (int i = 0; i < 5000 && available < FileBufferSize; ++i) {
        if (!::PeekNamedPipe(reinterpret_cast<HANDLE>(file.handle), nullptr, 0, nullptr, &available, nullptr)) break;
        if (available < FileBufferSize) ::Sleep(1);
    }
    ASSERT_GE(available, FileBufferSize);
    const auto piece = FileRead(file, FileBufferSize);
    ASSERT_EQ(piece.size(), FileBufferSize) << "one read, the whole buffer";
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()),
              std::string_view(data).substr(0, FileBufferSize));
    EXPECT_EQ(ThreadCount(), threads);
    ::CancelIoEx(server, &write);
    DWORD written = 0;
    (void)::GetOverlappedResult(server, &write, &written, TRUE);
    ::CloseHandle(write.hEvent);
    ::CloseHandle(server);
    FileClose(file);
}

TEST_F(WindowsFile, OnlyExistingFilesOpen) {
    ASSERT_TRUE(::CreateDirectoryA(Path("sub").c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(Path("sub\\x"), "x"));
    File file;
    for (const std::string& name : {Path("missing"), Path("sub"), Path("sub\\"), dir, Path("bad|name"), Path("a*"),
                                    std::string(), Path("sub\\x\\y")}) {
        EXPECT_FALSE(FileOpen(file, name)) << name;
        EXPECT_EQ(file.handle, -1);
    }
    EXPECT_TRUE(FileOpen(file, Path("sub\\x")));
    FileClose(file);
    EXPECT_EQ(file.handle, -1);
    // Nothing was created.
    EXPECT_EQ(::GetFileAttributesA(Path("missing").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(WindowsFile, NameEndsAtItsFirstNul) {
    ASSERT_TRUE(WriteWholeFile(Path("n"), "n"));
    std::string name = Path("n");
    name += '\0';
    name += "junk";
    File file;
    ASSERT_TRUE(FileOpen(file, name));
    FileClose(file);
}

TEST_F(WindowsFile, CloseClearsTheBuffer) {
    ASSERT_TRUE(WriteWholeFile(Path("secret"), std::string(3000, 'S')));
    File file;
    ASSERT_TRUE(FileOpen(file, Path("secret")));
    const auto piece = FileRead(file, 1024);
    ASSERT_EQ(piece.size(), 1024u);
    FileClose(file);
    for (std::size_t i = 0; i < 3000; ++i) ASSERT_EQ(piece.data()[i], std::byte{0}) << i;
}

// Every byte that came before a failed read is handed on first; the failure
// is the stop, with its code, when the digester reaches it.
TEST(WindowsFilePipe, BytesBeforeTheFailureThenTheStop) {
    std::string pipe = "\\\\.\\pipe\\sumwise-platform-";
    pipe += std::to_string(::GetCurrentProcessId());
    for (const bool cut : {false, true}) {
        const HANDLE server = ::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                                 1 << 16, 1 << 16, 0, nullptr);
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
        std::string line = Cat("\"", Self());
        line += "\" --child=read-pipe:";
        line += pipe;
        ExactChild child = StartExact(Self(), line, Sink::Pipe);
        ASSERT_TRUE(::ConnectNamedPipe(server, nullptr) || ::GetLastError() == ERROR_PIPE_CONNECTED);
        const std::string data(5000, 'd');
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(server, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
        ::FlushFileBuffers(server);
        if (cut) ::DisconnectNamedPipe(server);
        ::CloseHandle(server);
        const ExactRun r = FinishExact(child, 30000);
        if (cut) {
            EXPECT_EQ(r.out, Cat(std::string(5000, '.'),
                                 "#RTS: unhandled exception #4: IOException.hardDeviceError 000000E9H\r\n\r\n"));
            EXPECT_EQ(r.status, 9u);
        } else {
            EXPECT_EQ(r.out, Cat(std::string(5000, '.'), "end"));
            EXPECT_EQ(r.status, 0u);
        }
    }
}

// ---- the clock -----------------------------------------------------------

std::uint32_t FromSystemTime(const SYSTEMTIME& t) {
    return ((t.wHour * 3600u + t.wMinute * 60u + t.wSecond) * 100u + t.wMilliseconds / 10u) * 10u;
}

TEST(WindowsClock, LocalTimeOfDayInStepsOfTen) {
    for (int i = 0; i < 3; ++i) {
        SYSTEMTIME before, after;
        ::GetLocalTime(&before);
        const std::uint32_t reading = MillisecondsSinceMidnight();
        ::GetLocalTime(&after);
        EXPECT_EQ(reading % 10, 0u);
        EXPECT_LE(reading, 86'399'990u);
        if (FromSystemTime(before) <= FromSystemTime(after)) {
            EXPECT_GE(reading, FromSystemTime(before));
            EXPECT_LE(reading, FromSystemTime(after));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::string_view Child = "--child=";
    if (argc == 2 && std::string_view(argv[1]).starts_with(Child)) {
        return RunChild(std::string_view(argv[1]).substr(Child.size()));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
