// What each system provides to the shared file layer (File.cpp): the open,
// one raw read, the close, the reader thread, and how threads wait.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

// Opens the file named by `name` (its characters up to the first NUL)
// read-only, denying others nothing. False for anything that cannot be
// opened, a directory included. `regularFile`: a regular or disk file, whose
// reads never wait on another process, so that a thread may read it ahead.
bool FileSystemOpen(std::span<const char> name, std::intptr_t& handle, bool& regularFile);

// What one read gave: `count` bytes, or none with `error` 0 at the end of the
// data, or none with the system's error code of a failed read.
struct FileSystemCount {
    std::size_t count;
    int error;
};

// One read of up to `into.size()` bytes from the start of `into`.
FileSystemCount FileSystemRead(std::intptr_t handle, std::span<std::byte> into);

void FileSystemClose(std::intptr_t handle);

// A reader thread: what it runs, and the system's handle of it. It lives in
// the File that it reads for, which outlives the thread.
struct FileSystemThread {
    void (*run)(void*) = nullptr;
    void* argument = nullptr;
    std::uintptr_t handle = 0;  // the system's (a pthread_t, a HANDLE), while the thread runs
};

// Starts `thread`, which runs thread.run(thread.argument). False when the
// system cannot start it.
bool FileSystemStartThread(FileSystemThread& thread);

// Waits for `thread` to return.
void FileSystemJoinThread(FileSystemThread& thread);

// Blocks while `value` holds `old`; may also return early. Whoever changes a
// value that a thread may wait for calls FileSystemWake on it afterwards.
// POSIX: std::atomic's wait. Windows: one lock and condition variable of the
// system part, shared by every wait, since GCC 12's std::atomic wait can lose
// a wake-up there.
void FileSystemWait(const std::atomic<std::uint32_t>& value, std::uint32_t old);
void FileSystemWake(std::atomic<std::uint32_t>& value);
