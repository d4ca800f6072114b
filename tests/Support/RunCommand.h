// Runs a program with an exact argument list in a child process, with no
// standard input, and collects its standard output, standard error and how it
// ended.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// Where the child's standard output goes.
enum class Out {
    Pipe,        // a pipe read by the caller
    File,        // a regular file, read after the end
    DevFull,     // /dev/full: every write fails with ENOSPC
    Closed,      // descriptor 1 not open: every write fails with EBADF
    BrokenPipe,  // a pipe whose reading end is already closed: EPIPE
    FullPipe,    // a pipe in non-blocking mode, filled to the brim before the start
    StuckPipe,   // a pipe in ordinary (blocking) mode, filled to the brim before the start
    Given,       // the caller's descriptor `outFd` (a terminal, a socket), which the caller reads
};

struct CommandOptions {
    std::string cwd;               // the child's working directory; "" keeps the caller's
    std::vector<std::string> env;  // NAME=value entries; the sanitizer options are passed on as well
    Out out = Out::Pipe;
    int outFd = -1;  // Given: what becomes the program's standard output
    bool closedIn = false;  // descriptor 0 not open, rather than /dev/null
    // SIGINT as the child inherits it: in its signal mask, or ignored (as a
    // shell starts a background command), rather than at its default.
    bool interruptBlocked = false;
    bool interruptIgnored = false;
    // Resource limits for the child, as prlimit(1) options ("--fsize=30"),
    // set on it by prlimit on the host, which then starts it.
    std::vector<std::string> limits;
};

struct CommandResult {
    std::string out;    // Pipe and File only
    std::string err;
    int exitCode = -1;  // -1 unless the process exited
    int signal = 0;     // the signal that ended it, if one did
};

struct CommandChild {
    pid_t pid = -1;
    Out out = Out::Pipe;
    int outFd = -1;  // the pipe's reading end (Pipe, FullPipe, StuckPipe), or the file (File)
    int errFd = -1;
    std::size_t filled = 0;  // FullPipe, StuckPipe: the '.' bytes ahead of the program's output
};

// Starts `program` with argv[0] = program and then `args`; in a cross build
// with an emulator, through the emulator. Standard input is /dev/null (or not
// open at all, with `closedIn`); SIGINT
// and SIGPIPE are at their defaults and no signal is blocked, unless the
// options say otherwise. Aborts the caller if the child cannot be started.
CommandChild StartCommand(const std::string& program, const std::vector<std::string>& args,
                          const CommandOptions& options = {});

// Collects everything the child writes until it ends, and how it ended. For
// FullPipe and StuckPipe, `out` begins with the filler, unless the caller has
// read it.
CommandResult FinishCommand(CommandChild& child);

// StartCommand then FinishCommand.
CommandResult RunCommand(const std::string& program, const std::vector<std::string>& args,
                         const CommandOptions& options = {});
