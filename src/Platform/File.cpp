// File input through a ring of FileBufferCount buffers, filled ahead of the
// digest by a reader thread once a file proves large. The same on every
// system; FileSystem.h is what each system supplies.
//
// The calling thread makes the first reads itself, into buffer 0; a file
// that fits its first read never starts a thread. Once a read of a regular
// file (whose reads never wait on another process) fills a whole buffer, a
// reader thread reads on into the ring while the caller digests, so that
// copying the file's bytes overlaps digesting them. Pipes, FIFOs and devices
// are always read by the caller: their reads may wait on another process
// without end, and a close must never wait for one.
//
// Buffer 0 is static; the other buffers of the ring are allocated when a
// file proves large and released, wiped, at its close, so a run needs the
// ring's memory only while it reads a large file. When the ring or the thread
// cannot be had, the caller reads on alone into buffer 0, as it reads a small
// file: the same bytes in the same order.
//
// The reader publishes each buffer it fills by counting `buffersRead` up;
// the caller gives each back by counting `buffersReleased` up once it has
// moved past it (File.h). The caller never waits for the reader to be
// scheduled: when it has caught up and no read is under way, it reads the
// next buffer itself under the same lock, so every read happens in file
// order and the worst case is the single-threaded one. While the ring is
// full the reader sleeps until half of it is free again, and the caller
// wakes it when it releases the buffer that frees that half: one wake per
// RefillCount buffers, while the other half, still to be digested, outlasts
// the wake and the reader's first read. A reader that naps in short steps
// and looks again took more CPU time on Linux (docs/performance.md), and
// Windows cannot sleep that briefly.
//
// A buffer whose size is 0 ends the file, with the error code of the failed
// read or 0 at the end, so an error met ahead of the caller is reported only
// when the caller reaches it, after every byte delivered before it; the
// caller then decides. The reader never writes output; a stop ends the
// process, the reader with it.
#include "File.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

namespace {

constexpr std::uint32_t RefillCount = FileBufferCount / 2;

// Buffer 0 of the ring, and whether a File has it (File.h: one file at a time).
alignas(4096) std::byte firstBuffer[FileBufferSize];
bool firstBufferTaken = false;

constexpr std::align_val_t RingAlignment{4096};

// Whether count `a` comes before count `b`, across the wrap at 2^32.
bool Before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }

}  // namespace

// One read into buffer `n`.
File::ReadResult File::ReadInto(std::uint32_t n) {
    const std::uint32_t i = n % FileBufferCount;
    const FileSystemCount got = FileSystemRead(handle, {buffers[i], FileBufferSize});
    results[i] = {got.count, got.count > 0 ? 0 : got.error};
    used[i] = std::max(used[i], got.count);
    return results[i];
}

// Under readLock, with room in the ring: reads the next buffer and publishes it.
void File::ReadNext() {
    const std::uint32_t n = buffersRead.load(std::memory_order_relaxed);
    if (ReadInto(n).size == 0) endRead = true;
    buffersRead.store(n + 1, std::memory_order_release);
}

// With the ring full up to buffer `next`: sleeps until the caller has
// released RefillCount of its buffers (or stops the reader).
void File::WaitForRoom(std::uint32_t next) {
    // Sequentially consistent with the caller's release and its look at
    // wakeReaderAt: either the caller sees this value and wakes the reader,
    // or this loop sees the caller's count.
    const std::uint32_t until = next - FileBufferCount + RefillCount;
    wakeReaderAt.store(until);
    for (std::uint32_t seen = buffersReleased.load(); Before(seen, until) && !readerToStop.load();
         seen = buffersReleased.load()) {
        FileSystemWait(buffersReleased, seen);
    }
}

// The reader thread's body.
void File::ReadAhead(void* argument) {
    File& file = *static_cast<File*>(argument);
    for (;;) {
        std::uint32_t next;
        bool stop;
        bool room;
        {
            const std::lock_guard<std::mutex> hold(file.readLock);
            next = file.buffersRead.load(std::memory_order_relaxed);
            stop = file.endRead || file.readerToStop.load(std::memory_order_acquire);
            room = !stop && next - file.buffersReleased.load(std::memory_order_acquire) < FileBufferCount;
            if (room) file.ReadNext();
        }
        if (stop) return;
        if (room) {
            FileSystemWake(file.buffersRead);  // a caller that caught up may wait for this read
        } else {
            file.WaitForRoom(next);
        }
    }
}

// Takes the ring's other buffers; false when there is no memory for them.
bool File::TakeRing() {
    ring = static_cast<std::byte*>(
        ::operator new[]((FileBufferCount - 1) * FileBufferSize, RingAlignment, std::nothrow));
    if (ring == nullptr) return false;
    for (std::uint32_t i = 1; i < FileBufferCount; ++i) buffers[i] = ring + (i - 1) * FileBufferSize;
    return true;
}

// Clears what buffer `i` has held of the file.
void File::Wipe(std::uint32_t i) {
    if (used[i] != 0) std::memset(buffers[i], 0, used[i]);
    used[i] = 0;
}

// Clears the ring's other buffers and releases them; buffer 0 stays.
void File::ReleaseRing() {
    if (ring == nullptr) return;
    for (std::uint32_t i = 1; i < FileBufferCount; ++i) Wipe(i);
    // The stores must stay although the memory is released next.
    asm volatile("" : : "r"(ring) : "memory");
    ::operator delete[](ring, (FileBufferCount - 1) * FileBufferSize, RingAlignment);
    ring = nullptr;
    for (std::uint32_t i = 1; i < FileBufferCount; ++i) buffers[i] = nullptr;
}

// Starts the reader on the buffers after `current` while the caller digests
// that one. Without the ring or a thread the caller goes on reading itself,
// and asks for neither again for this file.
void File::StartReader() {
    readerFailed = true;
    if (!TakeRing()) return;
    buffersRead.store(current + 1, std::memory_order_relaxed);
    buffersReleased.store(current, std::memory_order_relaxed);
    wakeReaderAt.store(current);
    readerToStop.store(false, std::memory_order_relaxed);
    endRead = false;
    reader.run = ReadAhead;
    reader.argument = this;
    readerRunning = FileSystemStartThread(reader);
    readerFailed = !readerRunning;
    if (readerFailed) ReleaseRing();  // unused: the caller reads on in buffer 0
}

// Waits for the reader's read under way, if any, and ends the thread.
void File::StopReader() {
    if (!readerRunning) return;
    readerToStop.store(true);
    buffersReleased.fetch_add(1);  // a sleeping reader looks again and sees readerToStop
    FileSystemWake(buffersReleased);
    FileSystemJoinThread(reader);
    readerRunning = false;
}

// The next buffer from the reader, or read here when the caller has caught up.
File::ReadResult File::NextFromRing() {
    const std::uint32_t next = ++current;
    buffersReleased.store(next);
    if (next == wakeReaderAt.load()) FileSystemWake(buffersReleased);
    std::uint32_t seen = buffersRead.load(std::memory_order_acquire);
    while (seen == next) {
        if (readLock.try_lock()) {
            if (buffersRead.load(std::memory_order_relaxed) == next) ReadNext();
            readLock.unlock();
        } else {
            FileSystemWait(buffersRead, seen);  // a read is under way
        }
        seen = buffersRead.load(std::memory_order_acquire);
    }
    return results[next % FileBufferCount];
}

// Makes [start, end) the bytes of the next buffer, or sets endDelivered (and
// `failure`, when a read failed).
void File::NextBuffer() {
    ReadResult next;
    if (readerRunning) {
        next = NextFromRing();
    } else {
        next = ReadInto(current);
        if (next.size == FileBufferSize && regularFile && !readerFailed) StartReader();
    }
    if (next.size == 0) {
        if (next.error != 0) {
            StopReader();  // it has met the end already; no thread outlives a failed read
            failure = {true, next.error};
        }
        endDelivered = true;
        return;
    }
    start = 0;
    end = next.size;
}

File::File() { Clear(); }

// Back to a File that is not open, buffer 0 its first buffer again.
void File::Clear() {
    handle = -1;
    regularFile = false;
    readerRunning = false;
    readerFailed = false;
    current = 0;
    start = 0;
    end = 0;
    endDelivered = false;
    failure = {};
    std::fill(std::begin(buffers), std::end(buffers), nullptr);
    buffers[0] = firstBuffer;
    std::fill(std::begin(results), std::end(results), ReadResult{});
}

bool FileOpen(File& file, std::span<const char> name) {
    // Buffer 0, and perhaps a reader thread, still belong to the open file.
    if (firstBufferTaken) std::abort();
    file.Clear();
    firstBufferTaken = FileSystemOpen(name, file.handle, file.regularFile);
    return firstBufferTaken;
}

FilePiece FileRead(File& file, std::size_t limit) {
    if (limit == 0 || file.endDelivered) return {{}, file.failure};
    if (file.start == file.end) {
        file.NextBuffer();
        if (file.endDelivered) return {{}, file.failure};
    }
    const std::size_t count = std::min(file.end - file.start, limit);
    const std::span<const std::byte> view(file.buffers[file.current % FileBufferCount] + file.start, count);
    file.start += count;
    return {view, {}};
}

void FileClose(File& file) {
    file.StopReader();  // at the end of the file it has returned already
    if (file.handle != -1) {
        FileSystemClose(file.handle);
        // The file's bytes do not stay behind in memory. Buffer 0 is cleared
        // by its own name, so that a fortified build checks the length
        // against it.
        std::memset(firstBuffer, 0, file.used[0]);
        file.used[0] = 0;
        file.ReleaseRing();
        firstBufferTaken = false;
    }
    file.Clear();
}
