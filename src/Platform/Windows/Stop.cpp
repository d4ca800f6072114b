// The run-time stop and the console control handler. The handler runs on a
// thread of its own, so the stop and every change of the held output are
// serialised by one lock, which the stop takes and never gives back: the
// stop line never lands inside a half-written text, and nothing is written
// after it. A second lock orders the handler's cancels of a blocked write
// against the start of the stop, so the stop's own write is never cancelled.
// The stop ends the process with TerminateProcess, not ExitProcess:
// no DLL detach and no C runtime exit code runs, since the other threads
// (the main thread, when the handler stops) may be ended holding a lock
// that such code waits for (the process heap's, say).
#include "Stop.h"

#include <windows.h>

#include <atomic>

#include "HeldOutput.h"
#include "StopText.h"
#include "Windows/ConsoleControl.h"

namespace {

CRITICAL_SECTION outputLock;  // output changes (StopDefer) and the stop
CRITICAL_SECTION cancelLock;  // the handler's cancels against the stop's start
const bool locksReady = [] {
    ::InitializeCriticalSection(&outputLock);
    ::InitializeCriticalSection(&cancelLock);
    return true;
}();

bool ready = false;
HANDLE mainThread = nullptr;       // the thread that readied the stop: the one that writes
std::atomic<int> breakPending{0};  // set by the handler's thread, read by the main thread
bool stopping = false;             // under cancelLock
int deferDepth = 0;                // under outputLock

// Best effort: the program is ending and has nowhere else to report.
void WriteAll(const char* bytes, std::size_t size) {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    while (size > 0) {
        DWORD written = 0;
        if (!::WriteFile(out, bytes, static_cast<DWORD>(size), &written, nullptr) || written == 0) return;
        bytes += written;
        size -= written;
    }
}

}  // namespace

BOOL WINAPI StopConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // The stop is under way and its line may wait on an output that never
    // drains (a console held by a selection, a reader that never reads): a
    // further break ends the run at once.
    ::EnterCriticalSection(&cancelLock);
    const bool late = stopping;
    ::LeaveCriticalSection(&cancelLock);
    if (late) ::TerminateProcess(::GetCurrentProcess(), StopExitStatus);
    breakPending.store(1);
    // The main thread finishes the change it is making and stops at its end
    // (the outermost StopResume); a write of its that waits on a full pipe is cancelled, so
    // that it fails and stops too. Once the main thread has taken the lock in
    // the stop, it is left alone to write the stop line.
    while (!::TryEnterCriticalSection(&outputLock)) {
        ::EnterCriticalSection(&cancelLock);
        if (!stopping && mainThread != nullptr) ::CancelSynchronousIo(mainThread);
        ::LeaveCriticalSection(&cancelLock);
        ::Sleep(1);
    }
    RunTimeStop(StopNumber::UserBreak);
}

void StopInit() {
    if (ready) return;
    ready = true;
    (void)locksReady;
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &mainThread, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    ::SetConsoleCtrlHandler(StopConsoleControl, TRUE);
}

namespace {

// Writes the line of stop `number` and the held output, and ends the process.
[[noreturn]] void Stop(StopNumber number, std::uint32_t error) {
    ::EnterCriticalSection(&cancelLock);
    stopping = true;
    ::LeaveCriticalSection(&cancelLock);
    ::EnterCriticalSection(&outputLock);  // never left

    char line[StopLineCapacity];
    WriteAll(line, FormatStopLine(line, number, error));
    const std::span<const char> held = HeldOutputRest();
    WriteAll(held.data(), held.size());
    ::TerminateProcess(::GetCurrentProcess(), StopExitStatus);
    for (;;) ::Sleep(INFINITE);  // the process is ending; this thread never goes on
}

}  // namespace

void RunTimeStop(StopNumber number) { Stop(number, 0); }

void RunTimeStopIO(int error) {
    // A write or read cancelled by the break handler, or failing at the same
    // time, reports the break.
    StopPoll();
    Stop(StopNumber::HardDeviceError, static_cast<std::uint32_t>(error));
}

// A break that came while the lock was held is taken when the outermost
// change ends, with the lock still held.
void StopDefer() {
    ::EnterCriticalSection(&outputLock);
    if (deferDepth++ == 0) StopPoll();
}

void StopResume() {
    if (--deferDepth == 0) StopPoll();
    ::LeaveCriticalSection(&outputLock);
}

void StopPoll() {
    if (breakPending.load() != 0) RunTimeStop(StopNumber::UserBreak);
}
