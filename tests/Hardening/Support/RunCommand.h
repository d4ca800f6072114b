// Runs a program with an exact argument list in a child process, with no
// standard input, and collects its standard output, standard error and how it
// ended.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct CommandOptions {
    std::string cwd;                  // the child's working directory; "" keeps the caller's
    std::vector<std::string> env;     // NAME=value entries; the sanitizer options are passed on as well
    bool stdoutToFile = false;        // a regular file instead of a pipe
};

struct CommandResult {
    std::string out;
    std::string err;
    int exitCode = -1;  // -1 unless the process exited
    int signal = 0;     // the signal that ended it, if one did
};

struct CommandChild {
    pid_t pid = -1;
    int outFd = -1;  // pipe, or the regular file (read after the end)
    int errFd = -1;
    bool outIsFile = false;
};

// Starts `program` with argv[0] = program and then `args`. Standard input is
// /dev/null. Aborts the caller if the child cannot be started.
CommandChild StartCommand(const std::string& program, const std::vector<std::string>& args,
                          const CommandOptions& options = {});

// Collects everything the child writes until it ends, and how it ended.
CommandResult FinishCommand(CommandChild& child);

// StartCommand then FinishCommand.
CommandResult RunCommand(const std::string& program, const std::vector<std::string>& args,
                         const CommandOptions& options = {});
