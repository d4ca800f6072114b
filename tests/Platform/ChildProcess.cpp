/*
 * Forks a child to run a given body, captures what it writes and records how it ended. The pipes
 * are drained to their end before the child is waited for, since a child blocked on a full pipe
 * would never exit. A regular-file sink is read back only after the child is gone.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StdOut.h"
#include "Stop.h"

namespace {

// Polls both pipes together, so that the child cannot stall on one while the other is being read.
// An `outFd` of -1 leaves only standard error to collect; poll skips negative descriptors.
void Collect(int outFd, int errFd, std::string& out, std::string& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = (outFd >= 0) + 1;
    if (outFd < 0) fds[0].fd = -1;
    char chunk[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            std::abort();
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                (i == 0 ? out : err).append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// The offset is shared with the child across the fork and stands after its output, hence the
// rewind.
std::string ReadWhole(int fd) {
    std::string text;
    char chunk[65536];
    ::lseek(fd, 0, SEEK_SET);
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

ChildResult RunChild(Sink sink, const std::function<void()>& body) {
    int outPipe[2] = {-1, -1};
    int errPipe[2];
    int fileFd = -1;
    if (sink == Sink::Pipe) {
        if (::pipe(outPipe) != 0) std::abort();
    } else {
        // Unlinked at once: the open descriptor keeps the file alive, and nothing is left behind.
        char name[] = "/tmp/sumwise-child-XXXXXX";
        fileFd = ::mkstemp(name);
        if (fileFd < 0) std::abort();
        ::unlink(name);
    }
    if (::pipe(errPipe) != 0) std::abort();
    // Text still buffered here would be copied into the child and could be written twice.
    std::fflush(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        ::dup2(sink == Sink::Pipe ? outPipe[1] : fileFd, STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        if (sink == Sink::Pipe) {
            ::close(outPipe[0]);
            ::close(outPipe[1]);
        } else {
            ::close(fileFd);
        }
        ::close(errPipe[0]);
        ::close(errPipe[1]);
        body();
        StopIfFailed(StdOutFlush());
        ::_exit(0);
    }

    ChildResult result;
    // While the parent holds a write end, Collect would never see that pipe's end.
    if (sink == Sink::Pipe) ::close(outPipe[1]);
    ::close(errPipe[1]);
    Collect(sink == Sink::Pipe ? outPipe[0] : -1, errPipe[0], result.out, result.err);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    if (sink == Sink::RegularFile) {
        result.out = ReadWhole(fileFd);
        ::close(fileFd);
    }
    return result;
}

void StopIfFailed(IoStatus status) {
    if (status.failed) RunTimeStopIO(status.error);
}
