/*
 * Starts a program with posix_spawn, its descriptors wired as the options ask, and gathers what it
 * wrote. StartCommand builds the argument and environment vectors, prepares the output and returns
 * a CommandChild, which holds the descriptors to read and a process not yet waited for.
 * FinishCommand must then be called on it to drain the pipes, reap the process and close the
 * descriptors. A checked step that fails aborts the calling process through Require.
 */
#include "RunCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Prints the text of errno, so errno must describe the failure when `ok` is false.
void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "RunCommand: %s: %s\n", what, std::strerror(errno));
        std::abort();
    }
}

#ifdef SUMWISE_EMULATOR
// The cross build's CMAKE_CROSSCOMPILING_EMULATOR (qemu-user): every target
// program starts through it.
const char* const kEmulator[] = {SUMWISE_EMULATOR};
#endif

}  // namespace

CommandChild StartCommand(const std::string& program, const std::vector<std::string>& args,
                          const CommandOptions& options) {
    // This is the child's whole environment: nothing else of the caller's is inherited, so a
    // variable such as PATH has to come in through the options.
    std::vector<std::string> env = options.env;
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    // Holds pointers into `prlimit`, `program` and `args`, so none of these may change before the
    // spawn.
    std::vector<char*> argv;
    std::vector<std::string> prlimit;
    if (!options.limits.empty()) {
        prlimit = options.limits;
        // The limit "--fsize=30" gives "/usr/bin/prlimit --fsize=30 -- program args". prlimit
        // replaces itself with the command after "--", so the pid stays the same. The pointers are
        // taken once the list is complete, since growing it can move the words.
        prlimit.insert(prlimit.begin(), "/usr/bin/prlimit");
        prlimit.push_back("--");
        for (std::string& word : prlimit) argv.push_back(word.data());
    }
#ifdef SUMWISE_EMULATOR
    for (const char* word : kEmulator) argv.push_back(const_cast<char*>(word));
    // The loader's variables (LD_PRELOAD) are for the target program, not for
    // the emulator, which the host's loader starts; qemu-user hands on those
    // named in QEMU_SET_ENV.
    std::string loaderEnv;
    // The variables leave `env` and are joined into one entry: LD_A=1 and LD_B=2 become
    // QEMU_SET_ENV=LD_A=1,LD_B=2.
    std::erase_if(env, [&loaderEnv](const std::string& e) {
        if (!e.starts_with("LD_")) return false;
        loaderEnv += (loaderEnv.empty() ? "QEMU_SET_ENV=" : ",") + e;
        return true;
    });
    if (!loaderEnv.empty()) env.push_back(loaderEnv);
#endif
    // The file to start is the outermost wrapper, or the program itself when there is none, so it
    // is picked before the program joins `argv`.
    const char* const path = argv.empty() ? program.c_str() : argv[0];
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    CommandChild child;
    child.out = options.out;
    int err[2];
    // Close-on-exec keeps the original descriptors out of spawned programs, which hold just their
    // dup2 copies. A stray writing end elsewhere would hold off the end of file that FinishCommand
    // waits for.
    Require(::pipe2(err, O_CLOEXEC) == 0, "pipe");
    int out[2] = {-1, -1};

    // posix_spawn rather than fork: cheap even from a parent with a large
    // address space (sanitizers, fuzzers).
    posix_spawn_file_actions_t actions;
    Require(::posix_spawn_file_actions_init(&actions) == 0, "spawn actions");
    if (options.closedIn) {
        ::posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    } else {
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    switch (options.out) {
    case Out::Pipe:
    case Out::BrokenPipe:
        Require(::pipe2(out, O_CLOEXEC) == 0, "pipe");
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The reading end goes before the spawn, so even the program's first write finds no
        // reader.
        if (options.out == Out::BrokenPipe) {
            ::close(out[0]);
            out[0] = -1;
        }
        break;
    case Out::FullPipe:
    case Out::StuckPipe: {
        // O_NONBLOCK belongs to the writing end's open file, which the child shares.
        Require(::pipe2(out, O_CLOEXEC) == 0, "pipe");
        Require(::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK) == 0, "fcntl");
        static const std::string filler(65536, '.');
        // Ever smaller pieces, down to one byte, use up the room that a larger write is refused
        // for. EAGAIN is the one expected way for each round to end.
        for (std::size_t piece = filler.size(); piece > 0; piece /= 2) {
            ssize_t n;
            while ((n = ::write(out[1], filler.data(), piece)) > 0) child.filled += static_cast<std::size_t>(n);
            Require(errno == EAGAIN, "fill");
        }
        // Filling needs the non-blocking mode, or the last write would hang here; clearing it
        // afterwards makes the program's own write wait until somebody reads.
        if (options.out == Out::StuckPipe) {
            Require(::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) & ~O_NONBLOCK) == 0, "fcntl");
        }
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        break;
    }
    case Out::File: {
        char path[] = "/tmp/sumwise-out-XXXXXX";
        // The name is removed at once, so the file lives only as long as a descriptor to it is
        // open and nothing stays behind in /tmp.
        out[0] = ::mkostemp(path, O_CLOEXEC);
        Require(out[0] >= 0, "mkostemp");
        ::unlink(path);
        ::posix_spawn_file_actions_adddup2(&actions, out[0], STDOUT_FILENO);
        break;
    }
    // The descriptor remains the caller's: `child.outFd` stays -1, so FinishCommand neither reads
    // nor closes it.
    case Out::Given:
        ::posix_spawn_file_actions_adddup2(&actions, options.outFd, STDOUT_FILENO);
        break;
    case Out::DevFull:
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
        break;
    case Out::Closed:
        ::posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
    }
    ::posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The change of directory happens before the program is started, so a relative `program` path
    // is looked up from `cwd`.
    if (!options.cwd.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    // The test's own signal dispositions and mask must not leak into the program.
    posix_spawnattr_t attributes;
    Require(::posix_spawnattr_init(&attributes) == 0, "spawn attributes");
    sigset_t mask, defaults;
    sigemptyset(&mask);
    sigemptyset(&defaults);
    if (options.interruptBlocked) sigaddset(&mask, SIGINT);
    // An ignored signal stays ignored through the spawn: the caller's own
    // SIGINT is ignored around it.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    if (options.interruptIgnored) {
        ::sigaction(SIGINT, &ignore, &before);
    } else {
        // SIGINT is reset only here: resetting it in the other case would undo the ignoring that
        // the child is meant to inherit.
        sigaddset(&defaults, SIGINT);
    }
    sigaddset(&defaults, SIGPIPE);
    ::posix_spawnattr_setsigmask(&attributes, &mask);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int spawned = ::posix_spawn(&child.pid, path, &actions, &attributes, argv.data(), envp.data());
    if (options.interruptIgnored) ::sigaction(SIGINT, &before, nullptr);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error number instead of setting errno, which Require prints.
    errno = spawned;
    Require(spawned == 0, "posix_spawn");
    // While the parent kept a writing end open, its own reads in FinishCommand would never reach
    // the end of file.
    if (out[1] >= 0) ::close(out[1]);
    ::close(err[1]);
    child.outFd = out[0];
    child.errFd = err[0];
    return child;
}

// Call this once for each child, since it leaves `child` at its defaults. It reads until the last
// copy of each writing end is closed, so a descendant that keeps one open delays the return even
// after the program itself has ended.
CommandResult FinishCommand(CommandChild& child) {
    CommandResult result;
    std::string* sinks[2] = {&result.out, &result.err};
    // Both pipes are drained together so that neither can fill and block.
    const bool pipe = child.out == Out::Pipe || child.out == Out::FullPipe || child.out == Out::StuckPipe;
    // poll skips negative descriptors: an output without a pipe starts out as -1, a drained one is
    // set to -1, and the loop ends when both are.
    pollfd fds[2] = {{pipe ? child.outFd : -1, POLLIN, 0}, {child.errFd, POLLIN, 0}};
    char buffer[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (::poll(fds, 2, -1) < 0) {
            Require(errno == EINTR, "poll");
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, a hang-up without data too, since the read that returns 0
            // is what retires the descriptor.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
            }
        }
    }
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0) Require(errno == EINTR, "waitpid");
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    if (child.out == Out::File) {
        ssize_t n;
        // The child wrote through the same open file and so moved its shared offset to the end;
        // pread with an offset of its own starts from the first byte regardless.
        off_t offset = 0;
        while ((n = ::pread(child.outFd, buffer, sizeof buffer, offset)) > 0) {
            result.out.append(buffer, static_cast<std::size_t>(n));
            offset += n;
        }
    }
    if (child.outFd >= 0) ::close(child.outFd);
    ::close(child.errFd);
    child = {};
    return result;
}

CommandResult RunCommand(const std::string& program, const std::vector<std::string>& args,
                         const CommandOptions& options) {
    CommandChild child = StartCommand(program, args, options);
    return FinishCommand(child);
}
