// File input read ahead by a thread of its own into two static 256 KiB
// buffers: while the digester works through one, the reader fills the other.
// The reader stops at the end of the data or at a failed read; the failure
// is kept and reported (stop 4) only when the digester reaches it, after
// every byte before it has been handed on.
//
// The handle lives in File::fd as its 32-bit value (HandleToLong): kernel
// handles fit in 32 bits on 64-bit Windows, which is what that pair of
// macros is for.
#include "File.h"

#include <windows.h>

#include <algorithm>

#include "FileName.h"
#include "Stop.h"

namespace {

constexpr std::size_t ReadAhead = 256 * 1024;
constexpr std::size_t NameCapacity = 1024;

// One buffer and what the last read into it gave.
struct Slot {
    std::byte bytes[ReadAhead];
    DWORD count = 0;  // bytes read; 0 with error 0: the end of the data
    DWORD error = 0;  // GetLastError of a failed read
    bool full = false;  // filled by the reader, not yet given back by the digester
    std::size_t used = 0;  // how much of `bytes` has held file data since the open
};

bool ready = false;
Slot slots[2];
SRWLOCK lock = SRWLOCK_INIT;  // guards `full`, `count`, `error` and `stopReader`
CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
bool stopReader = false;
HANDLE reader = nullptr;  // the reader thread, while a file is open
HANDLE source = nullptr;  // the open file

// The digester's place: slots[current], bytes [start, end) not yet handed on.
std::size_t current = 0;
std::size_t start = 0;
std::size_t end = 0;
bool taken = false;  // slots[current] is the digester's
bool atEnd = false;

DWORD WINAPI ReadAheadThread(void*) {
    for (std::size_t next = 0;; next ^= 1) {
        Slot& slot = slots[next];
        ::AcquireSRWLockExclusive(&lock);
        while (slot.full && !stopReader) ::SleepConditionVariableSRW(&changed, &lock, INFINITE, 0);
        const bool stop = stopReader;
        ::ReleaseSRWLockExclusive(&lock);
        if (stop) return 0;

        DWORD count = 0;
        DWORD error = 0;
        if (!::ReadFile(source, slot.bytes, static_cast<DWORD>(ReadAhead), &count, nullptr)) {
            error = ::GetLastError();
            // A pipe whose writer has closed it has simply ended.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) error = 0;
            count = 0;
        }
        slot.used = std::max<std::size_t>(slot.used, count);

        ::AcquireSRWLockExclusive(&lock);
        slot.count = count;
        slot.error = error;
        slot.full = true;
        ::ReleaseSRWLockExclusive(&lock);
        ::WakeAllConditionVariable(&changed);
        if (count == 0) return 0;  // the end, or a failure: nothing follows
    }
}

void Reset() {
    for (Slot& slot : slots) {
        slot.full = false;
        slot.count = 0;
        slot.error = 0;
    }
    stopReader = false;
    current = 0;
    start = 0;
    end = 0;
    taken = false;
    atEnd = false;
}

}  // namespace

void FileInit() {
    if (ready) return;
    ready = true;
}

bool FileOpen(File& file, std::span<const char> name) {
    file.fd = -1;
    char path[NameCapacity];
    if (!CopyFileName(name, path)) return false;

    // Others may go on reading, writing, renaming or deleting the file.
    const HANDLE handle = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                        nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // Windows refuses a directory without FILE_FLAG_BACKUP_SEMANTICS; make sure.
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileType(handle) == FILE_TYPE_DISK &&
        (!::GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
        ::CloseHandle(handle);
        return false;
    }

    Reset();
    source = handle;
    reader = ::CreateThread(nullptr, 0, ReadAheadThread, nullptr, 0, nullptr);
    if (reader == nullptr) RunTimeStopIO(static_cast<int>(::GetLastError()));
    file.fd = HandleToLong(handle);
    return true;
}

std::span<const std::byte> FileRead(File&, std::size_t limit) {
    if (limit == 0 || (start == end && atEnd)) return {};
    if (start == end) {
        ::AcquireSRWLockExclusive(&lock);
        if (taken) {  // give the used buffer back to the reader
            slots[current].full = false;
            current ^= 1;
            ::WakeAllConditionVariable(&changed);
        }
        while (!slots[current].full) ::SleepConditionVariableSRW(&changed, &lock, INFINITE, 0);
        const Slot& slot = slots[current];
        taken = true;
        start = 0;
        end = slot.count;
        const DWORD error = slot.error;
        ::ReleaseSRWLockExclusive(&lock);
        if (error != 0) RunTimeStopIO(static_cast<int>(error));
        if (end == 0) {
            atEnd = true;
            return {};
        }
    }
    const std::size_t count = std::min(end - start, limit);
    const std::span<const std::byte> view(slots[current].bytes + start, count);
    start += count;
    return view;
}

void FileClose(File& file) {
    if (reader != nullptr) {
        ::AcquireSRWLockExclusive(&lock);
        stopReader = true;
        ::ReleaseSRWLockExclusive(&lock);
        ::WakeAllConditionVariable(&changed);
        // A read that waits on a pipe is cut short; a finished one returns soon.
        while (::WaitForSingleObject(reader, 10) == WAIT_TIMEOUT) ::CancelSynchronousIo(reader);
        ::CloseHandle(reader);
        reader = nullptr;
    }
    if (file.fd != -1) ::CloseHandle(LongToHandle(file.fd));
    file.fd = -1;
    source = nullptr;
    // The file's bytes do not stay behind in memory.
    for (Slot& slot : slots) {
        ::SecureZeroMemory(slot.bytes, slot.used);
        slot.used = 0;
    }
    Reset();
}
