// The file layer's Windows part: CreateFileA, ReadFile, CloseHandle and a
// thread of CreateThread.
#include "FileSystem.h"

#include <windows.h>

#include "FileName.h"

namespace {

constexpr std::size_t NameCapacity = 1024;

// The waits, shared by every one (FileSystem.h). Not std::atomic's wait:
// without a futex, GCC 12's libstdc++ can lose a wake-up there, and
// WaitOnAddress needs Windows 8.
SRWLOCK waitLock = SRWLOCK_INIT;
CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;

DWORD WINAPI RunReader(void* argument) {
    const FileSystemThread& thread = *static_cast<const FileSystemThread*>(argument);
    thread.run(thread.argument);
    return 0;
}

}  // namespace

bool FileSystemOpen(std::span<const char> name, std::intptr_t& handle, bool& regularFile) {
    char path[NameCapacity];
    if (!CopyFileName(name, path)) return false;

    // Others may go on reading, writing, renaming or deleting the file.
    const HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                                      nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Windows refuses a directory without FILE_FLAG_BACKUP_SEMANTICS; make sure.
    regularFile = ::GetFileType(file) == FILE_TYPE_DISK;
    BY_HANDLE_FILE_INFORMATION info;
    if (regularFile &&
        (!::GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
        ::CloseHandle(file);
        return false;
    }
    handle = reinterpret_cast<std::intptr_t>(file);
    return true;
}

FileSystemCount FileSystemRead(std::intptr_t handle, std::span<std::byte> into) {
    DWORD count = 0;
    if (::ReadFile(reinterpret_cast<HANDLE>(handle), into.data(), static_cast<DWORD>(into.size()), &count, nullptr)) {
        return {count, 0};
    }
    const DWORD error = ::GetLastError();
    // A pipe whose writer has closed it has simply ended.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {0, 0};
    return {0, static_cast<int>(error)};
}

void FileSystemClose(std::intptr_t handle) { ::CloseHandle(reinterpret_cast<HANDLE>(handle)); }

bool FileSystemStartThread(FileSystemThread& thread) {
    const HANDLE reader = ::CreateThread(nullptr, 0, RunReader, &thread, 0, nullptr);
    thread.handle = reinterpret_cast<std::uintptr_t>(reader);
    return reader != nullptr;
}

void FileSystemJoinThread(FileSystemThread& thread) {
    const HANDLE reader = reinterpret_cast<HANDLE>(thread.handle);
    ::WaitForSingleObject(reader, INFINITE);
    ::CloseHandle(reader);
    thread.handle = 0;
}

void FileSystemWait(const std::atomic<std::uint32_t>& value, std::uint32_t old) {
    ::AcquireSRWLockExclusive(&waitLock);
    while (value.load(std::memory_order_acquire) == old) ::SleepConditionVariableSRW(&changed, &waitLock, INFINITE, 0);
    ::ReleaseSRWLockExclusive(&waitLock);
}

// Taking the lock first: a waiter that saw the old value is asleep by then.
void FileSystemWake(std::atomic<std::uint32_t>&) {
    ::AcquireSRWLockExclusive(&waitLock);
    ::ReleaseSRWLockExclusive(&waitLock);
    ::WakeAllConditionVariable(&changed);
}
