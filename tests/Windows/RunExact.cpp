/*
 * Runs a child process on an unaltered command line with its standard handles redirected, and
 * gathers what it wrote. StartExact opens the handles, starts the process and closes the parent's
 * copies of those it does not need; the ExactChild it returns owns the rest. FinishExact must
 * follow, since it waits, collects the output and closes those handles. Standard error goes
 * through a temporary file that is read after the end, while a pipe is drained during the run. The
 * remaining functions make names, directories and files for such runs.
 */
#include "RunExact.h"

#include <vector>

namespace {

SECURITY_ATTRIBUTES Inheritable() { return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

// The process id keeps names of concurrent processes apart and the counter those within one
// process, as in "sumwise-out-1234-1" then "sumwise-dir-1234-2". GetTempPathA's result already
// ends in a backslash, so none is added.
std::string TempName(const char* kind) {
    static unsigned counter = 0;
    char dir[MAX_PATH + 1];
    const DWORD size = ::GetTempPathA(sizeof dir, dir);
    return std::string(dir, size) + "sumwise-" + kind + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(++counter);
}

// A read-write temporary file that the child inherits and that goes when
// the last handle is closed.
HANDLE TempFile() {
    SECURITY_ATTRIBUTES sa = Inheritable();
    return ::CreateFileA(TempName("out").c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// A read of zero bytes (end of file) and a failed read (a pipe with no writer left) both count as
// the end.
std::string ReadToEnd(HANDLE handle) {
    std::string bytes;
    char buffer[65536];
    DWORD count = 0;
    while (::ReadFile(handle, buffer, sizeof buffer, &count, nullptr) && count > 0) bytes.append(buffer, count);
    return bytes;
}

// What the pipe holds now, without waiting.
std::string ReadAvailable(HANDLE pipe) {
    std::string bytes;
    char buffer[65536];
    DWORD available = 0;
    DWORD count = 0;
    // Asking for no more than the peek reported keeps ReadFile from blocking. With 70000 bytes
    // waiting, the turns read 65536 and then 4464.
    while (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
           ::ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &count, nullptr) &&
           count > 0) {
        bytes.append(buffer, count);
    }
    return bytes;
}

std::string ReadFromStart(HANDLE file) {
    LARGE_INTEGER zero{};
    ::SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);
    return ReadToEnd(file);
}

}  // namespace

ExactChild StartExact(const std::string& application, std::string_view commandLine, Sink sink,
                      const std::string& cwd, DWORD flags) {
    ExactChild child;
    child.sink = sink;
    SECURITY_ATTRIBUTES sa = Inheritable();
    const HANDLE in = ::CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0,
                                    nullptr);
    child.err = TempFile();
    HANDLE out = nullptr;  // the child's end
    switch (sink) {
    // Both ends are created inheritable through `sa`, so the reading end is taken out of
    // inheritance again and the child does not hold a reader of its own pipe.
    case Sink::Pipe:
    case Sink::ReaderGone:
        ::CreatePipe(&child.out, &out, &sa, 0);
        ::SetHandleInformation(child.out, HANDLE_FLAG_INHERIT, 0);
        if (sink == Sink::ReaderGone) {
            ::CloseHandle(child.out);
            child.out = nullptr;
        }
        break;
    // Parent and child share one file object here, and so one file position, which is why the file
    // is rewound before it is read.
    case Sink::DiskFile: out = child.out = TempFile(); break;
    case Sink::Nul:
        out = ::CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
        break;
    case Sink::Missing: out = nullptr; break;
    case Sink::Invalid: out = INVALID_HANDLE_VALUE; break;
    }

    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = child.err;
    PROCESS_INFORMATION pi{};
    // CreateProcessA wants a writable, NUL-terminated buffer, and a string_view promises neither.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    if (::CreateProcessA(application.empty() ? nullptr : application.c_str(), line.data(), nullptr, nullptr, TRUE,
                         flags, nullptr, cwd.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
        ::CloseHandle(pi.hThread);
        child.process = pi.hProcess;
        child.id = pi.dwProcessId;
    } else {
        // The error code is fetched before the CloseHandle calls below, which could replace it.
        child.failure = "CreateProcessA failed: " + std::to_string(::GetLastError());
    }
    ::CloseHandle(in);
    // While the parent keeps a writing end open, the final ReadToEnd on the pipe would never see
    // its end. For DiskFile `out` is also `child.out`, which FinishExact still needs.
    if (sink == Sink::Pipe || sink == Sink::ReaderGone || sink == Sink::Nul) ::CloseHandle(out);
    return child;
}

ExactRun FinishExact(ExactChild& child, DWORD timeoutMs) {
    ExactRun run;
    // A child that did not start reports its failure text as `err`, and `status` keeps its default
    // 0xFFFFFFFF.
    if (child.process == nullptr) {
        run.err = child.failure;
    } else {
        // A pipe is read while the child runs, so that it never waits on a
        // full pipe, and then to its end.
        const ULONGLONG start = ::GetTickCount64();
        // A pipe is polled every 5 ms, other sinks wait up to the whole timeout at once. After a
        // forced end the process handle is signalled, so the next test leaves the loop.
        while (::WaitForSingleObject(child.process, child.sink == Sink::Pipe ? 5 : timeoutMs) != WAIT_OBJECT_0) {
            if (child.sink == Sink::Pipe) run.out += ReadAvailable(child.out);
            if (::GetTickCount64() - start >= timeoutMs) {
                run.timedOut = true;
                ::TerminateProcess(child.process, 0xDEAD);
                ::WaitForSingleObject(child.process, INFINITE);
            }
        }
        // Picks up what was written between the last poll and the end of the process.
        if (child.sink == Sink::Pipe) run.out += ReadToEnd(child.out);
        ::GetExitCodeProcess(child.process, &run.status);
        ::CloseHandle(child.process);
        if (child.sink == Sink::DiskFile) run.out = ReadFromStart(child.out);
        run.err = ReadFromStart(child.err);
    }
    if (child.out != nullptr) ::CloseHandle(child.out);
    ::CloseHandle(child.err);
    // Leaves the caller's object without the handles just closed.
    child = ExactChild{};
    return run;
}

ExactRun RunExact(const std::string& application, std::string_view commandLine, Sink sink, const std::string& cwd,
                  DWORD timeoutMs) {
    ExactChild child = StartExact(application, commandLine, sink, cwd);
    return FinishExact(child, timeoutMs);
}

// Under wine drive Z: maps the POSIX root, so "/tmp/a" becomes "Z:\tmp\a"; a relative "a/b"
// becomes "a\b".
std::string WindowsPath(std::string_view path) {
    std::string windows = path.starts_with('/') ? "Z:" : "";
    for (const char ch : path) windows += ch == '/' ? '\\' : ch;
    return windows;
}

std::string MakeScratchDir() {
    const std::string dir = TempName("dir");
    ::CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA entry;
    const HANDLE find = ::FindFirstFileA((path + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            // Following these two entries would recurse into the same directory or climb to its
            // parent.
            if (name == "." || name == "..") continue;
            const std::string child = path + "\\" + name;
            // A directory must be emptied before it can be removed, hence the recursion. A file's
            // attributes are reset first because DeleteFileA refuses a read-only file.
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                ::SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileA(child.c_str());
            }
        } while (::FindNextFileA(find, &entry));
        ::FindClose(find);
    }
    ::RemoveDirectoryA(path.c_str());
}

bool WriteWholeFile(const std::string& path, std::string_view contents) {
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = contents.empty() ||
                    ::WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
    ::CloseHandle(file);
    // A short write counts as failure; for empty contents both sizes are 0.
    return ok && written == contents.size();
}
