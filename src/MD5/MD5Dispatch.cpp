// The engine's one switch between block-function kernels.
//
// On x86 the kernel is chosen at run time, once, by what the core measures:
// MD5Transform calls through the pointer gChoice.kernel, which starts out
// (constant-initialised, so before any static initialiser runs, in a static
// program as in a Windows one) at Counting. Counting runs the scalar kernel
// and counts the blocks; the call that brings the count to
// MD5ChoiceThreshold reads the CPU facts, times the candidates the facts
// allow and stores the winner, so that from then on MD5Transform is one
// indirect call straight into it, with no count and no check. A short input
// (`-sabc`) thus issues no CPUID at all. Elsewhere there is nothing to choose
// and MD5Transform calls its one kernel.
#include <algorithm>
#include <array>
#include <atomic>
#include <limits>

#include "MD5BatchInternal.h"
#include "MD5Internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace sumwise {

bool MD5Avx512Runs([[maybe_unused]] const MD5CpuFacts& cpu) {
#if MD5_KERNEL_AVX512
    constexpr std::uint32_t osxsave = 1u << 27;  // CPUID.1:ECX: XGETBV enabled by the OS
    // XCR0: the OS saves SSE (1), AVX (2), opmask (5) and the upper zmm state (6, 7);
    // without all of them an EVEX instruction faults, even on xmm.
    constexpr std::uint64_t xcr0 = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7);
    constexpr std::uint32_t avx512 = (1u << 16) | (1u << 31);  // CPUID.(7,0):EBX: AVX-512F, AVX-512VL
    return cpu.maxLeaf >= 7 && (cpu.leaf1Ecx & osxsave) != 0 && (cpu.xcr0 & xcr0) == xcr0 &&
           (cpu.leaf7Ebx & avx512) == avx512;
#else
    return false;
#endif
}

bool MD5ClearlyFaster(std::uint64_t baseline, std::uint64_t candidate, std::uint32_t marginPercent) {
    // Capped so that the products below fit: a time this long is no turn's.
    constexpr std::uint64_t cap = std::uint64_t{1} << 48;
    baseline = std::min(baseline, cap), candidate = std::min(candidate, cap);
    marginPercent = std::min<std::uint32_t>(marginPercent, 1000);
    return candidate != 0 && candidate * (100 + marginPercent) <= baseline * 100;
}

MD5BlockFunction MD5ChooseKernel(const MD5CpuFacts& cpu, const MD5KernelTimes& times, std::uint64_t digested) {
#if MD5_KERNEL_AVX512
    // The margin keeps a near-tie on the scalar kernel, which no neighbour's
    // vector load slows down.
    if (digested >= MD5ChoiceThreshold && MD5Avx512Runs(cpu) &&
        MD5ClearlyFaster(times.scalar, times.vector, MD5ChoiceMarginPercent)) {
        return &MD5TransformAvx512;
    }
#else
    static_cast<void>(cpu), static_cast<void>(times), static_cast<void>(digested);
#endif
    return MD5ScalarKernel;
}

MD5CpuFacts MD5ReadCpu(const MD5CpuQueries& queries) {
    MD5CpuFacts cpu = {};
    std::uint32_t registers[4] = {};
    cpu.maxLeaf = queries.maxLeaf();
    if (cpu.maxLeaf >= 1) {
        queries.cpuid(1, registers);
        cpu.leaf1Ecx = registers[2];
    }
    if (cpu.maxLeaf >= 7) {
        queries.cpuid(7, registers);
        cpu.leaf7Ebx = registers[1];
    }
    constexpr std::uint32_t osxsave = 1u << 27;  // not XSAVE (26): the OS's enabling is what counts
    if ((cpu.leaf1Ecx & osxsave) != 0) cpu.xcr0 = queries.xgetbv();
    return cpu;
}

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Each CPUID is an exit to the hypervisor in a virtual machine, so each is
// issued once: __get_cpuid and __get_cpuid_count would each issue one more
// to check the leaf against the maximum again.
std::uint32_t HostMaxLeaf() {
    // On 32-bit x86 this also finds whether CPUID exists at all. GCC's
    // cpuid.h returns unsigned here, Clang's int.
    return static_cast<std::uint32_t>(__get_cpuid_max(0, nullptr));
}

void HostCpuid(std::uint32_t leaf, std::uint32_t registers[4]) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(leaf, 0, eax, ebx, ecx, edx);
    registers[0] = eax, registers[1] = ebx, registers[2] = ecx, registers[3] = edx;
}

std::uint64_t HostXgetbv() {
    std::uint32_t low, high;  // XGETBV in asm, which needs no compiler flag
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

}  // namespace

MD5CpuFacts MD5HostCpu() { return MD5ReadCpu({&HostMaxLeaf, &HostCpuid, &HostXgetbv}); }

#else

MD5CpuFacts MD5HostCpu() { return {}; }

#endif

#if MD5_TIMED_CHOICE

namespace {

// The time-stamp counter, once every earlier instruction has completed
// (LFENCE), so that a turn's last block is inside its time. A choice is
// timed only where the CPU offers candidates beyond the scalar kernel, on
// cores that have both instructions; asm needs no flag.
std::uint64_t Ticks() {
    std::uint32_t low, high;
    __asm__ __volatile__("lfence\n\trdtsc" : "=a"(low), "=d"(high) : : "memory");
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

constexpr std::uint32_t kPairsPerRound = 4;
constexpr std::uint32_t kMaxTurnsEach = MD5TimedMaxRounds * kPairsPerRound;

// One candidate's turns of one half (the even or the odd rounds), in ticks.
struct Turns {
    std::uint64_t ticks[kMaxTurnsEach];
    std::uint32_t count;
};

// The mean of the turns in `halves` within 1/32 of the fastest: a turn that
// an interrupt, a neighbour's burst or a move to another core's counter made
// longer (or wrapped to a huge time) is not among them, however many there
// were, as long as one turn ran clear; and over the turns that did, the
// counter's step (10 ns in some virtual machines, over 1 % of a turn)
// averages out, where the fastest turn alone would carry a lucky step whole.
std::uint64_t Fastest(const Turns* halves, std::size_t count) {
    constexpr std::uint64_t cap = std::uint64_t{1} << 40;  // no turn's; keeps the sum from wrapping
    std::uint64_t fastest = cap;
    for (std::size_t h = 0; h < count; ++h) {
        for (std::uint32_t i = 0; i < halves[h].count; ++i) fastest = std::min(fastest, halves[h].ticks[i]);
    }
    const std::uint64_t limit = fastest + fastest / 32;
    std::uint64_t sum = 0, n = 0;
    for (std::size_t h = 0; h < count; ++h) {
        for (std::uint32_t i = 0; i < halves[h].count; ++i) {
            if (halves[h].ticks[i] <= limit) sum += halves[h].ticks[i], ++n;
        }
    }
    return n == 0 ? fastest : std::max<std::uint64_t>(1, (sum + n / 2) / n);
}

// Whether the even rounds' and the odd rounds' times agree, each by a wide
// band: the second faster by the margin and half again, or slower by 30 % or
// more. A neighbour's load can slow a candidate's turns for a while (by a
// quarter, the AVX-512VL kernel's median turn beside a busy neighbour), so a
// nearer "slower" is not taken from a few rounds; a nearer "faster" cannot
// come from a slowdown of the second.
bool Settled(const Turns (&turns)[2][2], std::uint32_t marginPercent) {
    const std::uint32_t guard = (marginPercent + 1) / 2;
    constexpr std::uint32_t slowerPercent = 30;
    int faster = 0, slower = 0;
    for (int half = 0; half < 2; ++half) {
        const std::uint64_t first = Fastest(&turns[0][half], 1), second = Fastest(&turns[1][half], 1);
        faster += MD5ClearlyFaster(first, second, marginPercent + guard);
        slower += MD5ClearlyFaster(second, first, slowerPercent);
    }
    return faster == 2 || slower == 2;
}

}  // namespace

MD5TurnTimes MD5TimeTurns(const MD5TimedTurn& first, const MD5TimedTurn& second, std::uint32_t marginPercent) {
    const MD5TimedTurn* const candidates[2] = {&first, &second};
    for (const MD5TimedTurn* candidate : candidates) candidate->turn(candidate->context);
    // The counter's own cost, the same in every turn: left in, it would pull
    // a short turn's ratio towards a tie.
    std::uint64_t overhead = std::numeric_limits<std::uint64_t>::max();
    for (int i = 0; i < 8; ++i) {
        const std::uint64_t start = Ticks();
        overhead = std::min(overhead, Ticks() - start);
    }
    Turns turns[2][2] = {};  // [candidate][even or odd rounds]
    std::uint32_t timed = 0;
    for (std::uint32_t round = 0; round < MD5TimedMaxRounds; ++round) {
        for (std::uint32_t pair = 0; pair < kPairsPerRound; ++pair) {
            for (std::uint32_t i = 0; i < 2; ++i) {
                const std::uint32_t which = i ^ (pair & 1);  // first, second; then second, first
                const std::uint64_t start = Ticks();
                candidates[which]->turn(candidates[which]->context);
                const std::uint64_t ticks = Ticks() - start;
                Turns& mine = turns[which][round & 1];
                mine.ticks[mine.count++] = ticks > overhead ? ticks - overhead : 1;
                ++timed;
            }
        }
        if (round + 1 >= MD5TimedMinRounds && Settled(turns, marginPercent)) break;
    }
    return {Fastest(turns[0], 2), Fastest(turns[1], 2), timed};
}

#endif

#if MD5_KERNEL_AVX512

namespace {

// One kernel's turns: MD5TimedTurnBlocks blocks of zero bytes into a state
// of its own.
struct KernelTurn {
    MD5BlockFunction kernel;
    MD5_DigestType state;
    std::array<std::byte, MD5TimedTurnBlocks * MD5BlockSize> data;
};

void RunKernelTurn(void* context) {
    KernelTurn& turn = *static_cast<KernelTurn*>(context);
    turn.kernel(turn.state, turn.data.data(), MD5TimedTurnBlocks);
}

}  // namespace

MD5KernelTimes MD5TimeKernels(MD5BlockFunction scalar, MD5BlockFunction vector) {
    KernelTurn turns[2] = {{scalar, {}, {}}, {vector, {}, {}}};
    const MD5TurnTimes times =
        MD5TimeTurns({&RunKernelTurn, &turns[0]}, {&RunKernelTurn, &turns[1]}, MD5ChoiceMarginPercent);
    return {times.first, times.second};
}

MD5BlockFunction MD5KernelFor(MD5KernelChoice& choice, std::size_t blocks, const MD5ChoiceProbes& probes) {
    constexpr std::size_t thresholdBlocks = MD5ChoiceThreshold / MD5BlockSize;
    // A plain load and store rather than an atomic add, which costs a locked
    // instruction a call: two threads that race here lose a count, which
    // only delays the choice.
    const std::size_t counted = choice.blocks.load(std::memory_order_relaxed);
    if (counted < thresholdBlocks) {
        const std::size_t total = counted + blocks;  // no wrap: blocks <= SIZE_MAX / 64
        choice.blocks.store(total, std::memory_order_relaxed);
        if (total < thresholdBlocks) return MD5ScalarKernel;
    }
    // Past the threshold: one caller chooses, the others meanwhile go on
    // with the scalar kernel.
    if (choice.choosing.load(std::memory_order_relaxed) || choice.choosing.exchange(true, std::memory_order_relaxed)) {
        return MD5ScalarKernel;
    }
    const MD5CpuFacts cpu = probes.cpu();
    const MD5KernelTimes times =
        MD5Avx512Runs(cpu) ? probes.time(MD5ScalarKernel, &MD5TransformAvx512) : MD5KernelTimes{};
    const MD5BlockFunction kernel = MD5ChooseKernel(cpu, times, MD5ChoiceThreshold);
    choice.kernel.store(kernel, std::memory_order_relaxed);
    return kernel;
}

namespace {

void Counting(MD5_DigestType& state, const std::byte* blocks, std::size_t count);

constinit MD5KernelChoice gChoice = {&Counting, 0, false};

void Counting(MD5_DigestType& state, const std::byte* blocks, std::size_t count) {
    MD5KernelFor(gChoice, count, {&MD5HostCpu, &MD5TimeKernels})(state, blocks, count);
}

}  // namespace

void MD5Transform(MD5_DigestType& state, const std::byte* blocks, std::size_t count) {
    gChoice.kernel.load(std::memory_order_relaxed)(state, blocks, count);
}

MD5BlockFunction MD5ChosenKernel() {
    const MD5BlockFunction kernel = gChoice.kernel.load(std::memory_order_relaxed);
    return kernel == &Counting ? nullptr : kernel;
}

#else

void MD5Transform(MD5_DigestType& state, const std::byte* blocks, std::size_t count) {
    MD5ScalarKernel(state, blocks, count);
}

MD5BlockFunction MD5ChosenKernel() { return MD5ScalarKernel; }

#endif

// The batch kernels' choice (MD5DigestMany, MD5UpdateMany): the form the
// core runs fastest, chosen at the first batch that needs one. Where the
// facts allow one candidate there is nothing to time; where they allow more,
// they are timed by MD5TimeTurns in pairs, since CPUID says what a core
// runs, never how fast (Zen 5 takes two cycles for a 512-bit integer
// operation).

MD5BatchFacts MD5BatchHostFacts() {
    MD5BatchFacts facts = {MD5HostCpu(), 0};
#if defined(__i386__)
    if (facts.cpu.maxLeaf >= 1) {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        __cpuid(1, eax, ebx, ecx, edx);
        facts.leaf1Edx = edx;
    }
#endif
    return facts;
}

bool MD5BatchBaseRuns([[maybe_unused]] const MD5BatchFacts& facts) {
#if defined(__x86_64__) || MD5_BATCH_NEON
    return true;
#elif MD5_BATCH_X86
    return (facts.leaf1Edx & (1u << 26)) != 0;  // SSE2
#else
    return false;
#endif
}

bool MD5BatchAvx2Runs([[maybe_unused]] const MD5BatchFacts& facts) {
#if MD5_BATCH_X86
    constexpr std::uint32_t osxsave = 1u << 27;     // CPUID.1:ECX: XGETBV enabled by the OS
    constexpr std::uint64_t xcr0 = (1u << 1) | (1u << 2);  // XCR0: SSE and AVX state saved
    constexpr std::uint32_t avx2 = 1u << 5;         // CPUID.(7,0):EBX
    const MD5CpuFacts& cpu = facts.cpu;
    return MD5BatchBaseRuns(facts) && cpu.maxLeaf >= 7 && (cpu.leaf1Ecx & osxsave) != 0 &&
           (cpu.xcr0 & xcr0) == xcr0 && (cpu.leaf7Ebx & avx2) != 0;
#else
    return false;
#endif
}

bool MD5BatchAvx512Runs([[maybe_unused]] const MD5BatchFacts& facts) {
#if MD5_BATCH_X86
    // XCR0: the opmask (5) and upper zmm state (6, 7) saved as well.
    constexpr std::uint64_t xcr0 = (1u << 5) | (1u << 6) | (1u << 7);
    constexpr std::uint32_t avx512f = 1u << 16;  // CPUID.(7,0):EBX
    return MD5BatchAvx2Runs(facts) && (facts.cpu.xcr0 & xcr0) == xcr0 && (facts.cpu.leaf7Ebx & avx512f) != 0;
#else
    return false;
#endif
}

namespace {

// The candidates of `built` with what the facts say of each and their times,
// narrowest first.
struct BatchCandidate {
    const MD5BatchForm* form;
    bool runs;
    std::uint64_t time;
};

std::array<BatchCandidate, 3> BatchCandidatesOf(const MD5BatchFacts& facts, const MD5BatchTimes& times,
                                                const MD5BatchCandidates& built) {
    return {{{built.base, built.base != nullptr && MD5BatchBaseRuns(facts), times.base},
             {built.avx2, built.avx2 != nullptr && MD5BatchAvx2Runs(facts), times.avx2},
             {built.avx512, built.avx512 != nullptr && MD5BatchAvx512Runs(facts), times.avx512}}};
}

std::size_t Runnable(const std::array<BatchCandidate, 3>& candidates) {
    std::size_t count = 0;
    for (const BatchCandidate& c : candidates) count += c.runs ? 1 : 0;
    return count;
}

}  // namespace

const MD5BatchForm* MD5ChooseBatch(const MD5BatchFacts& facts, const MD5BatchTimes& times,
                                   const MD5BatchCandidates& built) {
    // Widest first: the form held so far gives way to each narrower one
    // unless it times clearly faster than that one. A narrower form leaves a
    // neighbour's vector units freer, and on a core that runs the wide
    // operations at half rate a near-tie is no gain.
    const auto candidates = BatchCandidatesOf(facts, times, built);
    const BatchCandidate* held = nullptr;
    for (std::size_t i = candidates.size(); i-- > 0;) {
        const BatchCandidate& c = candidates[i];
        if (!c.runs) continue;
        if (held == nullptr || !MD5ClearlyFaster(c.time, held->time, MD5ChoiceMarginPercent)) held = &c;
    }
    return held == nullptr ? nullptr : held->form;
}

#if MD5_BATCH_X86

namespace {

// One form's turns: MD5BatchMaxLanes message blocks, MD5BatchMaxLanes / lanes
// kernel blocks of zero bytes in each lane (a kernel's time does not depend
// on its data), so that every candidate's turn does the same work.
struct BatchTurn {
    const MD5BatchForm* form;
    MD5BatchLanes* lanes;
};

constexpr std::byte kZeros[MD5BatchMaxLanes * MD5BlockSize] = {};

void RunBatchTurn(void* context) {
    const BatchTurn& turn = *static_cast<const BatchTurn*>(context);
    turn.form->kernel(*turn.lanes, std::max<std::size_t>(1, MD5BatchMaxLanes / turn.form->lanes));
}

}  // namespace

#endif

MD5BatchTimes MD5TimeBatch([[maybe_unused]] const MD5BatchFacts& facts,
                           [[maybe_unused]] const MD5BatchCandidates& built) {
    MD5BatchTimes times = {0, 0, 0};
#if MD5_BATCH_X86
    // As MD5ChooseBatch decides: the widest against the next narrower, the
    // one held then against the next. The two forms of a match share the
    // lanes (whose sums nobody reads).
    MD5BatchLanes lanes = {};
    for (const std::byte*& block : lanes.block) block = kZeros;
    const auto candidates = BatchCandidatesOf(facts, times, built);
    std::uint64_t* const out[3] = {&times.base, &times.avx2, &times.avx512};
    std::size_t held = candidates.size();
    for (std::size_t i = candidates.size(); i-- > 0;) {
        if (!candidates[i].runs) continue;
        if (held == candidates.size()) {
            held = i;
            continue;
        }
        BatchTurn narrower = {candidates[i].form, &lanes}, wider = {candidates[held].form, &lanes};
        const MD5TurnTimes match = MD5TimeTurns({&RunBatchTurn, &narrower}, {&RunBatchTurn, &wider},
                                                MD5ChoiceMarginPercent);
        if (*out[held] == 0) {
            *out[i] = match.first, *out[held] = match.second;
        } else {
            // A later match on the first one's scale, through the form both
            // timed, so that its own ratio holds: a neighbour's load between
            // the matches moves no comparison. Capped so that the product
            // fits: a time this long is no turn's.
            constexpr std::uint64_t cap = std::uint64_t{1} << 30;
            const std::uint64_t first = std::min(match.first, cap), second = std::min(match.second, cap);
            const std::uint64_t scale = std::min(*out[held], cap);
            *out[i] = std::max<std::uint64_t>(1, (first * scale + second / 2) / second);
        }
        if (!MD5ClearlyFaster(*out[i], *out[held], MD5ChoiceMarginPercent)) held = i;
    }
    MD5Wipe(&lanes, sizeof lanes);
#endif
    return times;
}

const MD5BatchForm* MD5BatchChoose(const MD5BatchProbes& probes) {
    const MD5BatchFacts facts = probes.facts();
    const MD5BatchCandidates built = MD5BatchBuilt();
    const MD5BatchTimes times = Runnable(BatchCandidatesOf(facts, {0, 0, 0}, built)) > 1
                                    ? probes.time(facts, built)
                                    : MD5BatchTimes{0, 0, 0};
    return MD5ChooseBatch(facts, times, built);
}

namespace {

// Stands for "not chosen yet" in gBatchForm.
constexpr MD5BatchForm kUnchosen = {"unchosen", nullptr, 0, 1, nullptr};

constinit std::atomic<const MD5BatchForm*> gBatchForm = &kUnchosen;

}  // namespace

const MD5BatchForm* MD5BatchChosen() {
    const MD5BatchForm* form = gBatchForm.load(std::memory_order_relaxed);
    if (form != &kUnchosen) return form;
    form = MD5BatchChoose({&MD5BatchHostFacts, &MD5TimeBatch});
    gBatchForm.store(form, std::memory_order_relaxed);
    return form;
}

}  // namespace sumwise
