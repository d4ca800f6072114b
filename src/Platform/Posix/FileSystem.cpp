// The file layer's POSIX part: open(2), read(2), close(2) and a pthread.
#include "FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileName.h"

namespace {

constexpr std::size_t ReaderStack = 64 * 1024;  // it calls read(2) and little else

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "a pthread_t fits FileSystemThread::handle");

void* RunReader(void* argument) {
    const FileSystemThread& thread = *static_cast<const FileSystemThread*>(argument);
    thread.run(thread.argument);
    return nullptr;
}

}  // namespace

bool FileSystemOpen(std::span<const char> name, std::intptr_t& handle, bool& regularFile) {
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
    regularFile = S_ISREG(st.st_mode);
    if (regularFile) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    handle = fd;
    return true;
}

FileSystemCount FileSystemRead(std::intptr_t handle, std::span<std::byte> into) {
    ssize_t got;
    do {
        got = ::read(static_cast<int>(handle), into.data(), into.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) return {0, errno};
    return {static_cast<std::size_t>(got), 0};
}

void FileSystemClose(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

// The reader blocks every signal: a SIGINT is taken by the main thread, whose
// stop ends the process.
bool FileSystemStartThread(FileSystemThread& thread) {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return false;
    (void)::pthread_attr_setstacksize(&attributes, std::max<std::size_t>(ReaderStack, PTHREAD_STACK_MIN));
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);  // the thread starts with this mask
    pthread_t reader;
    const bool started = ::pthread_create(&reader, &attributes, RunReader, &thread) == 0;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::pthread_attr_destroy(&attributes);
    if (started) std::memcpy(&thread.handle, &reader, sizeof reader);
    return started;
}

void FileSystemJoinThread(FileSystemThread& thread) {
    pthread_t reader;
    std::memcpy(&reader, &thread.handle, sizeof reader);
    (void)::pthread_join(reader, nullptr);
    thread.handle = 0;
}

void FileSystemWait(const std::atomic<std::uint32_t>& value, std::uint32_t old) {
    value.wait(old, std::memory_order_acquire);
}

// A system call only when a thread waits on `value`.
void FileSystemWake(std::atomic<std::uint32_t>& value) { value.notify_all(); }
