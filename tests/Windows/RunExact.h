// Starts a program with an exact command line (CreateProcessA: no shell and
// no C runtime re-quotes it on the way) and collects its standard output,
// standard error and exit status.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Where the child's standard output goes.
enum class Sink {
    Pipe,        // an anonymous pipe, read while the child runs
    DiskFile,    // a disk file, read after the end
    Nul,         // the NUL device
    ReaderGone,  // a pipe whose reading end is closed before the start
    Missing,     // no handle at all (null)
    Invalid,     // INVALID_HANDLE_VALUE
};

struct ExactRun {
    std::string out;  // Pipe and DiskFile only
    std::string err;  // always a disk file
    DWORD status = 0xFFFFFFFF;
    bool timedOut = false;
};

struct ExactChild {
    HANDLE process = nullptr;
    DWORD id = 0;
    Sink sink = Sink::Pipe;
    HANDLE out = nullptr;  // the pipe's reading end (Pipe) or the file (DiskFile)
    HANDLE err = nullptr;
    std::string failure;   // why it could not be started, if it was not
};

// Starts `application` (a Windows path; empty: the first word of the line is
// looked up by the system) with the command line `commandLine` exactly, in
// `cwd` (empty: the caller's), standard input NUL, with CreateProcessA's
// `flags` (CREATE_NEW_CONSOLE, say).
ExactChild StartExact(const std::string& application, std::string_view commandLine, Sink sink,
                      const std::string& cwd = "", DWORD flags = 0);

// Collects the child's output until it ends (ended by force after
// `timeoutMs`), and its status.
ExactRun FinishExact(ExactChild& child, DWORD timeoutMs = 300000);

// StartExact then FinishExact.
ExactRun RunExact(const std::string& application, std::string_view commandLine, Sink sink,
                  const std::string& cwd = "", DWORD timeoutMs = 300000);

// A build-system path (POSIX form under wine) as a Windows path.
std::string WindowsPath(std::string_view path);

// A fresh scratch directory under the temporary folder, and its removal.
std::string MakeScratchDir();
void RemoveTree(const std::string& path);

// Writes `contents` to `path` (names in the process's code page), replacing it.
bool WriteWholeFile(const std::string& path, std::string_view contents);
