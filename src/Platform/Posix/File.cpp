// File input through a ring of six 128 KiB buffers, filled ahead of the
// caller by a reader thread once a file proves large.
//
// The caller's thread makes the first reads itself, into buffer 0; a file
// that fits its first read never starts a thread. Once a read of a regular
// file fills a whole buffer, a reader thread reads on into the ring while the
// caller digests, so that the copying of the file's bytes overlaps their
// digesting. Pipes, FIFOs and devices are always read by the caller: their
// reads may wait on another process without end, and a close must never wait
// for one.
//
// The reader publishes each buffer it fills in `filled`; the caller gives
// each back in `released` once it has moved past it. The caller never waits
// for the reader to be scheduled: when it has caught up and no read is under
// way, it reads the next buffer itself, under the same lock, so every read
// happens in file order and the worst case is the single-threaded one. The
// reader, for its part, sleeps in short steps while the ring is full instead
// of being woken: waking another thread costs the caller a system call per
// buffer, which is as much as the reading it saves.
//
// A buffer whose count is 0 ends the file, with the errno of the failed read
// or 0 at the end, so an error met ahead of the caller is reported only when
// the caller reaches it, after every byte delivered before it. The reader
// blocks every signal: a SIGINT is taken by the caller's thread, whose stop
// ends the process, the reader with it; the reader never writes output.
#include "File.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "FileName.h"
#include "Stop.h"

namespace {

constexpr std::size_t BufferSize = 128 * 1024;
constexpr std::uint32_t BufferCount = 6;
constexpr std::size_t ReaderStack = 64 * 1024;  // it calls read(2), nanosleep(2) and little else

// While the ring is full the reader sleeps in steps, doubled after each step
// that finds it still full and halved after one that finds room, so that it
// looks about once per buffer the caller digests. The longest step is well
// under the time the engine takes to digest the buffers ahead of it.
constexpr long ShortestNap = 20'000;    // ns
constexpr long LongestNap = 250'000;  // ns

struct Filled {
    std::size_t size = 0;  // bytes in the buffer; 0: the file ends here
    int error = 0;         // with size 0: the errno of the failed read, or 0 at the end
};

alignas(4096) std::byte buffers[BufferCount][BufferSize];
Filled fill[BufferCount];
std::size_t used[BufferCount];  // how much of each buffer has held file data since the open

// Counts of buffers, modulo 2^32: buffer n is buffers[n % BufferCount].
alignas(64) std::atomic<std::uint32_t> filled{0};
alignas(64) std::atomic<std::uint32_t> released{0};
std::atomic<bool> closing{false};

// Whoever reads the next buffer holds `readLock`. `ended` is set under it
// with the buffer that ends the file.
pthread_mutex_t readLock = PTHREAD_MUTEX_INITIALIZER;
bool ended = false;

bool ready = false;
int readFd = -1;
bool regular = false;
bool readerRunning = false;
bool readerFailed = false;  // no thread could be had for this file: not asked for again
pthread_t reader;

// The caller's position: bytes [start, end) of buffer `current` are not yet
// delivered.
std::uint32_t current = 0;
std::size_t start = 0;
std::size_t end = 0;
bool atEnd = false;

// One read(2) into buffer `n`, EINTR retried; the count, or -1 with errno.
ssize_t ReadInto(std::uint32_t n) {
    const std::uint32_t i = n % BufferCount;
    ssize_t got;
    do {
        got = ::read(readFd, buffers[i], BufferSize);
    } while (got < 0 && errno == EINTR);
    fill[i].size = got > 0 ? static_cast<std::size_t>(got) : 0;
    fill[i].error = got < 0 ? errno : 0;
    used[i] = std::max(used[i], fill[i].size);
    return got;
}

// Under readLock, with room in the ring: reads the next buffer and publishes it.
void ReadNext() {
    const std::uint32_t n = filled.load(std::memory_order_relaxed);
    if (ReadInto(n) <= 0) ended = true;
    filled.store(n + 1, std::memory_order_release);
}

void* ReadAhead(void*) {
    long nap = ShortestNap;
    for (;;) {
        ::pthread_mutex_lock(&readLock);
        const bool stop = ended || closing.load(std::memory_order_acquire);
        const bool room =
            !stop && filled.load(std::memory_order_relaxed) - released.load(std::memory_order_acquire) < BufferCount;
        if (room) ReadNext();
        ::pthread_mutex_unlock(&readLock);
        if (stop) return nullptr;
        if (room) {
            filled.notify_one();  // a system call only when the caller waits for this read
            nap = std::max(nap / 2, ShortestNap);
        } else {
            const timespec step{0, nap};
            (void)::nanosleep(&step, nullptr);
            nap = std::min(nap * 2, LongestNap);
        }
    }
}

// Starts the reader on the buffers after `current` while the caller digests
// it. False when no thread can be had; the caller then goes on reading itself.
bool StartReader() {
    filled.store(current + 1, std::memory_order_relaxed);
    released.store(current, std::memory_order_relaxed);
    closing.store(false, std::memory_order_relaxed);
    ended = false;

    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return false;
    (void)::pthread_attr_setstacksize(&attributes, std::max<std::size_t>(ReaderStack, PTHREAD_STACK_MIN));
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);  // the thread starts with this mask
    readerRunning = ::pthread_create(&reader, &attributes, ReadAhead, nullptr) == 0;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::pthread_attr_destroy(&attributes);
    return readerRunning;
}

// Waits for the reader's current read, if any, and ends the thread.
void StopReader() {
    if (!readerRunning) return;
    closing.store(true, std::memory_order_release);
    (void)::pthread_join(reader, nullptr);
    readerRunning = false;
}

// The next buffer from the reader, or read here when the caller has caught up.
Filled NextFromRing() {
    released.store(++current, std::memory_order_release);
    std::uint32_t seen = filled.load(std::memory_order_acquire);
    while (seen == current) {
        if (::pthread_mutex_trylock(&readLock) == 0) {
            if (filled.load(std::memory_order_relaxed) == current) ReadNext();
            ::pthread_mutex_unlock(&readLock);
        } else {
            filled.wait(seen, std::memory_order_acquire);  // a read is under way
        }
        seen = filled.load(std::memory_order_acquire);
    }
    return fill[current % BufferCount];
}

// Makes [start, end) the bytes of the next buffer, or sets atEnd.
void NextBuffer() {
    Filled next;
    if (readerRunning) {
        next = NextFromRing();
    } else {
        const ssize_t got = ReadInto(current);
        next = fill[current % BufferCount];
        if (got > 0 && regular && !readerFailed && next.size == BufferSize) readerFailed = !StartReader();
    }
    if (next.size == 0) {
        if (next.error != 0) {
            StopReader();  // it has met the end already; no thread outlives the stop
            RunTimeStopIO(next.error);
        }
        atEnd = true;
        return;
    }
    start = 0;
    end = next.size;
}

}  // namespace

void FileInit() {
    if (ready) return;
    ready = true;
}

bool FileOpen(File& file, std::span<const char> name) {
    file.fd = -1;
    char path[PATH_MAX];
    if (!CopyFileName(name, path)) return false;

    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;

    // A directory opens on Linux but cannot be read; refuse it here, always.
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    regular = S_ISREG(st.st_mode);
    if (regular) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    file.fd = fd;
    readFd = fd;
    readerFailed = false;
    current = 0;
    start = 0;
    end = 0;
    atEnd = false;
    return true;
}

std::span<const std::byte> FileRead(File&, std::size_t limit) {
    if (limit == 0 || atEnd) return {};
    if (start == end) {
        NextBuffer();
        if (atEnd) return {};
    }
    const std::size_t count = std::min(end - start, limit);
    const std::span<const std::byte> view(buffers[current % BufferCount] + start, count);
    start += count;
    return view;
}

void FileClose(File& file) {
    StopReader();  // at the end of the file it has returned already
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
    readFd = -1;
    // The file's bytes do not stay behind in memory.
    for (std::uint32_t i = 0; i < BufferCount; ++i) {
        ::explicit_bzero(buffers[i], used[i]);
        used[i] = 0;
    }
    current = 0;
    start = 0;
    end = 0;
    atEnd = false;
}
