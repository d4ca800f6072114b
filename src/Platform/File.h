// Sequential read-only file input, raw bytes.
//
// Behind FileRead the layer reads from the system in large pieces into static
// buffers (possibly from a thread of its own), so only one file may be open
// at a time. Every byte the system delivers is handed on exactly once and in
// order; a read that the system reports as failed (EINTR is retried) ends the
// program in run-time stop 4 with its errno (Windows: GetLastError; the end
// of a pipe, whose writer has closed it, is the end of the data).
#pragma once

#include <cstddef>
#include <span>

struct File {
    int fd = -1;  // -1: not open (Windows: the handle as its 32-bit value)
};

// Readies the file layer (once; later calls do nothing).
void FileInit();

// Opens the file named by the characters of `name` up to its first NUL (all
// of them when it holds none), exactly as given, read-only: never created,
// truncated or locked (Windows: others may read, write and delete it
// meanwhile). Returns false, with `file` not open, when it cannot be opened
// for any reason, and also when it is a directory.
bool FileOpen(File& file, std::span<const char> name);

// The next bytes of the file, at most `limit` of them, as a view into the
// layer's buffer, valid until the next call on the layer: at least 1 byte
// while data remains, empty only at the end of the file (and from then on).
// `file` must be open.
std::span<const std::byte> FileRead(File& file, std::size_t limit);

// Releases the file and clears the layer's copy of its bytes; `file` is no
// longer open.
void FileClose(File& file);
