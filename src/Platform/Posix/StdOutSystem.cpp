// Standard output is file descriptor 1.
#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "StdOutSystem.h"

// A failed fstat gives false, so StdOut.cpp then writes at once.
bool StdOutSystemHolds() {
    struct stat st;
    return ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
}

StdOutSystemCount StdOutSystemWrite(std::span<const char> bytes) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n > 0) return {static_cast<std::size_t>(n), {}};
    if (n < 0 && errno == EINTR) return {};
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) return {0, {true, errno}};
        return {};
    }
    return {0, {true, n < 0 ? errno : EIO}};  // 0 for a non-empty write: no progress possible
}
