// Runs the built sumwise binary with an exact argv and collects its standard
// output, standard error and exit status.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

enum class Out {
    Pipe,        // a pipe read by the test
    File,        // a regular file, read after the run
    DevFull,     // /dev/full: every write fails with ENOSPC
    Closed,      // descriptor 1 not open: every write fails with EBADF
    BrokenPipe,  // a pipe whose reading end is already closed: EPIPE
};

struct CommandResult {
    std::string out;    // Pipe and File only
    std::string err;
    int exitCode = -1;  // -1 unless the process exited
    int signal = 0;     // the signal that ended it, if one did
};

struct Spawned {
    pid_t pid = -1;
    Out out = Out::Pipe;
    int outFd = -1;  // the pipe's reading end, or the file
    int errFd = -1;
};

// Starts sumwise with argv {"sumwise", args...}, standard input /dev/null,
// SIGINT and SIGPIPE at their defaults and no signal blocked.
Spawned SpawnSumwise(const std::vector<std::string>& args, Out out = Out::Pipe);

// Waits for it to end and collects what it wrote.
CommandResult FinishSumwise(Spawned& spawned);

inline CommandResult RunSumwise(const std::vector<std::string>& args, Out out = Out::Pipe) {
    Spawned s = SpawnSumwise(args, out);
    return FinishSumwise(s);
}

// The 32 upper-case hexadecimal digits of MD5(bytes), from libcrypto.
std::string OracleDigest(const std::string& bytes);

// `text` as the text output writes it: every LF as CR LF.
std::string AsWritten(const std::string& text);

// The string report line for `text` and the file report line for `name` of
// a file holding `bytes`, digests from the oracle.
std::string StringLine(const std::string& text);
std::string FileLine(const std::string& name, const std::string& bytes);
