/*
 * Launches the sumwise binary with chosen standard streams, gathers its output and status, and
 * builds the report lines to expect from it. SpawnSumwise prepares descriptors, signal state and
 * argv, then passes the pid and the parent's descriptors to FinishSumwise in a Spawned.
 * FinishSumwise drains the pipes before it waits for the child, and it closes those descriptors,
 * so it runs once per Spawned. The line builders take digests from libcrypto, independently of the
 * program under test.
 */
#include "CommandRunner.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A false `ok` ends the whole test process, not just the current test.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::perror(what);
        std::abort();
    }
}

// Reads from the current offset, so the caller rewinds first; a read error other than EINTR ends
// the text at what has arrived.
std::string ReadToEnd(int fd) {
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            text.append(chunk, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return text;
        }
    }
}

}  // namespace

Spawned SpawnSumwise(const std::vector<std::string>& args, Out out) {
    Spawned s;
    s.out = out;
    int errPipe[2];
    // Close-on-exec keeps the pipe ends themselves out of the child; the copies made by dup2 lack
    // the flag and survive the exec.
    Check(::pipe2(errPipe, O_CLOEXEC) == 0, "pipe2");
    int outPipe[2] = {-1, -1};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    switch (out) {
    case Out::Pipe:
    case Out::BrokenPipe:
        Check(::pipe2(outPipe, O_CLOEXEC) == 0, "pipe2");
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
        // Closing the reading end before the spawn leaves no moment at which the child's first
        // write could succeed.
        if (out == Out::BrokenPipe) {
            ::close(outPipe[0]);
            outPipe[0] = -1;
        }
        break;
    case Out::File: {
        char name[] = "/tmp/sumwise-out-XXXXXX";
        // The file stays alive through its descriptors after the unlink. The child's descriptor 1
        // shares this one's offset, hence the rewind in FinishSumwise.
        s.outFd = ::mkostemp(name, O_CLOEXEC);
        Check(s.outFd >= 0, "mkostemp");
        ::unlink(name);
        posix_spawn_file_actions_adddup2(&actions, s.outFd, STDOUT_FILENO);
        break;
    }
    case Out::DevFull:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
        break;
    case Out::Closed:
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
    }
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so a test that ignores SIGPIPE would otherwise
    // pass that on to sumwise.
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    std::string program = "sumwise";
    argv.push_back(program.data());
    // argv needs writable char pointers; the copies must live, unresized, until posix_spawn
    // returns.
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    const int rc = ::posix_spawn(&s.pid, SUMWISE_BINARY, &actions, &attr, argv.data(), environ);
    Check(rc == 0, "posix_spawn " SUMWISE_BINARY);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);

    ::close(errPipe[1]);
    s.errFd = errPipe[0];
    // While the parent holds a writing end, reading the pipe never reaches end of file.
    if (outPipe[1] >= 0) ::close(outPipe[1]);
    if (out == Out::Pipe) s.outFd = outPipe[0];
    return s;
}

CommandResult FinishSumwise(Spawned& s) {
    CommandResult r;
    // Both pipes are drained together so that neither can fill and block.
    pollfd fds[2] = {{s.out == Out::Pipe ? s.outFd : -1, POLLIN, 0}, {s.errFd, POLLIN, 0}};
    // Two streams for Out::Pipe, otherwise standard error alone; poll skips the entry whose
    // descriptor is -1.
    int open = (fds[0].fd >= 0) + 1;
    char chunk[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            Check(errno == EINTR, "poll");
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, POLLHUP too: buffered bytes come first, then the 0 that
            // closes the entry.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(s.pid, &status, 0) < 0) Check(errno == EINTR, "waitpid");
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    if (s.out == Out::File) {
        ::lseek(s.outFd, 0, SEEK_SET);
        r.out = ReadToEnd(s.outFd);
        ::close(s.outFd);
    }
    s.pid = -1;
    return r;
}

std::string OracleDigest(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    Check(EVP_Digest(bytes.data(), bytes.size(), md, &size, EVP_md5(), nullptr) == 1, "EVP_Digest");
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: byte 0x9C gives "9C".
        text += hex[md[i] >> 4];
        text += hex[md[i] & 15];
    }
    return text;
}

std::string AsWritten(const std::string& text) {
    std::string written;
    for (char c : text) {
        // A CR already present stays, so CR LF becomes CR CR LF.
        if (c == '\n') written += '\r';
        written += c;
    }
    return written;
}

std::string StringLine(const std::string& text) {
    // The digest covers the text as given, before any CR is added for display.
    return "MD5(\"" + AsWritten(text) + "\") = " + OracleDigest(text) + "\r\n";
}

std::string FileLine(const std::string& name, const std::string& bytes) {
    return "MD5(" + AsWritten(name) + ") = " + OracleDigest(bytes) + "\r\n";
}
