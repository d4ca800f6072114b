// File input through one static 256 KiB read-ahead buffer.
#include "File.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Stop.h"

namespace {

constexpr std::size_t ReadAhead = 256 * 1024;

bool ready = false;
std::byte ahead[ReadAhead];
std::size_t aheadStart = 0;  // ahead[aheadStart, aheadEnd) is not yet delivered
std::size_t aheadEnd = 0;
std::size_t aheadUsed = 0;  // how much of `ahead` has held file data since the open
bool atEnd = false;

}  // namespace

void FileInit() {
    if (ready) return;
    ready = true;
}

bool FileOpen(File& file, std::span<const char> name) {
    file.fd = -1;
    char path[PATH_MAX];
    std::size_t size = 0;
    while (size < name.size() && name[size] != '\0') {
        if (size + 1 == sizeof path) return false;  // the system would refuse it too
        path[size] = name[size];
        ++size;
    }
    path[size] = '\0';
    if (size == 0) return false;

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
    if (S_ISREG(st.st_mode)) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    file.fd = fd;
    aheadStart = 0;
    aheadEnd = 0;
    atEnd = false;
    return true;
}

std::span<const std::byte> FileRead(File& file, std::size_t limit) {
    if (limit == 0) return {};
    if (aheadStart == aheadEnd) {
        if (atEnd) return {};
        ssize_t n;
        do {
            n = ::read(file.fd, ahead, sizeof ahead);
        } while (n < 0 && errno == EINTR);
        if (n < 0) RunTimeStopIO(errno);
        if (n == 0) {
            atEnd = true;
            return {};
        }
        aheadStart = 0;
        aheadEnd = static_cast<std::size_t>(n);
        if (aheadEnd > aheadUsed) aheadUsed = aheadEnd;
    }
    const std::size_t count = std::min(aheadEnd - aheadStart, limit);
    const std::span<const std::byte> view(ahead + aheadStart, count);
    aheadStart += count;
    return view;
}

void FileClose(File& file) {
    if (file.fd >= 0) ::close(file.fd);
    file.fd = -1;
    // The file's bytes do not stay behind in memory.
    ::explicit_bzero(ahead, aheadUsed);
    aheadUsed = 0;
    aheadStart = 0;
    aheadEnd = 0;
    atEnd = false;
}
