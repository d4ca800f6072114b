// Sequential read-only file input, raw bytes.
//
// A File is the reader of one open file: it reads from the system in pieces
// of FileBufferSize bytes into a ring of buffers, and once the file proves
// large, from a reader thread that runs ahead of the digest. The object owns
// all of it: the handle, the ring, the thread and the locks. Every byte the
// system delivers is handed on exactly once and in order; a read that the
// system reports as failed is handed on, with the system's error code
// (errno; Windows: GetLastError, where the end of a pipe whose writer has
// closed it is the end of the data), only once every byte before it has
// been. The layer never ends the run itself: its caller decides.
//
// One file is open at a time, in the whole process. The ring's first buffer
// is static (a small file needs no memory of the heap, so a run with the heap
// exhausted still reads one), and so is the flag that says it is taken: these
// two are the layer's only state outside File (besides, on Windows, the lock
// and condition variable that its waits share, FileSystem.h). An open while
// another File is open is the caller's bug and aborts the program, rather
// than take the buffer from a reader that may still fill it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

#include "FileSystem.h"
#include "IoStatus.h"

// 8 MiB in all: larger than one core's own cache, so that the reader's copy
// into a buffer no longer meets the lines that the digest's core kept when it
// read that buffer the last time round (docs/performance.md). Only a large
// file's reader fills more than the first buffer, and only while such a file
// is open is the memory of the others taken.
inline constexpr std::size_t FileBufferSize = 128 * 1024;
inline constexpr std::uint32_t FileBufferCount = 64;

// What FileRead gave: the next bytes; none at the end of the file; or none
// and a failed `status`, the read that failed.
struct [[nodiscard]] FilePiece {
    std::span<const std::byte> bytes;
    IoStatus status;
};

class File;

// Opens the file named by the characters of `name` up to its first NUL (all
// of them when it holds none), exactly as given, read-only: never created,
// truncated or locked (others may read, write and delete it meanwhile).
// Returns false, with `file` not open, when it cannot be opened for any
// reason, and also when it is a directory. Aborts when a file is open.
bool FileOpen(File& file, std::span<const char> name);

// The next bytes of `file`, at most `limit` of them, as a view into the
// reader's buffer, valid until the next call on `file`: at least 1 byte while
// data remains, none only at the end of the file and from then on, even if the
// file grows meanwhile. A failed read is handed on in place of the bytes that
// would have followed, and again at every later call. Only a regular file
// whose read fills a whole buffer starts the reader thread; pipes, FIFOs and
// devices are read by the calling thread, so that a close never waits on
// another process.
FilePiece FileRead(File& file, std::size_t limit);

// Ends the reader thread, releases the file and clears the reader's copy of
// its bytes; `file` is no longer open.
void FileClose(File& file);

class File {
public:
    File();  // not open
    File(const File&) = delete;  // the reader thread holds its address
    File& operator=(const File&) = delete;
    ~File() { FileClose(*this); }  // closes the file if it is still open

    // The system's handle (a descriptor, a HANDLE); -1 when not open.
    std::intptr_t Handle() const { return handle; }

private:
    friend bool FileOpen(File& file, std::span<const char> name);
    friend FilePiece FileRead(File& file, std::size_t limit);
    friend void FileClose(File& file);

    // What one read into a buffer gave.
    struct ReadResult {
        std::size_t size = 0;  // bytes in the buffer; 0: the file ends here
        int error = 0;         // with size 0: the error code of the failed read, or 0 at the end
    };

    static void ReadAhead(void* file);
    ReadResult ReadInto(std::uint32_t n);
    void ReadNext();
    void WaitForRoom(std::uint32_t next);
    bool TakeRing();
    void Wipe(std::uint32_t i);
    void ReleaseRing();
    void StartReader();
    void StopReader();
    ReadResult NextFromRing();
    void NextBuffer();
    void Clear();

    // The file, and the caller's place in it.
    std::intptr_t handle = -1;
    bool regularFile = false;   // a regular or disk file, whose reads never wait on another process
    bool readerRunning = false;
    bool readerFailed = false;  // the ring or a reader thread could not be had: read on alone
    std::uint32_t current = 0;  // buffer `current` is being handed on
    std::size_t start = 0;      // its bytes [start, end) are not handed on yet
    std::size_t end = 0;
    bool endDelivered = false;  // the end, or the failure, has been handed on; it stays
    IoStatus failure;           // the failed read that ended the file, if one did

    // The ring: buffer n is buffers[n % FileBufferCount]; buffer 0 is the
    // layer's static one, the others are `ring`, from the file's proving
    // large to its close.
    std::byte* ring = nullptr;
    std::byte* buffers[FileBufferCount] = {};
    ReadResult results[FileBufferCount];
    std::size_t used[FileBufferCount] = {};  // how much of each buffer has held file data since the open

    // Counts of buffers, modulo 2^32: the reader publishes each buffer it
    // fills by counting buffersRead up; the caller gives each back by
    // counting buffersReleased up once it has moved past it.
    alignas(64) std::atomic<std::uint32_t> buffersRead{0};
    alignas(64) std::atomic<std::uint32_t> buffersReleased{0};
    std::atomic<std::uint32_t> wakeReaderAt{0};  // the count of buffersReleased that the sleeping reader waits for
    std::atomic<bool> readerToStop{false};

    // Whoever reads the next buffer holds `readLock`; `endRead` is set under
    // it with the buffer that ends the file.
    std::mutex readLock;
    bool endRead = false;

    FileSystemThread reader;
};
