// Standard output is the process's standard output handle, written with
// WriteFile: no C runtime, so no text-mode translation.
#include <windows.h>

#include "StdOutSystem.h"

namespace {

// A handle that is missing (null, as for a process started without one) or
// invalid fails every write, as a closed descriptor does elsewhere.
HANDLE Output() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

}  // namespace

bool StdOutSystemHolds() {
    const HANDLE out = Output();
    return out != nullptr && out != INVALID_HANDLE_VALUE && ::GetFileType(out) == FILE_TYPE_DISK;
}

StdOutSystemCount StdOutSystemWrite(std::span<const char> bytes) {
    const HANDLE out = Output();
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return {0, {true, ERROR_INVALID_HANDLE}};
    const DWORD size = bytes.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(out, bytes.data(), size, &written, nullptr)) {
        return {0, {true, static_cast<int>(::GetLastError())}};
    }
    // No progress on a non-empty write (a pipe in no-wait mode, for one): retrying
    // could spin for ever.
    if (written == 0) return {0, {true, ERROR_WRITE_FAULT}};
    return {written, {}};
}
