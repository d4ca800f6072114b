// File input through two static 256 KiB buffers, read ahead by a thread of
// its own once a file proves large.
//
// The caller's thread makes the first reads itself, into buffer 0; a file
// that fits its first read never starts a thread. Once a read of a disk file
// fills a whole buffer, a reader thread reads on into the other buffer while
// the digester works through this one, and from then on they take turns.
// Pipes, character devices and NUL are always read by the caller: their
// reads may wait on another process without end, and a close must never wait
// for one. The reader stops at the end of the data or at a failed read; the
// failure is kept and reported (stop 4) only when the digester reaches it,
// after every byte before it has been handed on.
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
// Guards `full` and `stopReader`. A slot's other fields belong to the reader
// while it is not full, to the digester while it is.
SRWLOCK lock = SRWLOCK_INIT;
CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
bool stopReader = false;
HANDLE reader = nullptr;  // the reader thread, once the open file has proved large
bool readerFailed = false;  // no thread could be had for the open file: not asked for again
HANDLE source = nullptr;  // the open file
bool disk = false;        // it is a disk file: one whose reads always finish

// The digester's place: slots[current], bytes [start, end) not yet handed on.
std::size_t current = 0;
std::size_t start = 0;
std::size_t end = 0;
bool atEnd = false;

// One ReadFile into `slot`, setting its count and error.
void ReadInto(Slot& slot) {
    DWORD count = 0;
    DWORD error = 0;
    if (!::ReadFile(source, slot.bytes, static_cast<DWORD>(ReadAhead), &count, nullptr)) {
        error = ::GetLastError();
        // A pipe whose writer has closed it has simply ended.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) error = 0;
        count = 0;
    }
    slot.count = count;
    slot.error = error;
    slot.used = std::max<std::size_t>(slot.used, count);
}

// Starts at slot 1: slot 0 holds the read that proved the file large.
DWORD WINAPI ReadAheadThread(void*) {
    for (std::size_t next = 1;; next ^= 1) {
        Slot& slot = slots[next];
        ::AcquireSRWLockExclusive(&lock);
        while (slot.full && !stopReader) ::SleepConditionVariableSRW(&changed, &lock, INFINITE, 0);
        const bool stop = stopReader;
        ::ReleaseSRWLockExclusive(&lock);
        if (stop) return 0;

        ReadInto(slot);
        const bool last = slot.count == 0;  // the end, or a failure: nothing follows

        ::AcquireSRWLockExclusive(&lock);
        slot.full = true;
        ::ReleaseSRWLockExclusive(&lock);
        ::WakeAllConditionVariable(&changed);
        if (last) return 0;
    }
}

// The next buffer read on the caller's thread, into slot 0. A whole buffer
// of a disk file starts the reader on the rest while the digester works
// through this one; without a thread the caller goes on reading itself.
const Slot& ReadHere() {
    Slot& slot = slots[0];
    ReadInto(slot);
    if (disk && !readerFailed && slot.count == ReadAhead) {
        slot.full = true;  // the digester's, before the reader can look at it
        reader = ::CreateThread(nullptr, 0, ReadAheadThread, nullptr, 0, nullptr);
        readerFailed = reader == nullptr;
    }
    return slot;
}

// The next buffer from the reader, once it has filled it.
const Slot& NextFromReader() {
    ::AcquireSRWLockExclusive(&lock);
    slots[current].full = false;  // give the used buffer back to the reader
    current ^= 1;
    ::WakeAllConditionVariable(&changed);
    while (!slots[current].full) ::SleepConditionVariableSRW(&changed, &lock, INFINITE, 0);
    ::ReleaseSRWLockExclusive(&lock);
    return slots[current];
}

// Waits for the reader's read under way, if any, and ends the thread. Only a
// disk file has one, so the read finishes.
void StopReader() {
    if (reader == nullptr) return;
    ::AcquireSRWLockExclusive(&lock);
    stopReader = true;
    ::ReleaseSRWLockExclusive(&lock);
    ::WakeAllConditionVariable(&changed);
    ::WaitForSingleObject(reader, INFINITE);
    ::CloseHandle(reader);
    reader = nullptr;
}

void Reset() {
    for (Slot& slot : slots) {
        slot.full = false;
        slot.count = 0;
        slot.error = 0;
    }
    stopReader = false;
    readerFailed = false;
    current = 0;
    start = 0;
    end = 0;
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
    disk = ::GetFileType(handle) == FILE_TYPE_DISK;
    file.fd = HandleToLong(handle);
    return true;
}

std::span<const std::byte> FileRead(File&, std::size_t limit) {
    if (limit == 0 || (start == end && atEnd)) return {};
    if (start == end) {
        const Slot& slot = reader == nullptr ? ReadHere() : NextFromReader();
        start = 0;
        end = slot.count;
        if (slot.error != 0) {
            StopReader();  // it has met the failure already; no thread outlives the stop
            RunTimeStopIO(static_cast<int>(slot.error));
        }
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
    StopReader();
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
