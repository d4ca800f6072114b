// One process's choice of kernel, and the timed choice's method on stand-in
// kernels of known relative cost. One line a run:
//
//   KernelChoice
//     the engine's own choice, for the CHOICES section of bench/engine.sh:
//     digests 256 KiB less one block (no choice yet), then times the call
//     whose block passes the threshold beside the same call after it.
//     Prints the kernel chosen, the choosing call's extra time in
//     microseconds, and two calibrations taken afterwards in the same
//     process, each the scalar time over the other's (1.05 or more would
//     choose the other): the AVX-512VL kernel's ("-" where the host cannot
//     run it) and the scalar kernel against itself, a tie, whose spread is
//     the calibration's noise.
//
//   KernelChoice batch
//     the engine's batch choice, for bench/choice.sh (BATCH=1): times the
//     process's first MD5DigestMany call (48 messages of 1 KiB), which
//     reads the facts and times the forms, beside the same call after it.
//     Prints the form chosen, the first call's extra time in microseconds,
//     the choice's own time when made again (warm), and a calibration
//     taken afterwards in the same process: each form's time over the
//     chosen one's, from MD5TimeBatch ("-" where the host runs only one
//     form).
//
//   KernelChoice batch three
//     the cost of a batch choice among three candidates, two matches, as
//     where the host runs AVX-512: MD5TimeBatch over Sse2x3, Avx2x2 and
//     Avx2x3 standing for the base, AVX2 and AVX-512 forms (x86-64 with
//     AVX2 only). Prints the form it would choose and its time in
//     microseconds.
//
//   KernelChoice standin GAIN METHOD [SPELL]
//     the choice between two stand-ins, for bench/choice.sh: "base", the
//     scalar kernel followed by a chain of dependent adds of GAIN per mille
//     of the kernel's own cycles, and "fast", the scalar kernel alone, so
//     that base / fast is 1 + GAIN / 1000 on any core (both are chains of
//     one-cycle operations). The process first digests 256 KiB, as one that
//     reaches the threshold has. METHOD is "now" (MD5TimeTurns, the engine's
//     method) or "before" (fastest of four alternating turns of 1 KiB each,
//     the method it replaced). Prints the method, whether it would take
//     "fast" (1) or not (0) at the engine's margin, the ratio it measured,
//     the turns it timed and its time in microseconds. With SPELL, "fast"
//     has busy spells, as the AVX-512VL kernel had beside a busy neighbour
//     on a Zen 4 host (its median turn 25 % above its fastest): half the
//     turns take 25 % longer, in spells of 2 * SPELL turns on average
//     (SPELL a power of two; 1: each turn busy or not at random).
//
//   KernelChoice truth GAIN
//     the stand-ins' true ratio, as the calibration's turns see it, from
//     20000 alternating turns of each: the ratio of the means of the turns
//     within 1/32 of each one's fastest, and of the median turns.
//
//   KernelChoice load SECONDS [bursts]
//     a neighbour's work for bench/choice.sh, ended after SECONDS: the
//     portable kernel over 64 MiB (memory and integer units), in turn with
//     sorting a buffer of random words (branches, caches); with "bursts",
//     about 20 us of work (256 KiB written, 2 KiB digested) and a sleep of
//     about 20 us, over and over, for a neighbour on the same core.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <sumwise/MD5.h>

#include "MD5BatchInternal.h"
#include "MD5Internal.h"

using namespace sumwise;

namespace {

using Clock = std::chrono::steady_clock;

double Ratio(const MD5KernelTimes& times) {
    return static_cast<double>(times.scalar) / static_cast<double>(times.vector);
}

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

int EngineChoice() {
    const std::vector<std::byte> bytes(MD5ChoiceThreshold);
    MD5_CTX context = MD5Init();
    MD5Update(context, std::span(bytes).first(MD5ChoiceThreshold - MD5BlockSize));
    const auto start = Clock::now();
    MD5Update(context, std::span(bytes).first(MD5BlockSize));  // the choice, and one block
    const auto middle = Clock::now();
    MD5Update(context, std::span(bytes).first(MD5BlockSize));  // one block
    const auto stop = Clock::now();
    MD5_DigestType digest;
    MD5Final(context, digest);

    const MD5BlockFunction chosen = MD5ChosenKernel();
    const char* name = chosen == nullptr ? "none" : chosen == MD5ScalarKernel ? "scalar" : "other";
    double vector = 0;
#if MD5_KERNEL_AVX512
    if (chosen == &MD5TransformAvx512) name = "avx512";
    if (MD5Avx512Runs(MD5HostCpu())) vector = Ratio(MD5TimeKernels(MD5ScalarKernel, &MD5TransformAvx512));
    const double tie = Ratio(MD5TimeKernels(MD5ScalarKernel, MD5ScalarKernel));
#else
    const double tie = 1;
#endif
    const double cost = Micros((middle - start) - (stop - middle));
    if (vector > 0) {
        std::printf("%s %.2f %.4f %.4f\n", name, cost, vector, tie);
    } else {
        std::printf("%s %.2f - %.4f\n", name, cost, tie);
    }
    return 0;
}

int BatchChoice() {
    const std::vector<std::byte> bytes(48 * 1024);
    std::vector<std::span<const std::byte>> messages;
    for (std::size_t i = 0; i < 48; ++i) messages.push_back(std::span(bytes).subspan(i * 1024, 1024));
    std::vector<MD5_DigestType> digests(messages.size());
    const auto start = Clock::now();
    MD5DigestMany(messages, digests);  // the choice, and the batch
    const auto middle = Clock::now();
    MD5DigestMany(messages, digests);  // the batch
    const auto stop = Clock::now();

    // The choice alone once more, warm: the first call's extra time holds
    // its cold start too (code, data and predictors).
    const auto again = Clock::now();
    MD5BatchChoose({&MD5BatchHostFacts, &MD5TimeBatch});
    const auto done = Clock::now();

    const MD5BatchForm* chosen = MD5BatchChosen();
    std::printf("%s %.2f %.2f", chosen == nullptr ? "none" : chosen->name, Micros((middle - start) - (stop - middle)),
                Micros(done - again));
    const MD5BatchCandidates built = MD5BatchBuilt();
    const MD5BatchTimes times = MD5TimeBatch(MD5BatchHostFacts(), built);
    const std::pair<const MD5BatchForm*, std::uint64_t> all[3] = {
        {built.base, times.base}, {built.avx2, times.avx2}, {built.avx512, times.avx512}};
    std::uint64_t mine = 0;
    for (const auto& [form, time] : all) {
        if (form == chosen) mine = time;
    }
    for (const auto& [form, time] : all) {
        if (time != 0 && mine != 0) {
            std::printf(" %s=%.4f", form->name, static_cast<double>(time) / static_cast<double>(mine));
        }
    }
    std::printf(mine == 0 ? " -\n" : "\n");
    return 0;
}

int BatchOfThree() {
    const MD5BatchForm* named[3] = {};
    const char* const names[3] = {"Sse2x3", "Avx2x2", "Avx2x3"};
    const MD5BatchFormList list = MD5BatchForms();
    for (std::size_t i = 0; i < list.count; ++i) {
        for (int n = 0; n < 3; ++n) {
            if (std::strcmp(list.forms[i]->name, names[n]) == 0) named[n] = list.forms[i];
        }
    }
    const MD5BatchFacts facts = MD5BatchHostFacts();
    if (named[0] == nullptr || named[1] == nullptr || named[2] == nullptr || !MD5BatchAvx2Runs(facts)) {
        std::fprintf(stderr, "needs x86-64 with AVX2\n");
        return 1;
    }
    // The facts say "all three", the forms are ones this host runs.
    MD5BatchFacts all = facts;
    all.cpu.leaf7Ebx |= 1u << 16, all.cpu.xcr0 |= 0xE0;
    const MD5BatchCandidates built = {named[0], named[1], named[2]};
    const auto start = Clock::now();
    const MD5BatchTimes times = MD5TimeBatch(all, built);
    const auto stop = Clock::now();
    std::printf("%s %.2f\n", MD5ChooseBatch(all, times, built)->name, Micros(stop - start));
    return 0;
}

#if MD5_TIMED_CHOICE

std::uint64_t Ticks() {
    std::uint32_t low, high;
    __asm__ __volatile__("lfence\n\trdtsc" : "=a"(low), "=d"(high) : : "memory");
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Ten dependent one-cycle adds a loop, `tens` loops, from `acc`: started
// from the kernel's last word, the chain cannot overlap the kernel's.
std::uint32_t AddChain(std::uint32_t acc, std::uint32_t tens) {
    if (tens == 0) return acc;
    std::uint32_t n = tens;
    __asm__ __volatile__(
        "1:\n\t"
        ".rept 10\n\tadd %[one], %[acc]\n\t.endr\n\t"
        "dec %[n]\n\t"
        "jnz 1b"
        : [acc] "+r"(acc), [n] "+r"(n)
        : [one] "r"(1u)
        : "cc");
    return acc;
}

struct StandIn {
    std::uint32_t tens;  // the add chain after the kernel, in tens of adds
    std::size_t blocks;  // blocks a turn
    MD5_DigestType state;
    std::array<std::byte, 16 * MD5BlockSize> data;
    // Busy turns take `busyTens` more. Each turn draws anew, with
    // probability 1 / spell (a power of two; 0: never), whether it is busy,
    // even odds, so a state lasts 2 * spell turns on average.
    std::uint32_t spell = 0, busyTens = 0;
    bool busy = false;
    std::uint64_t random = 0;
};

void StandInTurn(void* context) {
    StandIn& s = *static_cast<StandIn*>(context);
    if (s.spell != 0) {
        s.random ^= s.random << 13, s.random ^= s.random >> 7, s.random ^= s.random << 17;
        if (((s.random >> 20) & (s.spell - 1)) == 0) s.busy = (s.random >> 40) & 1;
    }
    MD5ScalarKernel(s.state, s.data.data(), s.blocks);
    if (s.spell != 0 && s.busyTens == 0 && s.tens != 0) {
        // The base's chains follow the same draws, the same length in all,
        // so that it mispredicts as often as the other at a change of state.
        s.state[0] = AddChain(AddChain(s.state[0], s.tens - s.busy), s.busy);
    } else {
        s.state[0] = AddChain(s.state[0], s.tens + (s.busy ? s.busyTens : 0));
    }
}

// Adds for `gain` per mille of `blocks` blocks of the scalar kernel, at its
// chain's 288 cycles a block, in tens.
std::uint32_t Tens(unsigned gain, std::size_t blocks) {
    return static_cast<std::uint32_t>((gain * 288 * blocks + 5000) / 10000);
}

// The method before: fastest of four alternating turns of 16 blocks each.
MD5TurnTimes Before(StandIn& base, StandIn& fast) {
    StandIn* const sides[2] = {&base, &fast};
    std::uint64_t best[2] = {~std::uint64_t{0}, ~std::uint64_t{0}};
    for (int turn = 0; turn < 4; ++turn) {
        for (int i = 0; i < 2; ++i) {
            const std::uint64_t start = Ticks();
            StandInTurn(sides[i]);
            best[i] = std::min(best[i], Ticks() - start);
        }
    }
    return {best[0], best[1], 8};
}

void Warm() {
    // As a process that reaches the threshold has: 256 KiB through the scalar kernel.
    static std::array<std::byte, MD5ChoiceThreshold> bytes;
    MD5_DigestType state = {};
    MD5ScalarKernel(state, bytes.data(), bytes.size() / MD5BlockSize);
}

int StandInChoice(unsigned gain, bool now, std::uint32_t spell) {
    Warm();
    const std::size_t blocks = now ? MD5TimedTurnBlocks : 16;
    StandIn base = {Tens(gain, blocks), blocks, {}, {}};
    StandIn fast = {0, blocks, {}, {}};
    if (spell != 0) {
        // Busy half the time, each busy turn 25 % longer (the vector
        // kernel's median turn over its fastest beside a busy neighbour on
        // a Zen 4 host).
        fast.spell = spell, fast.busyTens = Tens(250, blocks);
        fast.random = Ticks() | 1;
        fast.busy = (fast.random >> 7) & 1;
        base.spell = spell, base.random = fast.random * 0x9E3779B97F4A7C15ull | 1;
    }
    const auto start = Clock::now();
    const MD5TurnTimes times =
        now ? MD5TimeTurns({&StandInTurn, &base}, {&StandInTurn, &fast}, MD5ChoiceMarginPercent) : Before(base, fast);
    const auto stop = Clock::now();
    std::printf("%s %d %.4f %u %.2f\n", now ? "now" : "before",
                MD5ClearlyFaster(times.first, times.second, MD5ChoiceMarginPercent) ? 1 : 0,
                static_cast<double>(times.first) / static_cast<double>(times.second), times.turns,
                Micros(stop - start));
    return 0;
}

int Truth(unsigned gain) {
    Warm();
    for (std::size_t blocks : {MD5TimedTurnBlocks, std::size_t{16}}) {
        StandIn base = {Tens(gain, blocks), blocks, {}, {}};
        StandIn fast = {0, blocks, {}, {}};
        std::vector<std::uint64_t> ticks[2];
        // Through a pointer, as MD5TimeTurns calls a turn: inlined here, the
        // chains' loops would stand elsewhere in the code, which moves the
        // ratio on some cores.
        void (*volatile run)(void*) = &StandInTurn;
        for (int pair = 0; pair < 20000; ++pair) {
            for (int i = 0; i < 2; ++i) {
                const int which = i ^ (pair & 1);
                const std::uint64_t start = Ticks();
                run(which == 0 ? &base : &fast);
                ticks[which].push_back(Ticks() - start);
            }
        }
        // The mean of the turns within 1/32 of the fastest (the counter's
        // step averages out over so many), and the median turn.
        double mean[2], median[2];
        for (int i = 0; i < 2; ++i) {
            std::sort(ticks[i].begin(), ticks[i].end());
            const std::uint64_t limit = ticks[i][0] + ticks[i][0] / 32;
            double sum = 0;
            std::size_t n = 0;
            for (std::uint64_t t : ticks[i]) {
                if (t <= limit) sum += static_cast<double>(t), ++n;
            }
            mean[i] = sum / static_cast<double>(n);
            median[i] = static_cast<double>(ticks[i][ticks[i].size() / 2]);
        }
        std::printf("%zu blocks a turn, %u adds: base / fast, 20000 turns each: %.4f (the turns near the fastest), "
                    "%.4f (median turns)\n",
                    blocks, base.tens * 10, mean[0] / mean[1], median[0] / median[1]);
    }
    return 0;
}

#endif

int Load(double seconds, bool bursts) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::byte> bytes(64 << 20, std::byte{1});
    std::vector<std::uint32_t> words(1 << 20);
    std::mt19937 rng(7);
    MD5_DigestType state = {};
    while (Clock::now() < end) {
        if (bursts) {
            // About 20 us of work, then a sleep of about as long: the waking
            // neighbour preempts whatever runs on its core, and leaves the
            // caches holding its own lines.
            std::memset(bytes.data(), static_cast<int>(rng() & 0xFF), 256 << 10);
            MD5TransformPortable(state, bytes.data(), 32);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            continue;
        }
        MD5TransformPortable(state, bytes.data(), bytes.size() / MD5BlockSize);
        for (std::uint32_t& w : words) w = static_cast<std::uint32_t>(rng());
        std::sort(words.begin(), words.end());
    }
    return state[0] == 0x12345678u && words[0] == 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) return EngineChoice();
    if (argc == 2 && std::strcmp(argv[1], "batch") == 0) return BatchChoice();
    if (argc == 3 && std::strcmp(argv[1], "batch") == 0 && std::strcmp(argv[2], "three") == 0) return BatchOfThree();
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "load") == 0) {
        return Load(std::atof(argv[2]), argc == 4 && std::strcmp(argv[3], "bursts") == 0);
    }
#if MD5_TIMED_CHOICE
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "standin") == 0) {
        return StandInChoice(static_cast<unsigned>(std::atoi(argv[2])), std::strcmp(argv[3], "now") == 0,
                             argc == 5 ? static_cast<std::uint32_t>(std::atoi(argv[4])) : 0);
    }
    if (argc == 3 && std::strcmp(argv[1], "truth") == 0) return Truth(static_cast<unsigned>(std::atoi(argv[2])));
#endif
    std::fprintf(stderr, "usage: KernelChoice | KernelChoice batch [three] | KernelChoice standin GAIN now|before [SPELL] | KernelChoice truth GAIN | "
                         "KernelChoice load SECONDS [bursts]\n");
    return 2;
}
