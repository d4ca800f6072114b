// Test-only preload library that injects faults into an unchanged sumwise
// process (what a struck call returns: tests/Support/InjectedFaults.h, shared
// with the whole-command fuzzer). It does nothing unless SUMWISE_FAULT names
// a fault, or two separated by a comma ("short" and one other, say
// "short,nothrow"):
//
//   eio      read(2) on the watched file fails with EIO once SUMWISE_FAULT_AT
//            bytes of it have been delivered.
//   shrink   once SUMWISE_FAULT_AT bytes of the watched file have been
//            delivered, the file is truncated to SUMWISE_FAULT_SIZE bytes.
//   grow     likewise, but SUMWISE_FAULT_SIZE bytes (byte i of them: i * 7 mod
//            251) are appended.
//   stall    the first read(2) on the watched file once SUMWISE_FAULT_AT bytes
//            of it have been delivered never returns (a device that hangs);
//            the report is written as it begins.
//   write    the SUMWISE_FAULT_AT-th write(2) to standard output (counted
//            from 1) fails with EIO; the writes before and after it succeed.
//   zero     likewise, but that write returns 0 (no byte taken, no error).
//   short    every write(2) to standard output delivers at most
//            SUMWISE_FAULT_MAX bytes (default 3), as a socket or a nearly
//            full disk may; with "write" or "zero", that write counts too.
//   slow     every write(2) to standard output waits 100 ms before it is
//            made, as a slow device's may, and first writes "write" to
//            SUMWISE_FAULT_REPORT; a signal that comes meanwhile runs its
//            handler and the wait goes on. With any other fault.
//   eintr    every other write(2) to standard output fails with EINTR before
//            it writes anything, as one that a signal cut short; with
//            "short" too, or alone.
//   readers  nothing fails; SUMWISE_FAULT_REPORT is rewritten after every
//            read(2) of the watched file with "<reads made by the main
//            thread> <reads made by any other thread>": who reads ahead.
//            With SUMWISE_FAULT_AT, a thread the program starts is held
//            back until the main thread has made that many reads (or for
//            10 s at most), as if it were never scheduled.
//   nothread pthread_create fails with EAGAIN; with SUMWISE_FAULT_REPORT,
//            that file is rewritten after every attempt with their number.
//   nothrow  operator new(size_t, nothrow_t) finds the heap exhausted.
//   startup  nothing fails; the shim's constructor, which runs before the
//            program's own, writes SUMWISE_FAULT_REPORT with 1 when SIGINT
//            is caught by then, else 0.
//   malloc   malloc, calloc and realloc find the heap exhausted from the
//            moment main is entered (not available under sanitizers, which
//            own the allocator).
//
// The watched file is SUMWISE_FAULT_FILE, an absolute path. When
// SUMWISE_FAULT_REPORT names a file, it is rewritten after every read of the
// watched file (but for "readers") with "<bytes delivered when the file changed> <bytes delivered
// in all>".
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

#include "InjectedFaults.h"

namespace {

enum class Fault { None, Eio, Shrink, Grow, Stall, Readers, Write, Zero, Nothread, Nothrow, Malloc, Startup };

struct Setup {
    Fault fault = Fault::None;
    const char* file = nullptr;
    const char* report = nullptr;
    unsigned long long at = 0;
    unsigned long long size = 0;
    unsigned long long writeMax = 0;  // short: bytes per write(2) to standard output; 0: no limit
    bool interruptWrites = false;     // eintr
    bool slowWrites = false;          // slow
};

Setup ReadSetup() {
    Setup s;
    const char* names = std::getenv("SUMWISE_FAULT");
    if (names == nullptr) return s;
    for (std::string_view rest = names; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (name == "short") s.writeMax = 3;
        if (name == "eintr") s.interruptWrites = true;
        if (name == "slow") s.slowWrites = true;
        if (name == "eio") s.fault = Fault::Eio;
        if (name == "shrink") s.fault = Fault::Shrink;
        if (name == "grow") s.fault = Fault::Grow;
        if (name == "stall") s.fault = Fault::Stall;
        if (name == "readers") s.fault = Fault::Readers;
        if (name == "write") s.fault = Fault::Write;
        if (name == "zero") s.fault = Fault::Zero;
        if (name == "nothread") s.fault = Fault::Nothread;
        if (name == "nothrow") s.fault = Fault::Nothrow;
        if (name == "malloc") s.fault = Fault::Malloc;
        if (name == "startup") s.fault = Fault::Startup;
    }
    s.file = std::getenv("SUMWISE_FAULT_FILE");
    s.report = std::getenv("SUMWISE_FAULT_REPORT");
    if (const char* at = std::getenv("SUMWISE_FAULT_AT")) s.at = std::strtoull(at, nullptr, 10);
    if (const char* size = std::getenv("SUMWISE_FAULT_SIZE")) s.size = std::strtoull(size, nullptr, 10);
    const char* max = std::getenv("SUMWISE_FAULT_MAX");
    if (s.writeMax != 0 && max != nullptr && std::strtoull(max, nullptr, 10) != 0) {
        s.writeMax = std::strtoull(max, nullptr, 10);
    }
    return s;
}

// Read before main, from the preload's constructor: getenv allocates nothing.
Setup setup;

unsigned long long deliveredAtChange = 0;
unsigned long long delivered = 0;
bool mutated = false;
std::atomic<unsigned long long> mainReads{0};
std::atomic<unsigned long long> otherReads{0};

void ReportLine(const char* line, int n);

using WriteFn = ssize_t (*)(int, const void*, size_t);

// The C library's write, looked up by the constructor: the program's first
// write may be the stop's, made in its SIGINT handler, where dlsym (which
// may allocate) must not run.
WriteFn realWrite = nullptr;

[[gnu::constructor]] void Ready() {
    setup = ReadSetup();
    realWrite = reinterpret_cast<WriteFn>(::dlsym(RTLD_NEXT, "write"));
    if (setup.fault == Fault::Startup) {
        struct sigaction now {};
        ::sigaction(SIGINT, nullptr, &now);
        ReportLine(now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN ? "1\n" : "0\n", 2);
    }
}

using ReadFn = ssize_t (*)(int, void*, size_t);

bool IsWatched(int fd) {
    if (setup.file == nullptr) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return std::strcmp(path, setup.file) == 0;
}

void ReportLine(const char* line, int n) {
    if (setup.report == nullptr) return;
    const int fd = ::open(setup.report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::write(fd, line, static_cast<size_t>(n)) != n) std::abort();
    ::close(fd);
}

void Report() {
    char line[64];
    ReportLine(line, std::snprintf(line, sizeof line, "%llu %llu\n", deliveredAtChange, delivered));
}

void Mutate() {
    if (setup.fault == Fault::Shrink) {
        if (::truncate(setup.file, static_cast<off_t>(setup.size)) != 0) std::abort();
    } else {
        const int fd = ::open(setup.file, O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0) std::abort();
        for (unsigned long long i = 0; i < setup.size; ++i) {
            const unsigned char byte = static_cast<unsigned char>(i * 7 % 251);
            if (::write(fd, &byte, 1) != 1) std::abort();
        }
        ::close(fd);
    }
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    static const ReadFn real = reinterpret_cast<ReadFn>(::dlsym(RTLD_NEXT, "read"));
    const bool watch = (setup.fault == Fault::Eio || setup.fault == Fault::Shrink || setup.fault == Fault::Grow ||
                        setup.fault == Fault::Stall || setup.fault == Fault::Readers) &&
                       IsWatched(fd);
    if (!watch) return real(fd, buffer, count);
    if (setup.fault == Fault::Readers) {
        const ssize_t n = real(fd, buffer, count);
        const int saved = errno;
        // The main thread's id is the process's.
        (::gettid() == ::getpid() ? mainReads : otherReads) += 1;
        char line[64];
        ReportLine(line, std::snprintf(line, sizeof line, "%llu %llu\n", mainReads.load(), otherReads.load()));
        errno = saved;
        return n;
    }
    if (setup.fault == Fault::Eio && delivered >= setup.at) return FaultReturn(CallFault::Fails);
    if (setup.fault == Fault::Stall && delivered >= setup.at) {
        deliveredAtChange = delivered;
        Report();
        for (;;) ::pause();  // a signal handler may run; the read never ends
    }
    const ssize_t n = real(fd, buffer, count);
    if (n > 0) {
        delivered += static_cast<unsigned long long>(n);
    }
    if (!mutated && (setup.fault == Fault::Shrink || setup.fault == Fault::Grow) && delivered >= setup.at) {
        mutated = true;
        deliveredAtChange = delivered;
        Mutate();
    }
    Report();
    return n;
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    // Before the constructor (a write from another library's), looked up here.
    const WriteFn real = realWrite != nullptr ? realWrite : reinterpret_cast<WriteFn>(::dlsym(RTLD_NEXT, "write"));
    static unsigned long long writes = 0;
    static unsigned long long calls = 0;
    if (setup.slowWrites && fd == STDOUT_FILENO) {
        const int saved = errno;
        ReportLine("write\n", 6);
        timespec wait{0, 100'000'000};
        while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
        errno = saved;
    }
    if (setup.interruptWrites && fd == STDOUT_FILENO && ++calls % 2 == 1) return FaultReturn(CallFault::Interrupted);
    if ((setup.fault == Fault::Write || setup.fault == Fault::Zero) && fd == STDOUT_FILENO && ++writes == setup.at) {
        return FaultReturn(setup.fault == Fault::Zero ? CallFault::TakesNothing : CallFault::Fails);
    }
    if (fd == STDOUT_FILENO) count = Shortened(count, setup.writeMax);
    return real(fd, buffer, count);
}

using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The held thread's own start (one thread at a time: the file layer's reader).
void* (*heldStart)(void*) = nullptr;
void* heldArgument = nullptr;

void* StartWhenReleased(void*) {
    const timespec step{0, 1'000'000};
    for (int waited = 0; mainReads.load() < setup.at && waited < 10'000; ++waited) ::nanosleep(&step, nullptr);
    return heldStart(heldArgument);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    if (setup.fault == Fault::Nothread) {
        static unsigned long long attempts = 0;
        char line[32];
        ReportLine(line, std::snprintf(line, sizeof line, "%llu\n", ++attempts));
        return NoThreadError;
    }
    static const CreateFn real = reinterpret_cast<CreateFn>(::dlsym(RTLD_NEXT, "pthread_create"));
    if (setup.fault == Fault::Readers && setup.at > 0) {
        heldStart = start;
        heldArgument = argument;
        return real(thread, attributes, StartWhenReleased, nullptr);
    }
    return real(thread, attributes, start, argument);
}

using NothrowNewFn = void* (*)(std::size_t, const std::nothrow_t&) noexcept;

void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
    if (setup.fault == Fault::Nothrow) {
        errno = ENOMEM;
        return nullptr;
    }
    // The mangled name spells size_t's type: unsigned long (m) or, on 32-bit ABIs, unsigned int (j).
    static const NothrowNewFn real = reinterpret_cast<NothrowNewFn>(
        ::dlsym(RTLD_NEXT, std::is_same_v<std::size_t, unsigned long> ? "_ZnwmRKSt9nothrow_t" : "_ZnwjRKSt9nothrow_t"));
    return real(size, tag);
}

// A sanitizer's runtime owns the allocator and the start-up: the shim, loaded
// ahead of it, must replace neither.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SUMWISE_SHIM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SUMWISE_SHIM_SANITIZED 1
#endif
#endif

#ifndef SUMWISE_SHIM_SANITIZED
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);

static bool mallocExhausted = false;

void* malloc(size_t size) {
    if (mallocExhausted) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    if (mallocExhausted) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
    if (mallocExhausted) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(p, size);
}

// Arms the malloc fault between start-up and main.
using MainFn = int (*)(int, char**, char**);
using StartFn = int (*)(MainFn, int, char**, void (*)(), void (*)(), void (*)(), void*);
static MainFn realMain;
static int ExhaustedMain(int argc, char** argv, char** envp) {
    mallocExhausted = true;
    return realMain(argc, argv, envp);
}
#if defined(__powerpc__)
// PowerPC's glibc takes main in a record of its own, after the auxiliary vector.
struct StartupInfo {
    void* sdaBase;
    MainFn main;
    void* init;
    void (*fini)();
};
using PowerStartFn = int (*)(int, char**, char**, void*, void (*)(), StartupInfo*, char**);
int __libc_start_main(int argc, char** argv, char** envp, void* auxv, void (*rtldFini)(), StartupInfo* info,
                      char** stackOnEntry) {
    const PowerStartFn real = reinterpret_cast<PowerStartFn>(::dlsym(RTLD_NEXT, "__libc_start_main"));
    StartupInfo armed = *info;  // lives on: __libc_start_main does not return
    if (ReadSetup().fault == Fault::Malloc) {
        realMain = armed.main;
        armed.main = ExhaustedMain;
    }
    return real(argc, argv, envp, auxv, rtldFini, &armed, stackOnEntry);
}
#else
int __libc_start_main(MainFn main, int argc, char** argv, void (*init)(), void (*fini)(), void (*rtldFini)(),
                      void* stackEnd) {
    const StartFn real = reinterpret_cast<StartFn>(::dlsym(RTLD_NEXT, "__libc_start_main"));
    if (ReadSetup().fault == Fault::Malloc) {
        realMain = main;
        main = ExhaustedMain;
    }
    return real(main, argc, argv, init, fini, rtldFini, stackEnd);
}
#endif
}
#endif
