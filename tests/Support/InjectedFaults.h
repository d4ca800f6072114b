// The faults that the tests inject into sumwise's calls to the system, and
// what a struck call does. Two injectors use this one description: the fault
// shim (tests/Hardening/FaultShim.cpp), preloaded into the real binary and
// chosen by SUMWISE_FAULT, and the whole-command fuzzer
// (tests/fuzz/FuzzCommand.cpp), whose link wraps the calls and whose input
// chooses. Each injector decides which call a fault strikes; what the call
// then returns is decided here.
//
//   the call              what it does                   shim       fuzzer
//   read(2)               fails with EIO                 eio        ReadFails
//                         cut short by EINTR             -          ReadInterrupted
//                         delivers a few bytes at most   -          ReadShort
//   write(2) to stdout    fails with EIO                 write      WriteFails
//                         takes no byte, no error        zero       -
//                         cut short by EINTR             eintr      WriteInterrupted, WriteBreakCut
//                         would block (EAGAIN)           -          WriteAgain
//                         takes a few bytes at most      short      WriteShort
//   pthread_create(3)     fails with EAGAIN              nothread   NoThread
//   new (nothrow)         finds no room                  nothrow    Heap (a context), NoRing (the ring)
//
// Header-only and free of allocation, since the shim's calls may run in a
// signal handler and before main.
#pragma once

#include <cerrno>
#include <cstddef>
#include <sys/types.h>

// What a struck read or write returns instead of doing its work.
enum class CallFault {
    Fails,         // -1 with EIO: a device error
    TakesNothing,  // 0, errno untouched: a write that makes no progress
    Interrupted,   // -1 with EINTR: a signal cut the call short before any byte
    Again,         // -1 with EAGAIN: a non-blocking output that is full
};

// The struck call's result, with errno set as the fault says.
inline ssize_t FaultReturn(CallFault fault) {
    switch (fault) {
    case CallFault::TakesNothing: return 0;
    case CallFault::Fails: errno = EIO; break;
    case CallFault::Interrupted: errno = EINTR; break;
    case CallFault::Again: errno = EAGAIN; break;
    }
    return -1;
}

// A short transfer: at most `most` bytes of a call of `size` (0: no limit).
constexpr std::size_t Shortened(std::size_t size, std::size_t most) {
    return most != 0 && size > most ? most : size;
}

// What pthread_create returns when the thread cannot be started.
inline constexpr int NoThreadError = EAGAIN;
