// Sequential read-only file input, raw bytes.
//
// The layer reads from the system in pieces of FileBufferSize bytes into a
// ring of buffers of its own, and once a file proves large, from a reader
// thread that runs ahead of the digest. There is one ring, so one file is
// open at a time: open the next only after closing the last (an open while
// a file is open aborts the program, a caller's bug). Every byte the
// system delivers is handed on exactly once and in order; a read that the
// system reports as failed ends the program in run-time stop 4 with the
// system's error code (errno; Windows: GetLastError, where the end of a pipe
// whose writer has closed it is the end of the data), but only once every
// byte before it has been handed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// 8 MiB in all: larger than one core's own cache (1 to 2 MiB on the cores
// measured), so that the reader's copy into a buffer no longer meets the
// lines the digest's core kept when it read that buffer the last time round;
// with a ring of 768 KiB that copy took twice the system time
// (docs/performance.md). Only a large file's reader fills more than the
// first buffer, and only while such a file is open is the memory of the
// others taken.
inline constexpr std::size_t FileBufferSize = 128 * 1024;
inline constexpr std::uint32_t FileBufferCount = 64;

// An open file and the reader's place in it. Only the layer reads or writes
// the fields.
struct File {
    std::intptr_t handle = -1;  // the system's (a descriptor, a HANDLE); -1: not open
    bool regularFile = false;   // a regular or disk file, whose reads never wait on another process
    bool readerRunning = false;
    bool readerFailed = false;  // the ring or a reader thread could not be had: read on alone
    std::uint32_t current = 0;  // buffers[current % FileBufferCount] is being handed on
    std::size_t start = 0;      // its bytes [start, end) are not handed on yet
    std::size_t end = 0;
    bool endDelivered = false;  // the end has been handed on; it stays the end
};

// Opens the file named by the characters of `name` up to its first NUL (all
// of them when it holds none), exactly as given, read-only: never created,
// truncated or locked (others may read, write and delete it meanwhile).
// Returns false, with `file` not open, when it cannot be opened for any
// reason, and also when it is a directory. Aborts when a file is open.
bool FileOpen(File& file, std::span<const char> name);

// The next bytes of `file`, at most `limit` of them, as a view into the
// layer's buffer, valid until the next call on the layer: at least 1 byte
// while data remains, empty only at the end of the file and from then on,
// even if the file grows meanwhile. Only a regular file whose read fills a
// whole buffer starts the reader thread; pipes, FIFOs and devices are read
// by the calling thread, so that a close never waits on another process.
std::span<const std::byte> FileRead(File& file, std::size_t limit);

// Ends the reader thread, releases the file and clears the layer's copy of
// its bytes; `file` is no longer open.
void FileClose(File& file);
