// Private to the engine (and to its tests): the lane-per-message kernels of
// MD5DigestMany and MD5UpdateMany, the forms they run in and the choice
// between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "MD5Internal.h"

namespace sumwise {

// The most lanes a batch kernel has: three groups of sixteen (AVX-512).
inline constexpr std::size_t MD5BatchMaxLanes = 48;

// The working area of a batch kernel, on the scheduler's stack: each lane's
// chaining words (word w of lane l at state[w][l]), where the lane's next
// block stands, and room for the transposed message words of two blocks, the
// one in hand and the next, loaded a block ahead so that the loads' latency
// (from L2 where the lanes' blocks stand 4 KiB apart and share a set of L1)
// is not on the steps' path (the kernel's, never read by the scheduler;
// wiped once a batch).
// Nothing in it is aligned beyond its type: the kernels use unaligned loads
// and stores, since the 32-bit Windows ABI aligns the stack to 4 bytes only.
struct MD5BatchLanes {
    std::uint32_t state[4][MD5BatchMaxLanes];
    const std::byte* block[MD5BatchMaxLanes];
    std::uint32_t words[2][16 * MD5BatchMaxLanes];  // word k of lane l at [k * lanes + l]
};

// Folds `count` blocks into each of a kernel's lanes: lane l's are the
// count * 64 bytes at block[l], in order, which the kernel reads and no byte
// beyond (block[l] itself is left as it is). Every lane of the kernel must
// point at count readable blocks; the scheduler points idle lanes at a busy
// one's.
using MD5BatchKernel = void (*)(MD5BatchLanes& lanes, std::size_t count);

// The truth tables of F, G, H and I for vpternlogd with c as its first
// operand (bits 0xF0), b as its second (0xCC) and d as its third (0xAA):
// those of MD5BlockAvx512.cpp.
inline constexpr unsigned MD5TernaryF = 0xE2, MD5TernaryG = 0xD8, MD5TernaryH = 0x96, MD5TernaryI = 0x2D;

// A kernel as the scheduler runs it: its lanes, and the form to go on with
// once no more lanes than that one's are busy and no message waits (null:
// the single-stream kernel, message by message).
struct MD5BatchForm {
    const char* name;
    MD5BatchKernel kernel;
    std::size_t lanes;
    std::size_t groups;  // 1 to 3: the register groups interleaved
    const MD5BatchForm* narrower;
};

// The kernels built for the target, each for `groups` interleaved groups of
// a register's lanes (4 for SSE2 and Advanced SIMD, 8 for AVX2, 16 for
// AVX-512F). x86 builds all three ISAs' (32-bit x86 one group of each, with
// eight vector registers; x86-64 up to three, which beat two by a tenth or
// more even where their registers spill); each runs only where the choice
// says the CPU and the OS support it.
#if defined(__x86_64__) || defined(__i386__)
#define MD5_BATCH_X86 1
void MD5BatchSse2x1(MD5BatchLanes& lanes, std::size_t count);
void MD5BatchAvx2x1(MD5BatchLanes& lanes, std::size_t count);
void MD5BatchAvx512x1(MD5BatchLanes& lanes, std::size_t count);
#if defined(__x86_64__)
void MD5BatchSse2x2(MD5BatchLanes& lanes, std::size_t count);
void MD5BatchSse2x3(MD5BatchLanes& lanes, std::size_t count);
void MD5BatchAvx2x2(MD5BatchLanes& lanes, std::size_t count);
void MD5BatchAvx2x3(MD5BatchLanes& lanes, std::size_t count);
void MD5BatchAvx512x2(MD5BatchLanes& lanes, std::size_t count);
void MD5BatchAvx512x3(MD5BatchLanes& lanes, std::size_t count);
#endif
#else
#define MD5_BATCH_X86 0
#endif

// Advanced SIMD on little-endian AArch64, which every such core has.
#if defined(__aarch64__) && defined(__ARM_NEON) && defined(__ORDER_LITTLE_ENDIAN__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define MD5_BATCH_NEON 1
void MD5BatchNeonx1(MD5BatchLanes& lanes, std::size_t count);
void MD5BatchNeonx2(MD5BatchLanes& lanes, std::size_t count);
void MD5BatchNeonx3(MD5BatchLanes& lanes, std::size_t count);
#else
#define MD5_BATCH_NEON 0
#endif

// The forms of the kernels built for the target, each the widest first of a
// chain that ends at one group of the narrowest; none on a target without
// a batch kernel (there the messages go through the single-stream kernel in
// turn). MD5BatchForms() lists every form built, for the tests.
struct MD5BatchFormList {
    const MD5BatchForm* const* forms;
    std::size_t count;
};
MD5BatchFormList MD5BatchForms();

// The candidates the choice takes from, the widest form of each ISA; null
// where not built. `base` is the target's baseline vector ISA: SSE2 on x86,
// Advanced SIMD on AArch64.
struct MD5BatchCandidates {
    const MD5BatchForm* base;
    const MD5BatchForm* avx2;
    const MD5BatchForm* avx512;
};
MD5BatchCandidates MD5BatchBuilt();

// What the batch choice rests on: the facts of the single-stream choice
// and, on 32-bit x86, CPUID.1:EDX (SSE2 is bit 26; x86-64 has it always, and
// there the field is not read).
struct MD5BatchFacts {
    MD5CpuFacts cpu;
    std::uint32_t leaf1Edx;
};

// The host's facts (zero on targets without CPUID).
MD5BatchFacts MD5BatchHostFacts();

// Whether the facts allow each ISA's kernels: the base (x86-64 and AArch64:
// always; 32-bit x86: SSE2), AVX2 (CPUID.(7,0):EBX bit 5, with a highest
// leaf of at least 7, XGETBV enabled by the OS, OSXSAVE, CPUID.1:ECX bit 27,
// and XCR0 saying it saves SSE and AVX state), AVX-512F (bit 16, with what
// AVX2 needs and the opmask and upper zmm state saved too). False where not
// built.
bool MD5BatchBaseRuns(const MD5BatchFacts& facts);
bool MD5BatchAvx2Runs(const MD5BatchFacts& facts);
bool MD5BatchAvx512Runs(const MD5BatchFacts& facts);

// Each candidate's time for a turn of MD5BatchMaxLanes message blocks
// (MD5TimeTurns: ticks of one clock, so that the times compare a lane's
// cost; MD5BatchMaxLanes / lanes kernel blocks a turn); zero where not
// timed. The candidates are timed in pairs (MD5TimeBatch), a later pair's
// times scaled to the earlier's through the candidate both timed, so that
// each pair's ratio holds as measured.
struct MD5BatchTimes {
    std::uint64_t base;
    std::uint64_t avx2;
    std::uint64_t avx512;
};

// The form for a core, a pure function of its facts and the times: of the
// candidates built that the facts allow, the only one; of several, the
// widest is held against each narrower one in turn and keeps its place only
// where its time beats that one's by MD5ChoiceMarginPercent
// (MD5ClearlyFaster), else the narrower is held from then on. So a near-tie
// keeps the narrower form, which leaves a neighbour's vector units freer,
// and where nothing was timed the base is taken. Null when none runs: the
// single stream then.
const MD5BatchForm* MD5ChooseBatch(const MD5BatchFacts& facts, const MD5BatchTimes& times,
                                   const MD5BatchCandidates& built);

// Where the batch choice takes its facts and timings from: the host's
// (MD5BatchHostFacts, MD5TimeBatch) for the engine's own, stand-ins in tests.
struct MD5BatchProbes {
    MD5BatchFacts (*facts)();
    MD5BatchTimes (*time)(const MD5BatchFacts& facts, const MD5BatchCandidates& built);
};

// Times the candidates of `built` that the facts allow, in the pairs
// MD5ChooseBatch compares (the widest against the next narrower, the one it
// holds then against the next), each pair by MD5TimeTurns with the margin,
// on internal zero bytes (never a caller's data); all must run on the host.
// Zero times where fewer than two are allowed, and where not x86 (nothing
// there to time).
MD5BatchTimes MD5TimeBatch(const MD5BatchFacts& facts, const MD5BatchCandidates& built);

// The choice with `probes`: the facts, the times only where the facts allow
// more than one candidate, and MD5ChooseBatch's answer over MD5BatchBuilt().
const MD5BatchForm* MD5BatchChoose(const MD5BatchProbes& probes);

// The form the engine runs batches with, chosen at the first call that
// needs one (a relaxed atomic: threads that race there each choose, and any
// form gives the same digests). Null: none, the single stream.
const MD5BatchForm* MD5BatchChosen();

// A batch through `form` (null: the single stream, message by message),
// for the tests' table of every form; MD5DigestMany and MD5UpdateMany run
// these with MD5BatchChosen().
void MD5DigestManyWith(const MD5BatchForm* form, std::span<const std::span<const std::byte>> messages,
                       std::span<MD5_DigestType> digests);
void MD5UpdateManyWith(const MD5BatchForm* form, std::span<const MD5_CTX> contexts,
                       std::span<const std::span<const std::byte>> pieces);
void MD5UpdateManyWith(const MD5BatchForm* form, std::span<MD5Hasher> hashers,
                       std::span<const std::span<const std::byte>> pieces);

// The state inside a hasher, for the batch, which absorbs into it in lanes
// (a friend of MD5Hasher).
struct MD5HasherAccess {
    static MD5State& StateOf(MD5Hasher& hasher) { return hasher.state_; }
};

}  // namespace sumwise
