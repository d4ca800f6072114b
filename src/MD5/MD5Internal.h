// Private to the engine (and to its tests): the context record, the road of
// the bytes, the block function and the wipe helper.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include <sumwise/MD5.h>

namespace sumwise {

// The record behind a handle: the engine's state and a mark that says
// whether the record is live. The mark is the record's last field, clear of
// the first bytes of a freed block, where an allocator keeps its own links
// (glibc its free-list pointer and its double-free key), so that it still
// says "released" after the release, until the memory is taken again.
struct MD5_CTX_RECORD : MD5State {
    std::uint64_t mark;
};
inline constexpr std::uint64_t MD5LiveMark = 0x4D44354C49564521u;      // "MD5LIVE!"
inline constexpr std::uint64_t MD5ReleasedMark = 0x4D4435474F4E4521u;  // "MD5GONE!"

// The state behind `context`, for `operation` (its name, in the message):
// ends the program with a message on standard error when `context` is null
// or not a live record (released already, or never made by MD5Init).
MD5State& MD5LiveState(MD5_CTX context, const char* operation);

// The chaining words every digest starts from.
inline constexpr MD5_DigestType MD5InitialState = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

// Absorbs `data` into `state`: whole blocks straight from `data`, the rest
// through the buffer. The one road of every form's bytes.
void MD5Absorb(MD5State& state, std::span<const std::byte> data) noexcept;

// Pads the message and appends its length: state.state is then the digest.
void MD5Finish(MD5State& state) noexcept;

// Folds `count` consecutive 64-byte blocks starting at `blocks` into `state`.
// The blocks may stand anywhere in memory, with any alignment. This is the
// engine's one switch point: one indirect call to the kernel chosen for the
// process (MD5Dispatch.cpp).
void MD5Transform(MD5_DigestType& state, const std::byte* blocks, std::size_t count);

// The portable kernel, in plain C++; every other kernel must agree with it.
void MD5TransformPortable(MD5_DigestType& state, const std::byte* blocks, std::size_t count);

// The x86-64 kernel in GNU extended asm (MD5BlockAmd64.cpp; the engine is
// built by GCC or Clang only); same contract as MD5TransformPortable.
#if defined(__x86_64__)
#define MD5_KERNEL_AMD64 1
void MD5TransformAmd64(MD5_DigestType& state, const std::byte* blocks, std::size_t count);
#else
#define MD5_KERNEL_AMD64 0
#endif

// The kernel for x86 cores with AVX-512VL (MD5BlockAvx512.cpp), on xmm
// registers only, for x86-64 and 32-bit x86; same contract as
// MD5TransformPortable, and runs only where MD5Avx512Runs says the CPU and
// the OS support it.
#if defined(__x86_64__) || defined(__i386__)
#define MD5_KERNEL_AVX512 1
void MD5TransformAvx512(MD5_DigestType& state, const std::byte* blocks, std::size_t count);
#else
#define MD5_KERNEL_AVX512 0
#endif

// The 32-bit x86 kernel (MD5BlockI386.cpp), for i686 Linux and Windows; same
// contract as MD5TransformPortable.
#if defined(__i386__)
#define MD5_KERNEL_I386 1
void MD5TransformI386(MD5_DigestType& state, const std::byte* blocks, std::size_t count);
#else
#define MD5_KERNEL_I386 0
#endif

using MD5BlockFunction = void (*)(MD5_DigestType& state, const std::byte* blocks, std::size_t count);

// The target's scalar kernel, the one every process starts with.
#if MD5_KERNEL_AMD64
inline constexpr MD5BlockFunction MD5ScalarKernel = &MD5TransformAmd64;
#elif MD5_KERNEL_I386
inline constexpr MD5BlockFunction MD5ScalarKernel = &MD5TransformI386;
#else
inline constexpr MD5BlockFunction MD5ScalarKernel = &MD5TransformPortable;
#endif

// What the choice between the x86 kernels rests on, as CPUID and XGETBV
// report it: the highest basic CPUID leaf, CPUID.1:ECX, CPUID.(7,0):EBX, and
// XCR0 (read only where CPUID.1:ECX says the OS enabled XGETBV, else 0).
struct MD5CpuFacts {
    std::uint32_t maxLeaf;
    std::uint32_t leaf1Ecx;
    std::uint32_t leaf7Ebx;
    std::uint64_t xcr0;
};

// Where MD5ReadCpu takes the CPU's answers from: the host's instructions for
// the engine (MD5HostCpu), stand-ins in tests.
struct MD5CpuQueries {
    std::uint32_t (*maxLeaf)();                                     // CPUID.0:EAX; 0 without CPUID
    void (*cpuid)(std::uint32_t leaf, std::uint32_t registers[4]);  // EAX, EBX, ECX, EDX of (leaf, 0)
    std::uint64_t (*xgetbv)();                                      // XCR0
};

// The facts from `queries`: no leaf above the highest is asked for, and
// XGETBV runs only where CPUID.1:ECX has OSXSAVE (bit 27; without it the
// instruction faults, whatever XSAVE, bit 26, says).
MD5CpuFacts MD5ReadCpu(const MD5CpuQueries& queries);

// The host's facts (zero on targets without CPUID). Each call asks the CPU
// again; in a virtual machine every CPUID exits to the hypervisor.
MD5CpuFacts MD5HostCpu();

// Whether `cpu` can run the AVX-512VL kernel: the CPU has AVX-512F and
// AVX-512VL and the OS saves their state. False where that kernel is not built.
bool MD5Avx512Runs(const MD5CpuFacts& cpu);

// Each candidate's time for a turn on the same internal data (MD5TimeTurns:
// the mean of its turns near its fastest), in ticks of one clock (the
// time-stamp counter) less the counter's own cost; zero where not timed.
struct MD5KernelTimes {
    std::uint64_t scalar;
    std::uint64_t vector;
};

// Bytes digested by the process before the engine looks at the CPU at all:
// a short input never pays for CPUID (an exit to the hypervisor in a VM)
// nor for the timing.
inline constexpr std::uint64_t MD5ChoiceThreshold = 256 * 1024;

// How much faster than the kernel it would replace a candidate must time to
// be taken: a near-tie, where the timing's noise could go either way, stays
// on the kernel the process already runs (and, for the batch, on the
// narrower form).
inline constexpr std::uint32_t MD5ChoiceMarginPercent = 5;

// Whether `candidate` ticks beat `baseline` ticks by `marginPercent` or
// more (baseline / candidate >= 1 + marginPercent / 100); never for an
// untimed (zero) candidate. Exact in integers, for any times.
bool MD5ClearlyFaster(std::uint64_t baseline, std::uint64_t candidate, std::uint32_t marginPercent);

// The kernel for a process that has digested `digested` bytes, a pure
// function: the scalar kernel below the threshold; past it the AVX-512VL
// kernel only where `cpu` can run it and its time beats the scalar kernel's
// by MD5ChoiceMarginPercent; else the scalar kernel. CPUID says what a core
// can run, never how fast (docs/performance.md: the AVX-512VL kernel wins on
// some cores and takes twice the scalar time on others).
MD5BlockFunction MD5ChooseKernel(const MD5CpuFacts& cpu, const MD5KernelTimes& times, std::uint64_t digested);

#if defined(__x86_64__) || defined(__i386__)
#define MD5_TIMED_CHOICE 1
#else
#define MD5_TIMED_CHOICE 0
#endif

#if MD5_TIMED_CHOICE
// One candidate of a timed choice: each call of turn(context) does one turn
// of its work on internal data (never a caller's), the same work for every
// candidate of the choice, so that their times compare. A context may keep
// the candidate's state and data.
struct MD5TimedTurn {
    void (*turn)(void* context);
    void* context;
};

// Two candidates' times for a turn (ticks of the time-stamp counter less the
// counter's own cost, at least 1; below) and the turns timed in all.
struct MD5TurnTimes {
    std::uint64_t first;
    std::uint64_t second;
    std::uint32_t turns;
};

// Times `first` and `second` in alternating turns, for a choice between them
// with MD5ClearlyFaster(first, second, marginPercent). Each candidate runs
// one turn untimed first (its code and data into the caches). Then rounds of
// four pairs of turns, the order within a pair alternating; a candidate's
// time is the mean of its turns within 1/32 of its fastest, so turns that an
// interrupt, a neighbour or a move to another core made longer never count,
// while the counter's coarse step averages out. The even and the odd rounds
// give two estimates apart; from MD5TimedMinRounds on it stops where both
// agree by a wide band (the second faster by 1.5 times the margin, or slower
// by 30 %), else it goes on to MD5TimedMaxRounds, so a ratio near the margin
// is decided on every turn the budget allows.
inline constexpr std::uint32_t MD5TimedMinRounds = 2;
inline constexpr std::uint32_t MD5TimedMaxRounds = 4;
MD5TurnTimes MD5TimeTurns(const MD5TimedTurn& first, const MD5TimedTurn& second, std::uint32_t marginPercent);

// Blocks in one timing turn of a block kernel (MD5TimeKernels).
inline constexpr std::size_t MD5TimedTurnBlocks = 8;
#endif

#if MD5_KERNEL_AVX512
// Times `scalar` and `vector` with MD5TimeTurns, each turn
// MD5TimedTurnBlocks blocks of the same internal zero bytes (never a
// caller's data; the transform's time does not depend on its data). Both
// must run on the host.
MD5KernelTimes MD5TimeKernels(MD5BlockFunction scalar, MD5BlockFunction vector);

// Where a choice takes its facts and timings from: the host's (MD5HostCpu,
// MD5TimeKernels) for the engine's own, stand-ins in tests.
struct MD5ChoiceProbes {
    MD5CpuFacts (*cpu)();
    MD5KernelTimes (*time)(MD5BlockFunction scalar, MD5BlockFunction vector);
};

// A choice of kernel in progress: the engine has one (MD5Dispatch.cpp), a
// test makes its own. All relaxed atomics: nothing is published through them
// but the kernel's address.
struct MD5KernelChoice {
    std::atomic<MD5BlockFunction> kernel;  // the chosen kernel, stored once chosen
    std::atomic<std::size_t> blocks;       // blocks counted before the choice
    std::atomic<bool> choosing;            // set by the one caller that chooses
};

// Counts `blocks` more blocks into `choice` and returns the kernel to run
// them with. Below the threshold: the scalar kernel, and nothing read from
// the CPU. The first caller to reach it reads the facts, once for good,
// times the kernels where the facts allow the vector one, stores
// MD5ChooseKernel's answer in choice.kernel and returns it; a caller that
// comes while or after another chooses gets the scalar kernel.
MD5BlockFunction MD5KernelFor(MD5KernelChoice& choice, std::size_t blocks, const MD5ChoiceProbes& probes);
#endif

// The kernel the engine has chosen for this process; null until its input
// has reached MD5ChoiceThreshold (on x86; elsewhere the one kernel).
MD5BlockFunction MD5ChosenKernel();

// Fills `bytes` with zero in a way the optimiser may not remove, even when the
// storage is about to be released or go out of scope.
inline void MD5Wipe(void* bytes, std::size_t size) {
    std::memset(bytes, 0, size);
    // The compiler must assume the asm reads the zeroed memory.
    __asm__ __volatile__("" : : "r"(bytes) : "memory");
}

}  // namespace sumwise
