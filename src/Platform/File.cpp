// File input through a ring of FileBufferCount buffers, filled ahead of the
// digest by a reader thread once a file proves large. The same on every
// system; FileSystem.h is what each system supplies.
//
// The calling thread makes the first reads itself, into buffer 0; a file
// that fits its first read never starts a thread. Once a read of a file whose
// reads always finish fills a whole buffer, a reader thread reads on into the
// ring while the caller digests, so that copying the file's bytes overlaps
// digesting them. Pipes, FIFOs and devices are always read by the caller:
// their reads may wait on another process without end, and a close must
// never wait for one.
//
// The reader publishes each buffer it fills by counting `filled` up; the
// caller gives each back by counting `released` up once it has moved past
// it. The caller never waits for the reader to be scheduled: when it has
// caught up and no read is under way, it reads the next buffer itself under
// the same lock, so every read happens in file order and the worst case is
// the single-threaded one. While the ring is full the reader naps in short
// steps rather than being woken: waking another thread costs the caller a
// system call per wake, and measured on Linux the naps are faster. Where the
// system cannot nap that briefly, the reader sleeps until half the ring is
// free and the caller wakes it.
//
// A buffer whose count is 0 ends the file, with the error code of the failed
// read or 0 at the end, so an error met ahead of the caller is reported only
// when the caller reaches it, after every byte delivered before it. The
// reader never writes output; a stop ends the process, the reader with it.
#include "File.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "FileSystem.h"
#include "Stop.h"

namespace {

constexpr std::uint32_t RefillCount = FileBufferCount / 2;

// The reader's naps are doubled after each that finds the ring still full
// and halved after one that finds room, so that it looks about once per
// buffer the caller digests. The longest is well under the time the engine
// takes to digest the buffers ahead of it.
constexpr long ShortestNap = 20'000;  // ns
constexpr long LongestNap = 250'000;  // ns

struct Filled {
    std::size_t size = 0;  // bytes in the buffer; 0: the file ends here
    int error = 0;         // with size 0: the error code of the failed read, or 0 at the end
};

alignas(4096) std::byte buffers[FileBufferCount][FileBufferSize];
Filled fill[FileBufferCount];
std::size_t used[FileBufferCount];  // how much of each buffer has held file data since the open

// Counts of buffers, modulo 2^32: buffer n is buffers[n % FileBufferCount].
alignas(64) std::atomic<std::uint32_t> filled{0};
alignas(64) std::atomic<std::uint32_t> released{0};
std::atomic<std::uint32_t> wakeAt{0};  // the count of `released` that the sleeping reader waits for
std::atomic<bool> closing{false};

// Whoever reads the next buffer holds `readLock`; `ended` is set under it
// with the buffer that ends the file.
std::mutex readLock;
bool ended = false;

// One read into buffer `n`.
Filled ReadInto(std::intptr_t handle, std::uint32_t n) {
    const std::uint32_t i = n % FileBufferCount;
    const FileSystemCount got = FileSystemRead(handle, buffers[i]);
    fill[i] = {got.count, got.count > 0 ? 0 : got.error};
    used[i] = std::max(used[i], got.count);
    return fill[i];
}

// Under readLock, with room in the ring: reads the next buffer and publishes it.
void ReadNext(std::intptr_t handle) {
    const std::uint32_t n = filled.load(std::memory_order_relaxed);
    if (ReadInto(handle, n).size == 0) ended = true;
    filled.store(n + 1, std::memory_order_release);
}

bool Before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

// With the ring full: sleeps until the caller has released RefillCount of
// its buffers (or closes).
void WaitForRoom(std::uint32_t next) {
    // Sequentially consistent with the caller's count and look at wakeAt:
    // either it sees this wakeAt or this loop sees its count.
    const std::uint32_t until = next - FileBufferCount + RefillCount;
    wakeAt.store(until);
    for (std::uint32_t seen = released.load(); Before(seen, until) && !closing.load(); seen = released.load()) {
        FileSystemWait(released, seen);
    }
}

void ReadAhead(void* argument) {
    const std::intptr_t handle = static_cast<const File*>(argument)->handle;
    long nap = ShortestNap;
    for (;;) {
        std::uint32_t next;
        bool stop;
        bool room;
        {
            const std::lock_guard<std::mutex> hold(readLock);
            next = filled.load(std::memory_order_relaxed);
            stop = ended || closing.load(std::memory_order_acquire);
            room = !stop && next - released.load(std::memory_order_acquire) < FileBufferCount;
            if (room) ReadNext(handle);
        }
        if (stop) return;
        if (room) {
            FileSystemWake(filled);
            nap = std::max(nap / 2, ShortestNap);
        } else if (FileSystemNap(nap)) {
            nap = std::min(nap * 2, LongestNap);
        } else {
            WaitForRoom(next);
        }
    }
}

// Starts the reader on the buffers after `file.current` while the caller
// digests that one. Without a thread the caller goes on reading itself.
void StartReader(File& file) {
    filled.store(file.current + 1, std::memory_order_relaxed);
    released.store(file.current, std::memory_order_relaxed);
    wakeAt.store(file.current);
    closing.store(false, std::memory_order_relaxed);
    ended = false;
    file.readerRunning = FileSystemStartThread(ReadAhead, &file);
    file.readerFailed = !file.readerRunning;
}

// Waits for the reader's read under way, if any, and ends the thread.
void StopReader(File& file) {
    if (!file.readerRunning) return;
    closing.store(true, std::memory_order_release);
    released.fetch_add(1);  // a sleeping reader looks again and sees `closing`
    FileSystemWake(released);
    FileSystemJoinThread();
    file.readerRunning = false;
}

// The next buffer from the reader, or read here when the caller has caught up.
Filled NextFromRing(File& file) {
    const std::uint32_t current = ++file.current;
    released.store(current);
    if (current == wakeAt.load()) FileSystemWake(released);
    std::uint32_t seen = filled.load(std::memory_order_acquire);
    while (seen == current) {
        if (readLock.try_lock()) {
            if (filled.load(std::memory_order_relaxed) == current) ReadNext(file.handle);
            readLock.unlock();
        } else {
            FileSystemWait(filled, seen);  // a read is under way
        }
        seen = filled.load(std::memory_order_acquire);
    }
    return fill[current % FileBufferCount];
}

// Makes [start, end) the bytes of the next buffer, or sets atEnd.
void NextBuffer(File& file) {
    Filled next;
    if (file.readerRunning) {
        next = NextFromRing(file);
    } else {
        next = ReadInto(file.handle, file.current);
        if (next.size == FileBufferSize && file.readsFinish && !file.readerFailed) StartReader(file);
    }
    if (next.size == 0) {
        if (next.error != 0) {
            StopReader(file);  // it has met the end already; no thread outlives the stop
            RunTimeStopIO(next.error);
        }
        file.atEnd = true;
        return;
    }
    file.start = 0;
    file.end = next.size;
}

}  // namespace

bool FileOpen(File& file, std::span<const char> name) {
    file = File{};
    return FileSystemOpen(name, file.handle, file.readsFinish);
}

std::span<const std::byte> FileRead(File& file, std::size_t limit) {
    if (limit == 0 || file.atEnd) return {};
    if (file.start == file.end) {
        NextBuffer(file);
        if (file.atEnd) return {};
    }
    const std::size_t count = std::min(file.end - file.start, limit);
    const std::span<const std::byte> view(buffers[file.current % FileBufferCount] + file.start, count);
    file.start += count;
    return view;
}

void FileClose(File& file) {
    StopReader(file);  // at the end of the file it has returned already
    if (file.handle != -1) FileSystemClose(file.handle);
    file = File{};
    // The file's bytes do not stay behind in memory. The buffers outlive the
    // close, so these stores cannot be optimised away.
    for (std::uint32_t i = 0; i < FileBufferCount; ++i) {
        std::memset(buffers[i], 0, used[i]);
        used[i] = 0;
    }
}
