// The reference digest from a program, SUMWISE_ORACLE_PROGRAM (the host's
// md5sum), for a target that has no libcrypto: the bytes go to its standard
// input, and its first 32 hexadecimal digits are the digest. Under qemu-user
// the program is the host's own and runs natively, outside the emulator.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "Oracle.h"

namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The program's digest of `bytes`, given on its standard input.
std::string ProgramHex(std::string_view bytes) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return "oracle failed";
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]);
        return "oracle failed";
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // An environment of its own: nothing the test sets for its children (a
    // preloaded shim built for the target) reaches the host's program.
    char program[] = SUMWISE_ORACLE_PROGRAM;
    char locale[] = "LC_ALL=C";
    char* argv[] = {program, nullptr};
    char* envp[] = {locale, nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program, &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]), ::close(out[1]);
    const bool written = spawned == 0 && WriteAll(in[1], bytes);
    ::close(in[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = -1;
    if (spawned == 0) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.size() < 32) return "oracle failed";
    std::string hex;
    for (char ch : text.substr(0, 32)) {
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return "oracle failed";
        hex += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return hex;
}

}  // namespace

std::string OracleHex(std::string_view bytes) { return ProgramHex(bytes); }
