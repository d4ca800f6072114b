// File input through one static 256 KiB read-ahead buffer. The handle lives
// in File::fd as its 32-bit value (HandleToLong): kernel handles fit in 32
// bits on 64-bit Windows, which is what that pair of macros is for.
#include "File.h"

#include <windows.h>

#include <algorithm>

#include "Stop.h"

namespace {

constexpr std::size_t ReadAhead = 256 * 1024;
constexpr std::size_t NameCapacity = 1024;

bool ready = false;
std::byte ahead[ReadAhead];
std::size_t aheadStart = 0;  // ahead[aheadStart, aheadEnd) is not yet delivered
std::size_t aheadEnd = 0;
std::size_t aheadUsed = 0;  // how much of `ahead` has held file data since the open
bool atEnd = false;

}  // namespace

void FileInit() {
    if (ready) return;
    ready = true;
}

bool FileOpen(File& file, std::span<const char> name) {
    file.fd = -1;
    char path[NameCapacity];
    std::size_t size = 0;
    while (size < name.size() && name[size] != '\0') {
        if (size + 1 == sizeof path) return false;  // the system would refuse it too
        path[size] = name[size];
        ++size;
    }
    path[size] = '\0';
    if (size == 0) return false;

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

    file.fd = HandleToLong(handle);
    aheadStart = 0;
    aheadEnd = 0;
    atEnd = false;
    return true;
}

std::span<const std::byte> FileRead(File& file, std::size_t limit) {
    if (limit == 0) return {};
    if (aheadStart == aheadEnd) {
        if (atEnd) return {};
        DWORD count = 0;
        if (!::ReadFile(LongToHandle(file.fd), ahead, static_cast<DWORD>(sizeof ahead), &count, nullptr)) {
            const DWORD error = ::GetLastError();
            // A pipe whose writer has closed it has simply ended.
            if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) RunTimeStopIO(static_cast<int>(error));
            count = 0;
        }
        if (count == 0) {
            atEnd = true;
            return {};
        }
        aheadStart = 0;
        aheadEnd = count;
        if (aheadEnd > aheadUsed) aheadUsed = aheadEnd;
    }
    const std::size_t count = std::min(aheadEnd - aheadStart, limit);
    const std::span<const std::byte> view(ahead + aheadStart, count);
    aheadStart += count;
    return view;
}

void FileClose(File& file) {
    if (file.fd != -1) ::CloseHandle(LongToHandle(file.fd));
    file.fd = -1;
    // The file's bytes do not stay behind in memory.
    ::SecureZeroMemory(ahead, aheadUsed);
    aheadUsed = 0;
    aheadStart = 0;
    aheadEnd = 0;
    atEnd = false;
}
