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

// Starts the one reader thread on run(argument). False when the system cannot
// start it.
bool FileSystemStartThread(void (*run)(void*), void* argument);

// Waits for the reader thread to return.
void FileSystemJoinThread();

// Blocks while `value` holds `old`; may also return early. Whoever changes a
// value that a thread may wait for calls FileSystemWake on it afterwards.
void FileSystemWait(const std::atomic<std::uint32_t>& value, std::uint32_t old);
void FileSystemWake(std::atomic<std::uint32_t>& value);
