// The block functions through one table: the portable kernel, the x86-64,
// AVX-512VL and 32-bit x86 kernels where they are built (the AVX-512VL one
// where the host can run it, by the test's own check), and the engine's
// dispatch, each run against the same cases; then the choice between them.
// MD5OracleTest.cpp adds the cases that need libcrypto, on the hosts that
// have it; MD5ChoiceTest.cpp the engine's own choice, in a process of its own.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "MD5Internal.h"
#include "MD5TestSupport.h"
#include "Vectors.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

constexpr const char* kNotBuilt = "is not built for this target";

#if MD5_KERNEL_AVX512
// Whether this host's CPU and OS can run the AVX-512VL kernel, by checks of
// the test's own, apart from the engine's: the compiler's CPU features and
// XCR0 read here. So a gate in the engine that refused a capable CPU does not
// skip the kernel's rows, and the gate's own test below fails.
bool HostRunsAvx512() {
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512vl")) return false;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & (1u << 27)) == 0) return false;  // OSXSAVE
    std::uint32_t low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 0xE6u) == 0xE6u;  // SSE, AVX, opmask, ZMM_Hi256, Hi16_ZMM
}

const char* Avx512Missing() {
    if (HostRunsAvx512()) return nullptr;
    return "needs AVX-512F and AVX-512VL with their state saved by the OS, which this host does not offer";
}
#endif

const BlockKernel kBlockKernels[] = {
    {"Portable", &MD5TransformPortable, nullptr},
#if MD5_KERNEL_AMD64
    {"Amd64", &MD5TransformAmd64, nullptr},
#else
    {"Amd64", nullptr, kNotBuilt},
#endif
#if MD5_KERNEL_AVX512
    {"Avx512", &MD5TransformAvx512, Avx512Missing()},
#else
    {"Avx512", nullptr, kNotBuilt},
#endif
#if MD5_KERNEL_I386
    {"I386", &MD5TransformI386, nullptr},
#else
    {"I386", nullptr, kNotBuilt},
#endif
    {"Dispatched", &MD5Transform, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Kernels, MD5Kernel, ::testing::ValuesIn(kBlockKernels),
                         [](const ::testing::TestParamInfo<BlockKernel>& info) { return std::string(info.param.name); });

// From the initial chaining words, the only block of the empty message and
// that of "abc" give their digests; no blocks change nothing.
TEST_P(MD5Kernel, KnownBlocks) {
    std::array<std::byte, 64> empty{}, abc{};
    empty[0] = std::byte{0x80};
    abc[0] = std::byte{0x61}, abc[1] = std::byte{0x62}, abc[2] = std::byte{0x63}, abc[3] = std::byte{0x80};
    abc[56] = std::byte{0x18};

    const BlockTransform kernel = GetParam().transform;
    EXPECT_EQ(After(kernel, kInitialState, empty.data(), 1), EmptyWords);
    EXPECT_EQ(After(kernel, kInitialState, abc.data(), 1), AbcWords);
    EXPECT_EQ(After(kernel, AbcWords, abc.data(), 0), AbcWords);
}

// Blocks from any chaining words, with the portable kernel as the reference
// (its own row meets this case trivially; the known blocks and libcrypto check
// it): random blocks from random words at every offset within a word pair, for
// counts 0, 1 and many; and blocks led by one of all ones from words of all
// ones, which drive every step's sums past 2^32, from misaligned sources.
TEST_P(MD5Kernel, AgreesWithThePortableKernel) {
    const BlockTransform kernel = GetParam().transform;
    constexpr MD5_DigestType allOnes = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

    std::mt19937 rng(4);
    auto word = [&rng] { return static_cast<std::uint32_t>(rng()); };
    const auto data = RandomBytes(rng, 100 * MD5BlockSize + 8);
    for (std::size_t count : {0, 1, 2, 3, 7, 64, 100}) {
        for (std::size_t offset = 0; offset < 8; ++offset) {
            MD5_DigestType start = {word(), word(), word(), word()};
            if (offset == 0) start = allOnes;
            const std::byte* blocks = data.data() + offset;
            ASSERT_EQ(After(kernel, start, blocks, count), After(&MD5TransformPortable, start, blocks, count))
                << count << " blocks at offset " << offset;
        }
    }

    std::array<std::byte, 64 * 9 + 3> ones;
    for (std::size_t i = 0; i < ones.size(); ++i) ones[i] = std::byte(i < 64 ? 0xFF : (i * 131 + 7) & 0xFF);
    for (std::size_t offset = 0; offset < 4; ++offset) {
        const std::byte* blocks = ones.data() + offset;
        EXPECT_EQ(After(kernel, allOnes, blocks, 9), After(&MD5TransformPortable, allOnes, blocks, 9))
            << "all ones, offset " << offset;
    }
}

// What the AVX-512VL kernel needs, from given CPUID and XCR0 values: leaf 7
// present, OSXSAVE, XCR0 with SSE, AVX, opmask and both upper-register
// states saved, AVX-512F and AVX-512VL; every row without one of them is
// refused (and every row where the kernel is not built).
constexpr std::uint32_t kXsave = 1u << 26, kOsxsave = 1u << 27, kF = 1u << 16, kVl = 1u << 31;
constexpr std::uint64_t kSaved = 0xE7;  // x87, SSE, AVX, opmask, ZMM_Hi256, Hi16_ZMM
constexpr MD5CpuFacts kAvx512Cpu = {0x1F, kOsxsave, kF | kVl, kSaved};

TEST(MD5Avx512Runs, OnlyWithCpuAndOsSupport) {
    struct Case {
        const char* what;
        MD5CpuFacts cpu;
        bool runs;
    };
    const Case cases[] = {
        {"everything", kAvx512Cpu, true},
        {"everything, other bits set", {0x0D, 0xFFFFFFFFu, 0xFFFFFFFFu, ~0ull}, true},
        {"highest leaf exactly 7", {7, kOsxsave, kF | kVl, kSaved}, true},
        {"leaf 7 absent", {6, kOsxsave, kF | kVl, kSaved}, false},
        {"no OSXSAVE", {0x1F, 0xFFFFFFFFu & ~kOsxsave, kF | kVl, kSaved}, false},
        {"XSAVE but no OSXSAVE", {0x1F, kXsave, kF | kVl, kSaved}, false},
        {"OS saves no AVX-512 state", {0x1F, kOsxsave, kF | kVl, 0x07}, false},
        {"OS saves no opmask", {0x1F, kOsxsave, kF | kVl, kSaved & ~(1u << 5)}, false},
        {"OS saves no ZMM_Hi256", {0x1F, kOsxsave, kF | kVl, kSaved & ~(1u << 6)}, false},
        {"OS saves no Hi16_ZMM", {0x1F, kOsxsave, kF | kVl, kSaved & ~(1u << 7)}, false},
        {"OS saves no AVX", {0x1F, kOsxsave, kF | kVl, kSaved & ~(1u << 2)}, false},
        {"OS saves no SSE", {0x1F, kOsxsave, kF | kVl, kSaved & ~(1u << 1)}, false},
        {"no AVX-512F", {0x1F, kOsxsave, kVl, kSaved}, false},
        {"no AVX-512VL", {0x1F, kOsxsave, kF, kSaved}, false},
        {"nothing", {0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(MD5Avx512Runs(c.cpu), MD5_KERNEL_AVX512 && c.runs) << c.what;
}

#if MD5_KERNEL_AVX512
// On this host the engine's gate says what the test's own check says: a gate
// that refused a capable CPU (or allowed one that faults) fails here.
TEST(MD5Avx512Runs, AgreesWithAnIndependentCheckOfThisHost) {
    EXPECT_EQ(MD5Avx512Runs(MD5HostCpu()), HostRunsAvx512());
}
#endif

// The facts from given answers of CPUID and XGETBV: no leaf above the
// highest is asked for, and XGETBV (which faults unless the OS has enabled
// it) runs only where CPUID.1:ECX has OSXSAVE, never for XSAVE alone.
struct FakeCpuAnswers {
    std::uint32_t maxLeaf, leaf1Ecx, leaf7Ebx;
    std::uint64_t xcr0;
    std::vector<std::uint32_t> asked;  // the leaves asked for, in order
    int xgetbvs;
};
FakeCpuAnswers gAnswers;

std::uint32_t FakeMaxLeaf() { return gAnswers.maxLeaf; }
void FakeCpuid(std::uint32_t leaf, std::uint32_t registers[4]) {
    gAnswers.asked.push_back(leaf);
    registers[0] = registers[1] = registers[2] = registers[3] = 0xDEADBEEFu;  // what a leaf beyond the highest gives
    if (leaf == 1) registers[1] = 0x00100800u, registers[2] = gAnswers.leaf1Ecx, registers[3] = 0x178BFBFFu;
    if (leaf == 7) registers[0] = 1, registers[1] = gAnswers.leaf7Ebx, registers[2] = 0, registers[3] = 0;
}
std::uint64_t FakeXgetbv() {
    ++gAnswers.xgetbvs;
    return gAnswers.xcr0;
}

TEST(MD5ReadCpu, AsksOnlyWhatTheCpuOffers) {
    struct Case {
        const char* what;
        std::uint32_t maxLeaf, leaf1Ecx;
        std::vector<std::uint32_t> asked;
        MD5CpuFacts facts;
        int xgetbvs;
    };
    const Case cases[] = {
        {"everything", 0x1F, kXsave | kOsxsave, {1, 7}, {0x1F, kXsave | kOsxsave, kF | kVl, kSaved}, 1},
        {"highest leaf exactly 7", 7, kOsxsave, {1, 7}, {7, kOsxsave, kF | kVl, kSaved}, 1},
        {"highest leaf 6", 6, kOsxsave, {1}, {6, kOsxsave, 0, kSaved}, 1},
        {"XSAVE but no OSXSAVE", 0x1F, kXsave, {1, 7}, {0x1F, kXsave, kF | kVl, 0}, 0},
        {"no OSXSAVE, every other bit", 0x1F, ~kOsxsave, {1, 7}, {0x1F, ~kOsxsave, kF | kVl, 0}, 0},
        {"highest leaf 1", 1, kOsxsave, {1}, {1, kOsxsave, 0, kSaved}, 1},
        {"no leaf but 0", 0, kOsxsave, {}, {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        gAnswers = {c.maxLeaf, c.leaf1Ecx, kF | kVl, kSaved, {}, 0};
        const MD5CpuFacts facts = MD5ReadCpu({&FakeMaxLeaf, &FakeCpuid, &FakeXgetbv});
        EXPECT_EQ(gAnswers.asked, c.asked) << c.what;
        EXPECT_EQ(gAnswers.xgetbvs, c.xgetbvs) << c.what;
        EXPECT_EQ(facts.maxLeaf, c.facts.maxLeaf) << c.what;
        EXPECT_EQ(facts.leaf1Ecx, c.facts.leaf1Ecx) << c.what;
        EXPECT_EQ(facts.leaf7Ebx, c.facts.leaf7Ebx) << c.what;
        EXPECT_EQ(facts.xcr0, c.facts.xcr0) << c.what;
    }
}

// The choice from given facts, timings (ticks of each kernel's fastest turn)
// and bytes digested. The vector kernel only past the threshold, with the
// facts, and at least 5 % faster; the "Zen 4" and "Zen 5" rows are in the
// proportions of docs/performance.md's figures.
TEST(MD5ChooseKernel, TheVectorKernelOnlyPastTheThresholdWithTheFactsWhenFaster) {
    constexpr std::uint64_t past = MD5ChoiceThreshold;
    constexpr MD5CpuFacts noVl = {0x1F, kOsxsave, kF, kSaved};
    struct Case {
        const char* what;
        MD5CpuFacts cpu;
        MD5KernelTimes times;
        std::uint64_t digested;
        bool vector;
    };
    const Case cases[] = {
        {"Zen 4: 0.93 of the scalar time", kAvx512Cpu, {4608, 4300}, past, true},
        {"Zen 4, long past the threshold", kAvx512Cpu, {4608, 4300}, std::uint64_t{1} << 40, true},
        {"Zen 5: twice the scalar time", kAvx512Cpu, {4608, 9431}, past, false},
        {"exactly 5 % faster", kAvx512Cpu, {10500, 10000}, past, true},
        {"just short of 5 % faster", kAvx512Cpu, {10499, 10000}, past, false},
        {"a tie", kAvx512Cpu, {4608, 4608}, past, false},
        {"not timed", kAvx512Cpu, {0, 0}, past, false},
        {"the scalar kernel not timed", kAvx512Cpu, {0, 1000}, past, false},
        {"times past any turn's, far faster", kAvx512Cpu, {~std::uint64_t{0}, 1000}, past, true},
        {"times past any turn's, a tie", kAvx512Cpu, {~std::uint64_t{0}, ~std::uint64_t{0}}, past, false},
        {"far faster, one byte short of the threshold", kAvx512Cpu, {4608, 1000}, past - 1, false},
        {"far faster, nothing digested", kAvx512Cpu, {4608, 1000}, 0, false},
        {"far faster, no AVX-512VL", noVl, {4608, 1000}, past, false},
        {"far faster, no facts at all", {0, 0, 0, 0}, {4608, 1000}, past, false},
    };
    for (const Case& c : cases) {
#if MD5_KERNEL_AVX512
        const MD5BlockFunction expected = c.vector ? &MD5TransformAvx512 : MD5ScalarKernel;
#else
        const MD5BlockFunction expected = MD5ScalarKernel;  // nothing to choose on this target
#endif
        EXPECT_EQ(MD5ChooseKernel(c.cpu, c.times, c.digested), expected) << c.what;
    }
}

#if MD5_KERNEL_AVX512
// Stand-ins for the host's probes, counting their calls; the kernels they
// make the choice return are compared, never run.
MD5CpuFacts gFakeCpu;
MD5KernelTimes gFakeTimes;
std::atomic<int> gCpuReads, gTimings;

MD5CpuFacts FakeCpu() {
    ++gCpuReads;
    return gFakeCpu;
}
MD5KernelTimes FakeTime(MD5BlockFunction scalar, MD5BlockFunction vector) {
    ++gTimings;
    EXPECT_EQ(scalar, MD5ScalarKernel);
    EXPECT_EQ(vector, &MD5TransformAvx512);
    return gFakeTimes;
}
constexpr MD5ChoiceProbes kFakes = {&FakeCpu, &FakeTime};
constexpr std::size_t kThresholdBlocks = MD5ChoiceThreshold / MD5BlockSize;

void Fake(const MD5CpuFacts& cpu, const MD5KernelTimes& times) {
    gFakeCpu = cpu, gFakeTimes = times;
    gCpuReads = 0, gTimings = 0;
}

// Nothing is read from the CPU until the threshold's worth of blocks, in
// pieces; the call that reaches it reads the facts once, times the kernels
// only where the facts allow the vector one, and stores the choice; later
// calls read nothing more. Zen 4's timings choose the vector kernel.
TEST(MD5KernelFor, NothingReadBeforeTheThresholdThenOnce) {
    struct Case {
        const char* what;
        MD5CpuFacts cpu;
        MD5KernelTimes times;
        MD5BlockFunction expected;
        int timings;
    };
    const Case cases[] = {
        {"Zen 4", kAvx512Cpu, {4608, 4300}, &MD5TransformAvx512, 1},
        {"Zen 5", kAvx512Cpu, {4608, 9431}, MD5ScalarKernel, 1},
        {"no AVX-512", {0x1F, kOsxsave, 0, kSaved}, {4608, 1000}, MD5ScalarKernel, 0},
    };
    for (const Case& c : cases) {
        Fake(c.cpu, c.times);
        MD5KernelChoice choice = {nullptr, 0, false};
        for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{1000}, kThresholdBlocks - 1065}) {
            EXPECT_EQ(MD5KernelFor(choice, piece, kFakes), MD5ScalarKernel) << c.what << ", " << piece << " blocks";
        }
        EXPECT_EQ(gCpuReads, 0) << c.what;
        EXPECT_EQ(choice.kernel.load(), nullptr) << c.what;
        EXPECT_EQ(MD5KernelFor(choice, 1, kFakes), c.expected) << c.what;
        EXPECT_EQ(choice.kernel.load(), c.expected) << c.what;
        EXPECT_EQ(MD5KernelFor(choice, 1000, kFakes), MD5ScalarKernel) << c.what;  // a call in flight
        EXPECT_EQ(gCpuReads, 1) << c.what;
        EXPECT_EQ(gTimings, c.timings) << c.what;
    }
}

// One call of the threshold or more (a large first message), of any size,
// chooses before its blocks run.
TEST(MD5KernelFor, ALargeFirstCallChoosesAtOnce) {
    for (std::size_t blocks : {kThresholdBlocks, kThresholdBlocks * 64, ~std::size_t{0} / MD5BlockSize}) {
        Fake(kAvx512Cpu, {4608, 4300});
        MD5KernelChoice choice = {nullptr, 0, false};
        EXPECT_EQ(MD5KernelFor(choice, blocks, kFakes), &MD5TransformAvx512) << blocks;
        EXPECT_EQ(gCpuReads, 1) << blocks;
    }
}

// Threads that pass the threshold together: one reads the facts and
// chooses, the rest run the scalar kernel meanwhile. Many rounds, so that
// the threads meet at the threshold in some of them. Each thread goes on
// until the choice is stored: a thread preempted between the count's load
// and store sets the count back, which delays the choice by as many calls.
TEST(MD5KernelFor, ThreadsThatArriveTogetherChooseOnce) {
    for (int round = 0; round < 50; ++round) {
        Fake(kAvx512Cpu, {4608, 4300});
        MD5KernelChoice choice = {nullptr, 0, false};
        std::atomic<bool> go = false;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                while (!go) std::this_thread::yield();
                // Bounded, so that a choice never made fails rather than hangs.
                for (std::size_t i = 0; i < 1000 * kThresholdBlocks && choice.kernel.load() == nullptr; ++i) {
                    const MD5BlockFunction kernel = MD5KernelFor(choice, 1, kFakes);
                    if (kernel != MD5ScalarKernel) {
                        EXPECT_EQ(kernel, &MD5TransformAvx512);
                    }
                }
            });
        }
        go = true;
        for (std::thread& thread : threads) thread.join();
        ASSERT_EQ(gCpuReads, 1) << "round " << round;
        ASSERT_EQ(choice.kernel.load(), &MD5TransformAvx512) << "round " << round;
    }
}

// Stand-ins of known cost for the timing: the scalar kernel on all the
// blocks it is given, or on the first alone. Their costs differ by a factor
// near the turn's block count (8), far more than any load on the machine
// bends a fastest turn, so these rows hold on a busy machine too.
void AllBlocks(MD5_DigestType& state, const std::byte* blocks, std::size_t count) {
    MD5ScalarKernel(state, blocks, count);
}
void FirstBlock(MD5_DigestType& state, const std::byte* blocks, std::size_t count) {
    MD5ScalarKernel(state, blocks, count == 0 ? 0 : 1);
}

double RatioOf(const MD5KernelTimes& times) {
    return static_cast<double>(times.scalar) / static_cast<double>(times.vector);
}

// The host's timings follow the kernels' costs, each on its own side: the
// dearer kernel takes several times as long, and the cheaper one is chosen
// wherever it stands.
TEST(MD5TimeKernels, TimesEachKernelByItsCost) {
    static_assert(MD5TimedTurnBlocks >= 8);
    const MD5KernelTimes cheapVector = MD5TimeKernels(&AllBlocks, &FirstBlock);
    EXPECT_GT(cheapVector.vector, 0u);
    EXPECT_GT(RatioOf(cheapVector), 4.0);
    EXPECT_LT(RatioOf(cheapVector), 2.0 * MD5TimedTurnBlocks);
    EXPECT_EQ(MD5ChooseKernel(kAvx512Cpu, cheapVector, MD5ChoiceThreshold), &MD5TransformAvx512);

    const MD5KernelTimes dearVector = MD5TimeKernels(&FirstBlock, &AllBlocks);
    EXPECT_GT(dearVector.scalar, 0u);
    EXPECT_GT(1 / RatioOf(dearVector), 4.0);
    EXPECT_LT(1 / RatioOf(dearVector), 2.0 * MD5TimedTurnBlocks);
    EXPECT_EQ(MD5ChooseKernel(kAvx512Cpu, dearVector, MD5ChoiceThreshold), MD5ScalarKernel);
}
#endif

#if MD5_TIMED_CHOICE
// The generic timing, as the batch's choice calls it: turns of the scalar
// kernel on 8 blocks and on 1, each candidate's time its own, in order; a
// difference this clear is settled after the fewest rounds, and never more
// than the most are timed.
struct BlocksTurn {
    std::size_t blocks;
    MD5_DigestType state;
    std::array<std::byte, 8 * MD5BlockSize> data;
};
void RunBlocks(void* context) {
    BlocksTurn& turn = *static_cast<BlocksTurn*>(context);
    MD5ScalarKernel(turn.state, turn.data.data(), turn.blocks);
}

TEST(MD5TimeTurns, EachCandidateTimedByItsCostInOrder) {
    BlocksTurn eight = {8, {}, {}}, one = {1, {}, {}};
    const MD5TurnTimes times = MD5TimeTurns({&RunBlocks, &eight}, {&RunBlocks, &one}, MD5ChoiceMarginPercent);
    EXPECT_GT(static_cast<double>(times.first) / static_cast<double>(times.second), 4.0);
    EXPECT_LT(static_cast<double>(times.first) / static_cast<double>(times.second), 16.0);
    EXPECT_TRUE(MD5ClearlyFaster(times.first, times.second, MD5ChoiceMarginPercent));
    EXPECT_GE(times.turns, 8 * MD5TimedMinRounds);
    EXPECT_LE(times.turns, 8 * MD5TimedMaxRounds);
    EXPECT_EQ(times.turns % 8, 0u);

    const MD5TurnTimes reversed = MD5TimeTurns({&RunBlocks, &one}, {&RunBlocks, &eight}, MD5ChoiceMarginPercent);
    EXPECT_GT(static_cast<double>(reversed.second) / static_cast<double>(reversed.first), 4.0);
    EXPECT_FALSE(MD5ClearlyFaster(reversed.first, reversed.second, MD5ChoiceMarginPercent));
}
#endif

}  // namespace
