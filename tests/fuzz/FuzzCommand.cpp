// Whole-command fuzzer: sumwise's own driver (SumwiseMain on the words that
// ProgramWords takes from an argv) on any argument words, with standard
// output a pipe or a regular file, in a scratch directory, now and then with
// a fault injected, writes exactly what the command model gives and ends with
// its status, and writes nothing on standard error.
//
// Each input runs in a child forked from the fuzzer (RunChild, as the
// driver's tests run it): the program readies its units once per process,
// and a run-time stop ends the process it runs in. libFuzzer reads the
// coverage counters of its own process, so the child clears its copy of them
// as it starts and, as it ends (every end of it goes through _exit, which the
// link wraps), copies them into memory it shares with the fuzzer, which adds
// them to its own. So the fuzzer is guided by the program's coverage; this
// file and the model are built without coverage and add none of their own.
//
// Faults come in through the link too: read(2), write(2), pthread_create(3)
// and the nothrow operators new are wrapped or replaced in the child (what a
// struck call returns: tests/Support/InjectedFaults.h, shared with the fault
// shim). The k-th read of the file fails (EIO) or is broken off by a SIGINT;
// the k-th write to standard output fails (EIO), is broken off by a SIGINT
// (before it or after it is written), or is interrupted without one; reads or
// writes come short; the heap has no room for a context, or none for the
// read-ahead ring; the reader thread cannot be started; the FIFO's writer
// sends a SIGINT once the program has opened it and writes nothing; or a
// second SIGINT cuts off the stop line's first write.
// A fault the run never reaches leaves it ordinary.
//
// Input layout:
//   byte 0     bit 0: standard output is a regular file, not a pipe
//   byte 1     the fault (Fault below, modulo their number)
//   byte 2     k = byte 2 + 1, the read or the write the fault strikes;
//              short writes deliver at most (byte 2 mod 16) + 1 bytes, short
//              reads at most ((byte 2 mod 64) + 1) * 1021
//   bytes 3-5  the size of the file `data`, little endian: up to 16 MiB, twice
//              the file layer's ring, so that its reader can fill the ring
//   byte 6     the seed of its bytes; the FIFO `fifo` delivers the same bytes
//   the rest   the argument words, each ended by a NUL byte (the last one by
//              the end of the input); no words at all when nothing follows.
// A '/' stays only after a character that is neither a blank, a '.' nor a
// '/' in the same word, else it becomes '_': a name then reaches nothing
// outside the scratch directory, but for directories (which the program
// refuses) through a last "..".
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CommandLine.h"
#include "CommandModel.h"
#include "FuzzWords.h"
#include "HeapCases.h"
#include "InjectedFaults.h"
#include "Sumwise.h"
#include "Vectors.h"

// The link's names for the wrapped functions (-Wl,--wrap=...), and the
// bounds of the coverage counters, which the linker defines.
extern "C" {
ssize_t __real_read(int fd, void* buffer, std::size_t size);
ssize_t __real_write(int fd, const void* bytes, std::size_t size);
int __real_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*), void* argument);
[[noreturn]] void __real__exit(int status);
int __llvm_profile_write_file(void) __attribute__((weak));  // in a source-coverage build only
extern std::uint8_t __start___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
extern std::uint8_t __stop___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
}

namespace {

enum class Fault : std::uint8_t {
    None,
    Heap,
    ReadFails,
    ReadBreak,
    ReadShort,
    ReadInterrupted,
    WriteFails,
    WriteBreak,     // a SIGINT, then the write
    WriteBreakCut,  // a SIGINT that cuts the write off (EINTR)
    WriteShort,
    WriteAgain,        // EAGAIN once
    WriteInterrupted,  // EINTR once, no signal
    FifoBreak,
    NoRing,    // no memory for the read-ahead ring
    NoThread,  // the reader thread cannot be started
    WriteBreakTwice,  // WriteBreakCut, and a second SIGINT cuts the stop line's first write off
    Count
};

struct Input {
    bool toFile = false;
    Fault fault = Fault::None;
    std::uint32_t at = 1;
    std::size_t readMax = 0;
    std::size_t writeMax = 0;
    std::size_t dataSize = 0;
    std::uint8_t seed = 0;
    std::vector<std::string> words;
};

Input Decode(const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[7] = {};
    std::memcpy(head, data, std::min(size, sizeof head));
    Input in;
    in.toFile = (head[0] & 1) != 0;
    in.fault = static_cast<Fault>(head[1] % static_cast<std::uint8_t>(Fault::Count));
    in.at = head[2] + 1u;
    in.writeMax = head[2] % 16 + 1;
    in.readMax = (head[2] % 64 + 1) * 1021;
    in.dataSize = head[3] | head[4] << 8 | head[5] << 16;
    in.seed = head[6];
    if (size > sizeof head) in.words = WordsAfterFirstByte(data + sizeof head - 1, size - sizeof head + 1);
    for (std::string& word : in.words) {
        for (std::size_t i = 0; i < word.size(); ++i) {
            const char before = i > 0 ? word[i - 1] : ' ';
            if (word[i] == '/' && (before == ' ' || before == '\t' || before == '.' || before == '/')) word[i] = '_';
        }
    }
    return in;
}

// --- what the fuzzer and the child share ---------------------------------------

struct Shared {
    std::atomic<int> struck;         // the fault struck (2: and its second SIGINT too)
    std::atomic<std::size_t> shown;  // a write fault: the bytes on standard output ahead of the stop line
};

Shared* shared = nullptr;
std::uint8_t* sharedCounters = nullptr;

std::size_t CounterCount() { return static_cast<std::size_t>(__stop___sancov_cntrs - __start___sancov_cntrs); }

void MapShared() {
    const std::size_t size = sizeof(Shared) + CounterCount();
    void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) std::abort();
    shared = new (map) Shared{};
    sharedCounters = static_cast<std::uint8_t*>(map) + sizeof(Shared);
}

// --- the child's faults ----------------------------------------------------------

bool inChild = false;
Input childInput;  // the run's faults, in the child
std::atomic<std::uint32_t> reads{0};
std::atomic<std::uint32_t> writes{0};
std::atomic<std::size_t> delivered{0};  // bytes written to standard output before the fault struck

void Strike(std::size_t shown) {
    shared->shown.store(shown);
    shared->struck.store(1);
}

// A SIGINT for the program: on its main thread at once (the handler stops
// the run there), from another thread to the process, and then that thread
// never goes on, so that the main thread cannot finish before the stop.
void Break() {
    if (::syscall(SYS_gettid) == ::getpid()) {
        ::raise(SIGINT);
        return;
    }
    ::kill(::getpid(), SIGINT);
    for (;;) ::pause();
}

// The FIFO's writer, a thread of the child: it waits for the program to open
// the FIFO, then writes the bytes and closes it, or sends the SIGINT.
const std::string* fifoBytes = nullptr;
std::string fifoPath;

void* WriteFifo(void*) {
    const int fd = ::open(fifoPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (childInput.fault == Fault::FifoBreak) {
        Strike(0);
        Break();
    }
    for (std::size_t done = 0; done < fifoBytes->size();) {
        const ssize_t n = ::write(fd, fifoBytes->data() + done, fifoBytes->size() - done);
        if (n <= 0) break;  // the program stopped reading
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return nullptr;
}

void StartFifoWriter() {
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);  // the program's SIGINT is not this thread's
    pthread_t writer;
    if (__real_pthread_create(&writer, nullptr, WriteFifo, nullptr) != 0) std::abort();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

extern "C" ssize_t __wrap_read(int fd, void* buffer, std::size_t size) {
    if (!inChild || fd <= STDERR_FILENO) return __real_read(fd, buffer, size);
    const bool now = reads.fetch_add(1) + 1 == childInput.at;
    switch (childInput.fault) {
    case Fault::ReadFails:
        if (now) {
            Strike(0);
            return FaultReturn(CallFault::Fails);
        }
        break;
    case Fault::ReadBreak:
        if (now) {
            Strike(0);
            Break();
        }
        break;
    case Fault::ReadInterrupted:
        if (now) return FaultReturn(CallFault::Interrupted);
        break;
    case Fault::ReadShort: size = Shortened(size, childInput.readMax); break;
    default: break;
    }
    return __real_read(fd, buffer, size);
}

extern "C" ssize_t __wrap_write(int fd, const void* bytes, std::size_t size) {
    if (!inChild || fd != STDOUT_FILENO) return __real_write(fd, bytes, size);
    const bool now = writes.fetch_add(1) + 1 == childInput.at;
    switch (childInput.fault) {
    case Fault::WriteFails:
        if (now) {
            Strike(delivered.load());
            return FaultReturn(CallFault::Fails);
        }
        break;
    case Fault::WriteBreak:
        if (now) {
            Strike(delivered.load());
            ::raise(SIGINT);  // inside the output's deferred stretch: only recorded
            const ssize_t n = __real_write(fd, bytes, size);
            if (n > 0) shared->shown.fetch_add(static_cast<std::size_t>(n));
            return n;
        }
        break;
    case Fault::WriteBreakTwice:
        if (shared->struck.load() == 1) {
            shared->struck.store(2);  // the stop line's first write, once
            ::raise(SIGINT);
            return FaultReturn(CallFault::Interrupted);
        }
        [[fallthrough]];
    case Fault::WriteBreakCut:
        if (now) {
            Strike(delivered.load());
            ::raise(SIGINT);
            return FaultReturn(CallFault::Interrupted);
        }
        break;
    case Fault::WriteAgain:
    case Fault::WriteInterrupted:
        if (now) return FaultReturn(childInput.fault == Fault::WriteAgain ? CallFault::Again : CallFault::Interrupted);
        break;
    case Fault::WriteShort: size = Shortened(size, childInput.writeMax); break;
    default: break;
    }
    const ssize_t n = __real_write(fd, bytes, size);
    if (n > 0 && shared->struck.load() == 0) delivered.fetch_add(static_cast<std::size_t>(n));
    return n;
}

// Every end of the child: the run's counters go to the fuzzer (and in a
// build with clang's source coverage, the child's profile to its file).
extern "C" [[noreturn]] void __wrap__exit(int status) {
    if (inChild) {
        std::memcpy(sharedCounters, __start___sancov_cntrs, CounterCount());
        if (__llvm_profile_write_file != nullptr) __llvm_profile_write_file();
    }
    __real__exit(status);
}

extern "C" int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*),
                                     void* argument) {
    if (inChild && childInput.fault == Fault::NoThread) return NoThreadError;
    return __real_pthread_create(thread, attributes, run, argument);
}

// The engine's context: with the Heap fault there is no room.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (inChild && childInput.fault == Fault::Heap) return nullptr;
    try {
        return ::operator new(size);  // paired with the ordinary delete
    } catch (...) {
        return nullptr;
    }
}

// The file layer's ring: with the NoRing fault there is no room.
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    if (inChild && childInput.fault == Fault::NoRing) return nullptr;
    try {
        return ::operator new[](size, alignment);  // paired with the ordinary aligned delete[]
    } catch (...) {
        return nullptr;
    }
}

namespace {

// --- the scratch directory -------------------------------------------------------

char scratch[] = "/tmp/sumwise-fuzz-XXXXXX";  // plain storage: still valid in atexit handlers

void RemoveScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

void WriteWhole(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

ino_t InodeOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) std::abort();
    return st.st_ino;
}

ino_t dataInode = 0;

void MakeScratch() {
    if (::mkdtemp(scratch) == nullptr) std::abort();
    const std::string d = scratch;
    const std::pair<const char*, std::string> files[] = {
        {"abc", "abc"},         {"empty", ""},
        {"a b", "two words"},   {"x\ty", "tab\r\n"},
        {"l\nf", std::string(3000, '\n')}, {"-", "dash"},
        {"dir/abc", "in a folder"}, {"dir/sub dir/f", std::string(1025, 'f')},
        {"data", ""},
    };
    std::filesystem::create_directories(d + "/dir/sub dir");
    for (const auto& [name, contents] : files) WriteWhole(d + "/" + name, contents);
    if (::mkfifo((d + "/fifo").c_str(), 0600) != 0) std::abort();
    dataInode = InodeOf(d + "/data");
    fifoPath = d + "/fifo";
    std::atexit(RemoveScratch);
}

// The bytes of `data` and of the FIFO for a size and a seed: xorshift, so
// that no two stretches of the file look alike.
struct DataBytes {
    std::size_t size = 0;
    std::uint8_t seed = 0;
    std::string bytes;
    bool onDisk = true;  // the file holds these bytes
};
DataBytes dataBytes;

void UseData(std::size_t size, std::uint8_t seed) {
    if (size == dataBytes.size && seed == dataBytes.seed) return;
    dataBytes.size = size;
    dataBytes.seed = seed;
    dataBytes.bytes.resize(size);
    std::uint64_t x = 0x9E3779B97F4A7C15u * (seed + 1u);
    for (std::size_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(&dataBytes.bytes[i], &x, std::min<std::size_t>(8, size - i));
    }
    dataBytes.onDisk = false;
}

// What a name denotes for the model. The fixed files are read once; `data`
// is written when a run names it.
std::map<ino_t, std::string> fixedContents;
const Input* input = nullptr;  // the run's
bool fifoNamed = false;
bool opens = false;  // the name opens for reading

ModelFile Lookup(const std::string& name) {
    const std::string path = std::string(scratch) + "/" + name;
    struct stat st;
    ModelFile file = ModelFileAt(path, st);
    if (file.kind != ModelFile::Regular) return file;
    opens = true;
    if (S_ISFIFO(st.st_mode) || st.st_ino == dataInode) UseData(input->dataSize, input->seed);
    if (S_ISFIFO(st.st_mode)) {
        fifoNamed = true;
        file.contents = dataBytes.bytes;
    } else if (st.st_ino == dataInode) {
        if (!dataBytes.onDisk) WriteWhole(path, dataBytes.bytes);
        dataBytes.onDisk = true;
        file.contents = dataBytes.bytes;
    } else {
        auto [place, added] = fixedContents.try_emplace(st.st_ino);
        if (added) place->second = ModelFileBytes(path);
        file.contents = place->second;
    }
    return file;
}

// --- the checks --------------------------------------------------------------------

// Whether `text` is how a time-trial report begins: its fixed head, then its
// two lines of measured numbers, cut anywhere.
bool BeginsTrialReport(std::string_view text) {
    struct Part {
        std::string_view literal;  // "" stands for a number
    };
    static const std::string head = TrialReportHead + "Time = ";
    for (const Part part : {Part{head}, Part{}, Part{" milliseconds\r\nSpeed = "}, Part{}, Part{" Kbytes/second\r\n"}}) {
        if (part.literal.empty()) {
            std::size_t n = 0;
            while (n < text.size() && n < 10 && text[n] >= '0' && text[n] <= '9') ++n;
            if (n == text.size()) return true;
            if (n == 0) return false;
            text.remove_prefix(n);
        } else {
            if (text.size() <= part.literal.size()) return part.literal.starts_with(text);
            if (!text.starts_with(part.literal)) return false;
            text.remove_prefix(part.literal.size());
        }
    }
    return text.empty();
}

std::string Ended(const ChildResult& r, int status) {
    if (r.signal != 0) return "ended by signal " + std::to_string(r.signal);
    if (!r.err.empty()) return "wrote to standard error: " + r.err.substr(0, 2000);
    if (r.exitCode != status) return "exit status " + std::to_string(r.exitCode);
    return "";
}

std::string Exactly(const ChildResult& r, const std::string& out, int status) {
    const std::string ended = Ended(r, status);
    if (!ended.empty()) return ended;
    return r.out == out ? "" : "output differs from the expected " + std::to_string(out.size()) + " bytes";
}

const std::string UserBreak = StopLine(21, "USER BREAK");
const std::string ReadOrWriteError = StopLine(4, "IOException.hardDeviceError 00000005H");


// How the run on `in` must have gone; "" when it did.
std::string Check(const Input& in, const std::string& arg, const ModelRun& model, const ChildResult& r) {
    const bool struck = shared->struck.load() != 0;
    switch (in.fault) {
    case Fault::Heap: {
        // Every action that asks for a context stops there, after what it
        // wrote first.
        bool context = opens;
        std::string_view first;
        if (arg.empty()) {
            context = false;
        } else if (arg[0] == '-') {
            const char option = arg.size() > 1 ? arg[1] : '\0';
            context = option == 's' || option == 'x' || option == 't';
            if (option == 'x') first = SuiteHeader;
            if (option == 't') first = TrialHeader;
        }
        if (!context) break;
        return Exactly(r, HeapTable::HeapStopOutput({{}, first}, in.toFile, StopLine(3, "invalid location")), 9);
    }
    case Fault::ReadFails:
        if (struck) return Exactly(r, ReadOrWriteError, 9);
        break;
    case Fault::ReadBreak:
    case Fault::FifoBreak:
        if (struck) return Exactly(r, UserBreak, 9);
        break;
    case Fault::WriteFails:
    case Fault::WriteBreak:
    case Fault::WriteBreakCut:
    case Fault::WriteBreakTwice: {
        if (!struck) break;
        // What was written, the stop line, then what was held: together
        // the beginning of the ordinary output.
        const std::string& stop = in.fault == Fault::WriteFails ? ReadOrWriteError : UserBreak;
        const std::size_t shown = shared->shown.load();
        const std::string ended = Ended(r, 9);
        if (!ended.empty()) return ended;
        if (r.out.size() < shown || r.out.compare(shown, stop.size(), stop) != 0) {
            return "no stop line after the " + std::to_string(shown) + " bytes written";
        }
        const std::string text = r.out.substr(0, shown) + r.out.substr(shown + stop.size());
        const bool begins = model.kind == ModelRun::TimeTrial ? BeginsTrialReport(text) : model.out.starts_with(text);
        return begins ? "" : "the output around the stop line is not how the ordinary output begins";
    }
    default: break;
    }
    return CompareRun(model, r.out, r.err, r.exitCode, r.signal);
}

// A child forked while another thread of the fuzzer holds a lock (the
// allocator's, say) would wait on it for ever, so the fuzzer must run no
// thread of its own: libFuzzer's only one watches the RSS limit. Its flags are
// read after this, the last of a name winning, so the limit is turned off here
// and the malloc limit, which came from it, kept as given.
std::vector<char*> Arguments(int argc, char** argv) {
    static std::string noRssLimit = "-rss_limit_mb=0";
    static std::string mallocLimit = "-malloc_limit_mb=2048";  // libFuzzer's default RSS limit
    bool mallocGiven = false;
    std::vector<char*> args(argv, argv + argc);
    for (const char* a : args) {
        const std::string_view arg = a;
        if (arg.starts_with("-rss_limit_mb=")) mallocLimit = "-malloc_limit_mb=" + std::string(arg.substr(14));
        if (arg.starts_with("-malloc_limit_mb=")) mallocGiven = true;
    }
    if (!mallocGiven) args.push_back(mallocLimit.data());
    args.push_back(noRssLimit.data());
    args.push_back(nullptr);
    return args;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> args = Arguments(*argc, *argv);
    *argc = static_cast<int>(args.size() - 1);
    *argv = args.data();
    if (CounterCount() == 0) std::abort();  // no coverage to hand on
    MapShared();
    MakeScratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input in = Decode(data, size);
    input = &in;
    fifoNamed = false;
    opens = false;
    const std::string arg = ModelParameter(in.words);
    const ModelRun model = ModelAction(arg, Lookup);

    shared->struck.store(0);
    shared->shown.store(0);
    std::memset(sharedCounters, 0, CounterCount());
    const ChildResult r = RunChild(in.toFile ? Sink::RegularFile : Sink::Pipe, [&] {
        inChild = true;
        std::memset(__start___sancov_cntrs, 0, CounterCount());
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // a fuzzer that times out takes its child along
        if (::chdir(scratch) != 0) __real__exit(20);
        ::signal(SIGINT, SIG_DFL);  // as a shell leaves it for a foreground command, not the fuzzer's
        childInput = in;
        if (fifoNamed) {
            fifoBytes = &dataBytes.bytes;
            StartFifoWriter();
        }
        std::vector<char*> argv{const_cast<char*>("sumwise")};
        for (const std::string& word : in.words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        SumwiseMain(ProgramWords(static_cast<int>(argv.size() - 1), argv.data()));
    });
    // The child's coverage is the fuzzer's.
    std::uint8_t* const counters = __start___sancov_cntrs;
    for (std::size_t i = 0; i < CounterCount(); ++i) {
        counters[i] = static_cast<std::uint8_t>(std::min(255, counters[i] + sharedCounters[i]));
    }

    const std::string difference = Check(in, arg, model, r);
    if (!difference.empty()) {
        std::fprintf(stderr, "sumwise differs from the model (fault %d at %u, output to a %s): %s\n",
                     static_cast<int>(in.fault), in.at, in.toFile ? "file" : "pipe", difference.c_str());
        std::abort();
    }
    return 0;
}
