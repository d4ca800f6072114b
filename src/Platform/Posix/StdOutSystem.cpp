// Standard output is file descriptor 1.
#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "StdOutSystem.h"
#include "Stop.h"

// A failed fstat gives false, so StdOut.cpp then writes at once.
bool StdOutSystemHolds() {
    struct stat st;
    return ::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
}

// May write only part; `bytes` must not be empty, since a count of 0 stops the program.
std::size_t StdOutSystemWrite(std::span<const char> bytes) {
    for (;;) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) {
            // A deferred SIGINT is only recorded by the handler; without this poll the retry could
            // block again.
            StopPoll();
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{STDOUT_FILENO, POLLOUT, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) RunTimeStopIO(errno);
            StopPoll();
        } else {
            RunTimeStopIO(n < 0 ? errno : EIO);  // 0 for a non-empty write: no progress possible
        }
    }
}
