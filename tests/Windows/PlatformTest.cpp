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
#include "Watchdog.h"
#include "Windows/ConsoleControl.h"

namespace {

using namespace std::string_view_literals;

// This program's import slots of ReadFile, WriteFile and CreateThread, which
// the platform layer linked into it calls through.
#if defined(_WIN64)
extern "C" decltype(&::ReadFile) importedReadFile __asm__("__imp_ReadFile");
extern "C" decltype(&::WriteFile) importedWriteFile __asm__("__imp_WriteFile");
extern "C" decltype(&::CreateThread) importedCreateThread __asm__("__imp_CreateThread");
#else
extern "C" decltype(&::ReadFile) importedReadFile __asm__("__imp__ReadFile@20");
extern "C" decltype(&::WriteFile) importedWriteFile __asm__("__imp__WriteFile@20");
extern "C" decltype(&::CreateThread) importedCreateThread __asm__("__imp__CreateThread@24");
#endif

template <typename Function>
Function Swap(Function& slot, Function replacement) {
    DWORD was = 0;
    ::VirtualProtect(&slot, sizeof slot, PAGE_READWRITE, &was);
    const Function before = slot;
    slot = replacement;
    ::VirtualProtect(&slot, sizeof slot, was, &was);
    return before;
}

// The driver's part, for the children and the reads here: a failure that the
// file or output layer reports is stop 4.
void StopIfFailed(IoStatus status) {
    if (status.failed) RunTimeStopIO(status.error);
}
void WriteString(std::string_view text) { StopIfFailed(StdOutWrite(text)); }
void WriteLn() { StopIfFailed(StdOutWriteLn()); }
void Flush() { StopIfFailed(StdOutFlush()); }
std::span<const std::byte> Read(File& file, std::size_t limit) {
    const FilePiece piece = FileRead(file, limit);
    StopIfFailed(piece.status);
    return piece.bytes;
}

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

// The break comes during the last change of the output, after which the
// program would end with status 0: the outermost StopResume stops it.
void ChildBreakDuringLastOutput() {
    StopDefer();
    WriteString("last");
    PressFromAnotherThread();
    ::Sleep(500);  // the handler has recorded the break and waits for the lock
    StopResume();
    ::ExitProcess(0);  // a break that StopResume misses ends here, unless the handler is quicker
}

// The break comes while the main thread's write waits on a full pipe that
// nobody reads: the handler cancels that write, and the run stops with what
// was written before it. The parent, told through the event named `pressed`,
// reads the pipe only a while after the break.
constexpr std::size_t WaitingTextSize = 4 << 20;
HANDLE pressedEvent = nullptr;

DWORD WINAPI PressOnceTheWriteWaits(void*) {
    ::Sleep(500);  // the main thread has filled the pipe and waits in its write
    ::SetEvent(pressedEvent);
    StopConsoleControl(CTRL_C_EVENT);
    return 0;
}

void ChildBreakWhileWriteWaits(std::string_view pressed) {
    pressedEvent = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, std::string(pressed).c_str());
    if (pressedEvent == nullptr) ::ExitProcess(4);
    ::CloseHandle(::CreateThread(nullptr, 0, PressOnceTheWriteWaits, nullptr, 0, nullptr));
    WriteString(std::string(WaitingTextSize, 'w'));
    ::Sleep(INFINITE);  // the stop comes at the end of the write at the latest
}

// The first break cancels a write that waits on a full pipe that nobody
// reads, as above, and the stop's own line then waits there; a second break
// ends the run at once. The first handler call never returns: it has a
// thread of its own.
DWORD WINAPI PressFirst(void*) {
    StopConsoleControl(CTRL_C_EVENT);
    return 0;
}

DWORD WINAPI PressTwiceOnceTheWriteWaits(void*) {
    ::Sleep(500);  // the main thread has filled the pipe and waits in its write
    ::CloseHandle(::CreateThread(nullptr, 0, PressFirst, nullptr, 0, nullptr));
    ::Sleep(500);  // the write is cancelled; the stop's line waits
    ::SetEvent(pressedEvent);
    StopConsoleControl(CTRL_C_EVENT);
    return 0;
}

void ChildSecondBreakWhileTheStopLineWaits(std::string_view pressed) {
    pressedEvent = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, std::string(pressed).c_str());
    if (pressedEvent == nullptr) ::ExitProcess(4);
    ::CloseHandle(::CreateThread(nullptr, 0, PressTwiceOnceTheWriteWaits, nullptr, 0, nullptr));
    WriteString(std::string(WaitingTextSize, 'w'));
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
    Flush();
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
    RunTimeStop(StopNumber::InvalidLocation);
}

// Reads the named pipe `pipe` through the file layer, writing one dot for
// each byte as it comes, and "end" at its end.
void ChildReadPipe(std::string_view pipe) {
    File file;
    if (!FileOpen(file, pipe)) ::ExitProcess(4);
    static const std::string dots(1024, '.');
    for (auto piece = Read(file, 1024); !piece.empty(); piece = Read(file, 1024)) {
        WriteString(std::string_view(dots).substr(0, piece.size()));
    }
    FileClose(file);
    WriteString("end");
    ::ExitProcess(0);
}

// Writes to standard output as a socket or a nearly full disk may take
// them: at most `writeLimit` bytes a call; or the first write takes none
// (and reports success), as a pipe in no-wait mode may.
decltype(&::WriteFile) realWriteFile = nullptr;
DWORD writeLimit = 0;
bool nextWriteTakesNothing = false;

BOOL WINAPI LimitedWriteFile(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (file == ::GetStdHandle(STD_OUTPUT_HANDLE) && overlapped == nullptr) {
        if (nextWriteTakesNothing) {
            nextWriteTakesNothing = false;
            *written = 0;
            return TRUE;
        }
        if (writeLimit > 0 && size > writeLimit) size = writeLimit;
    }
    return realWriteFile(file, bytes, size, written, overlapped);
}

// Text written and then the end, status 0.
void ChildWriteText() {
    WriteString("text");
    Flush();
    ::ExitProcess(0);
}

// A failed read's stop with text held.
void ChildStopIO() {
    WriteString("held text");
    RunTimeStopIO(ERROR_CRC);
}

// The children by name. A name that ends in ':' is a prefix: the rest of the
// child's name is handed to it.
struct ChildMode {
    std::string_view name;
    void (*run)(std::string_view rest);
};

const ChildMode ChildModes[] = {
    {"write-text", [](std::string_view) { ChildWriteText(); }},
    {"stop-io", [](std::string_view) { ChildStopIO(); }},
    {"read-pipe:", ChildReadPipe},
    {"held-then-break", [](std::string_view) { ChildHeldThenBreak(); }},
    {"break-during-output", [](std::string_view) { ChildBreakDuringOutput(); }},
    {"break-during-last-output", [](std::string_view) { ChildBreakDuringLastOutput(); }},
    {"break-while-write-waits:", ChildBreakWhileWriteWaits},
    {"second-break:", ChildSecondBreakWhileTheStopLineWaits},
    {"other-event", [](std::string_view) { ChildOtherEvent(); }},
    {"break-while-busy", [](std::string_view) { ChildBreakWhileBusy(); }},
    {"break-while-heap-locked", [](std::string_view) { ChildBreakWhileHeapLocked(); }},
    {"stop-with-runtime-output", [](std::string_view) { ChildStopWithRuntimeOutput(); }},
    {"ctrl-break",
     [](std::string_view) {
         pressed = CTRL_BREAK_EVENT;
         ChildHeldThenBreak();
     }},
};

int RunChild(std::string_view name) {
    // "short:N:" and "zero:" ahead of a child's name change its writes.
    constexpr std::string_view Short = "short:", Zero = "zero:";
    if (name.starts_with(Short)) {
        realWriteFile = Swap(importedWriteFile, LimitedWriteFile);
        writeLimit = static_cast<DWORD>(name[Short.size()] - '0');
        name.remove_prefix(Short.size() + 2);  // the digit and its ':'
    } else if (name.starts_with(Zero)) {
        realWriteFile = Swap(importedWriteFile, LimitedWriteFile);
        nextWriteTakesNothing = true;
        name.remove_prefix(Zero.size());
    }
    StopInit();
    StdOutInit();
    for (const ChildMode& mode : ChildModes) {
        if (mode.name.ends_with(':') ? name.starts_with(mode.name) : name == mode.name) {
            mode.run(name.substr(mode.name.size()));
            break;
        }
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
        {"break-during-last-output", Sink::DiskFile, Cat(BreakLine, "last"), 9},
        {"break-during-last-output", Sink::Pipe, Cat("last", BreakLine), 9},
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

// A write that waits on a full pipe when the break comes is cancelled
// (CancelSynchronousIo): the run stops without waiting for a reader, so
// fewer than all of the text's bytes come out, around the stop line.
TEST(ConsoleBreak, CancelsAWriteThatWaitsOnAFullPipe) {
    const std::string pressed = "sumwise-pressed-" + std::to_string(::GetCurrentProcessId());
    const HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, pressed.c_str());
    ASSERT_NE(event, nullptr);
    ExactChild child = StartExact(Self(), Cat(Cat("\"", Self()), "\" --child=break-while-write-waits:") + pressed,
                                  Sink::Pipe);
    EXPECT_EQ(::WaitForSingleObject(event, 120000), WAIT_OBJECT_0) << "never pressed";
    ::Sleep(2000);  // the handler cancels the write at once; a slow machine gets time
    const ExactRun r = FinishExact(child, 120000);
    ::CloseHandle(event);
    // The text written, the stop line, then what the cancelled write left held.
    const std::size_t stop = r.out.find(BreakLine);
    ASSERT_NE(stop, std::string::npos) << r.out.size() << " bytes, no stop line";
    const std::string rest = r.out.substr(0, stop) + r.out.substr(stop + BreakLine.size());
    EXPECT_EQ(rest.find_first_not_of('w'), std::string::npos);
    EXPECT_LE(r.out.size() - stop - BreakLine.size(), 256u) << "more than the hold after the stop line";
    EXPECT_LT(rest.size(), WaitingTextSize) << "the write was never cancelled";
    EXPECT_EQ(r.status, 9u);
    EXPECT_FALSE(r.timedOut);
}

// A second break while the stop's line waits on a pipe that nobody reads
// ends the run at once with status 9: it does not wait for a reader.
TEST(ConsoleBreak, SecondBreakWhileTheStopLineWaitsEndsTheRun) {
    const std::string pressed = "sumwise-second-" + std::to_string(::GetCurrentProcessId());
    const HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, pressed.c_str());
    ASSERT_NE(event, nullptr);
    ExactChild child = StartExact(Self(), Cat(Cat("\"", Self()), "\" --child=second-break:") + pressed, Sink::Pipe);
    EXPECT_EQ(::WaitForSingleObject(event, 120000), WAIT_OBJECT_0) << "never pressed";
    // Nothing reads the pipe meanwhile.
    EXPECT_EQ(::WaitForSingleObject(child.process, 20000), WAIT_OBJECT_0) << "the second break did not end the run";
    const ExactRun r = FinishExact(child, 120000);
    ::CloseHandle(event);
    EXPECT_EQ(r.out.find_first_not_of('w'), std::string::npos) << "no stop line: it never got out";
    EXPECT_LT(r.out.size(), WaitingTextSize);
    EXPECT_EQ(r.status, 9u);
    EXPECT_FALSE(r.timedOut);
}

// Writes that take a few bytes at a time: the stop's line and the held text
// after it come out whole, as ordinary output does.
TEST(StopWrites, ShortWritesComeOutWhole) {
    struct Case {
        std::string_view child;
        Sink sink;
        std::string out;
    };
    const std::string stop4 = "#RTS: unhandled exception #4: IOException.hardDeviceError 00000017H\r\n\r\n";
    const Case cases[] = {
        {"held-then-break", Sink::DiskFile, Cat(BreakLine, "held text")},  // stop 21, then the held text
        {"held-then-break", Sink::Pipe, Cat("held text", BreakLine)},      // stop 21, nothing held
        {"stop-io", Sink::DiskFile, Cat(stop4, "held text")},
        {"stop-io", Sink::Pipe, Cat("held text", stop4)},
    };
    for (const char* limit : {"1", "3"}) {
        for (const Case& c : cases) {
            const ExactRun r = RunChildOf(Cat(Cat("short:", limit), ":") + std::string(c.child), c.sink);
            const std::string where = Cat(c.child, c.sink == Sink::Pipe ? " on a pipe, " : " on a disk file, ") + limit;
            EXPECT_EQ(r.out, c.out) << where;
            EXPECT_EQ(r.status, 9u) << where;
            EXPECT_FALSE(r.timedOut) << where;
        }
    }
}

// A write that takes no byte and reports no error can make no progress: it
// is stop 4 at once (ERROR_WRITE_FAULT), the text that was not taken after
// the stop line, rather than a retry that may spin for ever.
TEST(StopWrites, WriteThatTakesNothingIsStopFour) {
    const std::string stop = "#RTS: unhandled exception #4: IOException.hardDeviceError 0000001DH\r\n\r\n";
    for (const Sink sink : {Sink::Pipe, Sink::DiskFile}) {
        const ExactRun r = RunChildOf("zero:write-text", sink);
        EXPECT_EQ(r.out, Cat(stop, "text")) << (sink == Sink::Pipe ? "pipe" : "disk file");
        EXPECT_EQ(r.status, 9u);
        EXPECT_FALSE(r.timedOut);
    }
}

// ---- file input ----------------------------------------------------------

class WindowsFile : public ::testing::Test {
protected:
    void SetUp() override { dir = MakeScratchDir(); }
    void TearDown() override { RemoveTree(dir); }
    std::string Path(std::string_view name) const { return dir + "\\" + std::string(name); }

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
// The close ends the reader, also one that sleeps with the ring full.
TEST_F(WindowsFile, ReaderOnlyOnceAReadFillsTheBuffer) {
    const std::size_t threads = ThreadCount();
    ASSERT_GT(threads, 0u);
    struct Case {
        std::size_t size;
        std::size_t readers;
    };
    for (const Case& c : {Case{0, 0}, Case{3000, 0}, Case{FileBufferSize - 1, 0},
                          Case{2 * FileBufferCount * FileBufferSize + 7, 1}}) {
        ASSERT_TRUE(WriteWholeFile(Path("f"), Pattern(c.size)));
        File file;
        ASSERT_TRUE(FileOpen(file, Path("f")));
        (void)Read(file, 1);
        EXPECT_EQ(ThreadCount(), threads + c.readers) << c.size;
        if (c.readers > 0) ::Sleep(200);  // the reader fills the ring and sleeps, as a rule
        FileClose(file);
        EXPECT_EQ(ThreadCount(), threads) << c.size << " after the close";
    }
}

// ---- who reads -----------------------------------------------------------

// While a test watches: the reads of the watched handle, by the thread that
// made them, and the next thread started, held suspended if asked.
decltype(&::ReadFile) realReadFile = nullptr;
decltype(&::CreateThread) realCreateThread = nullptr;
HANDLE watched = INVALID_HANDLE_VALUE;
DWORD watcher = 0;  // the caller's thread
volatile LONG readsByCaller = 0;
volatile LONG readsByOthers = 0;
bool holdNextThread = false;
HANDLE heldThread = nullptr;
bool keepNextThread = false;  // a handle of the test's own to the next thread started
HANDLE keptThread = nullptr;

BOOL WINAPI WatchedReadFile(HANDLE file, LPVOID into, DWORD size, LPDWORD count, LPOVERLAPPED overlapped) {
    if (file == watched) ::InterlockedIncrement(::GetCurrentThreadId() == watcher ? &readsByCaller : &readsByOthers);
    return realReadFile(file, into, size, count, overlapped);
}

bool failThreads = false;  // every start fails, as when the system has no room for a thread
volatile LONG threadStarts = 0;

HANDLE WINAPI HoldingCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                  LPVOID argument, DWORD flags, LPDWORD id) {
    ::InterlockedIncrement(&threadStarts);
    if (failThreads) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const bool hold = holdNextThread;
    holdNextThread = false;
    const HANDLE thread = realCreateThread(security, stack, start, argument, hold ? flags | CREATE_SUSPENDED : flags, id);
    if (hold) heldThread = thread;
    if (keepNextThread && thread != nullptr) {
        keepNextThread = false;
        ::DuplicateHandle(::GetCurrentProcess(), thread, ::GetCurrentProcess(), &keptThread, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
    }
    return thread;
}

// Lets a held reader go if the caller has not finished within 60 s (it
// waits for the reader, which it must not): the test then fails, not hangs.
HANDLE finished = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
volatile LONG releasedByWatchdog = 0;

DWORD WINAPI Watchdog(void*) {
    if (::WaitForSingleObject(finished, 60000) == WAIT_TIMEOUT && heldThread != nullptr) {
        ::InterlockedExchange(&releasedByWatchdog, 1);
        ::ResumeThread(heldThread);
    }
    return 0;
}

struct WhoReadsCase {
    const char* name;
    std::size_t size;
    DWORD pace;       // ms the caller spends on each buffer, as a slow digest would
    bool holdReader;  // the reader thread is kept from running until the end
    bool readAhead;   // the reader thread makes nearly all of the reads; else it makes none
    bool noThread = false;  // no thread can be started
};

// A slow caller of a file of two rings: the reader fills the ring, sleeps
// until half of it is free, is woken and refills it, again and again, and so
// makes nearly all of the reads (a reader woken late, or never, leaves the
// second ring to the caller). A reader kept from running: the caller, caught
// up, reads every buffer itself. A file that fits one read: no reader. A
// reader that cannot be started is asked for once, not at every full buffer.
// Whoever reads, each read fills its buffer up to the end, and the one that
// gives 0 is the last.
TEST_F(WindowsFile, WhoReads) {
    constexpr std::size_t B = FileBufferSize;
    const WhoReadsCase cases[] = {
        {"slow caller", 2 * FileBufferCount * B + 1, 2, false, true},
        {"reader held", 16 * B + 1, 0, true, false},
        {"small file", 3000, 0, false, false},
        {"no thread", 16 * B + 1, 0, false, false, true},
    };
    realReadFile = Swap(importedReadFile, WatchedReadFile);
    realCreateThread = Swap(importedCreateThread, HoldingCreateThread);
    for (const WhoReadsCase& c : cases) {
        const std::string contents = Pattern(c.size);
        ASSERT_TRUE(WriteWholeFile(Path("f"), contents));
        ::ResetEvent(finished);
        heldThread = nullptr;
        const HANDLE watchdog = ::CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
        readsByCaller = 0;
        readsByOthers = 0;
        watcher = ::GetCurrentThreadId();
        File file;
        ASSERT_TRUE(FileOpen(file, Path("f")));
        watched = reinterpret_cast<HANDLE>(file.Handle());
        holdNextThread = c.holdReader;
        threadStarts = 0;
        failThreads = c.noThread;
        std::string bytes;
        for (auto piece = Read(file, B); !piece.empty(); piece = Read(file, B)) {
            bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
            if (c.pace > 0) ::Sleep(c.pace);
        }
        holdNextThread = false;
        failThreads = false;
        ::SetEvent(finished);
        ::WaitForSingleObject(watchdog, INFINITE);
        ::CloseHandle(watchdog);
        if (heldThread != nullptr && releasedByWatchdog == 0) ::ResumeThread(heldThread);
        FileClose(file);
        watched = INVALID_HANDLE_VALUE;
        EXPECT_TRUE(bytes == contents) << c.name;
        EXPECT_EQ(releasedByWatchdog, 0) << c.name << ": the caller waited for a reader kept from running";
        releasedByWatchdog = 0;
        EXPECT_GE(readsByCaller, 1) << c.name << ": the first read is the caller's";
        EXPECT_EQ(readsByCaller + readsByOthers, static_cast<LONG>(c.size / B + 2)) << c.name << ": reads past the end";
        EXPECT_EQ(threadStarts, c.size > B ? 1 : 0) << c.name;
        if (c.readAhead) {
            EXPECT_GT(readsByOthers, 2 * readsByCaller) << c.name << ": the caller made " << readsByCaller << " reads";
        } else {
            EXPECT_EQ(readsByOthers, 0) << c.name << ": the caller made " << readsByCaller << " reads";
        }
    }
    Swap(importedReadFile, realReadFile);
    Swap(importedCreateThread, realCreateThread);
}

// Time on a CPU of `thread`, in 100 ns units.
ULONGLONG CpuTime(HANDLE thread) {
    FILETIME created, ended, kernel, user;
    if (!::GetThreadTimes(thread, &created, &ended, &kernel, &user)) return 0;
    const auto value = [](FILETIME t) { return (ULONGLONG{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
    return value(kernel) + value(user);
}

// While the caller holds back, the reader fills the ring and then sleeps
// until the caller gives buffers back: it spends next to no time on a CPU,
// however long the caller takes.
TEST_F(WindowsFile, ReaderSleepsWhileTheRingIsFull) {
    const std::string contents = Pattern(2 * FileBufferCount * FileBufferSize + 5);  // twice the ring
    ASSERT_TRUE(WriteWholeFile(Path("f"), contents));
    realCreateThread = Swap(importedCreateThread, HoldingCreateThread);
    keptThread = nullptr;
    keepNextThread = true;
    File file;
    ASSERT_TRUE(FileOpen(file, Path("f")));
    std::string bytes;
    auto piece = Read(file, 1);
    keepNextThread = false;
    Swap(importedCreateThread, realCreateThread);
    ASSERT_NE(keptThread, nullptr) << "no reader thread";
    ::Sleep(200);  // the ring is full by now
    const ULONGLONG start = CpuTime(keptThread);
    ::Sleep(500);
    const ULONGLONG spent = CpuTime(keptThread) - start;
    EXPECT_LT(spent, 500'000u) << "the reader spent " << spent / 10'000 << " ms on a CPU in 500 ms";
    for (; !piece.empty(); piece = Read(file, 4096)) bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    EXPECT_TRUE(bytes == contents);
    FileClose(file);
    ::CloseHandle(keptThread);
    keptThread = nullptr;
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
        if (!::PeekNamedPipe(reinterpret_cast<HANDLE>(file.Handle()), nullptr, 0, nullptr, &available, nullptr)) break;
        if (available < FileBufferSize) ::Sleep(1);
    }
    ASSERT_GE(available, FileBufferSize);
    const auto piece = Read(file, FileBufferSize);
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
        EXPECT_EQ(file.Handle(), -1);
    }
    EXPECT_TRUE(FileOpen(file, Path("sub\\x")));
    FileClose(file);
    EXPECT_EQ(file.Handle(), -1);
    // Nothing was created.
    EXPECT_EQ(::GetFileAttributesA(Path("missing").c_str()), INVALID_FILE_ATTRIBUTES);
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
    WatchTests();
    return RUN_ALL_TESTS();
}
