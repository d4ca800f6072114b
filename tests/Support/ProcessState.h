// What Linux's /proc shows of a running child: the system call it is in and
// its state, where a descriptor leads, whether a SIGINT is pending, an entry's
// text. Tests wait with them until a program waits where the test needs it.
#pragma once

#include <string>
#include <sys/syscall.h>
#include <sys/types.h>

// System call numbers as /proc shows them: the target's own, or under an
// emulator those of the host (x86-64) that the emulator makes on the
// program's behalf.
#ifdef SUMWISE_EMULATOR
inline constexpr long kSysRead = 0;
inline constexpr long kSysWrite = 1;
inline constexpr long kSysOpenAt = 257;
#else
inline constexpr long kSysRead = SYS_read;
inline constexpr long kSysWrite = SYS_write;
inline constexpr long kSysOpenAt = SYS_openat;
#endif

// The child's current system call: its number, its first argument and the
// process's state letter ('S': asleep). False while it runs, or when /proc
// cannot tell.
bool CurrentSyscall(pid_t pid, long& number, unsigned long long& firstArg, char& state);

// Where the child's descriptor `fd` leads (a path, "pipe:[...]"), or "".
std::string FdTarget(pid_t pid, unsigned long long fd);

// True when `pid` has a SIGINT pending, to it or to its process.
bool InterruptPending(pid_t pid);

// The text of /proc/<pid>/<entry> (its first 255 bytes), or "" when it
// cannot be read.
std::string ProcEntry(pid_t pid, const char* entry);
