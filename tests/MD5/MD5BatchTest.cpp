// Many messages at once: MD5DigestMany and MD5UpdateMany against the
// single-stream engine, through one table whose rows are every batch form
// built for this target (those the host cannot run skipped, by the test's own
// look at the CPU), the single stream and the engine's own choice; then the
// gates and the choice of form. MD5BatchGuardTest.cpp adds the case that
// needs the system's memory map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "MD5BatchInternal.h"
#include "MD5BatchTestSupport.h"
#include "MD5TestSupport.h"
#include "Vectors.h"

namespace {

INSTANTIATE_TEST_SUITE_P(Forms, MD5Batch, ::testing::ValuesIn(BatchRows()),
                         [](const ::testing::TestParamInfo<BatchRow>& info) { return info.param.name; });

// Messages that stand in one buffer; views of them are what a batch takes.
std::vector<Message> Views(const std::vector<std::vector<std::byte>>& buffers) {
    std::vector<Message> views;
    for (const auto& b : buffers) views.emplace_back(b);
    return views;
}

// Random messages of the given lengths.
std::vector<std::vector<std::byte>> RandomMessages(std::mt19937& rng, const std::vector<std::size_t>& lengths) {
    std::vector<std::vector<std::byte>> messages;
    for (std::size_t n : lengths) messages.push_back(RandomBytes(rng, n));
    return messages;
}

// Every width and interleaved width a form has, and one less and one more:
// the scheduler's edges (a batch that fills the lanes, one that leaves one
// idle, one that has a message wait).
TEST_P(MD5Batch, AroundEveryWidth) {
    std::mt19937 rng(1);
    for (std::size_t width : {4, 8, 12, 16, 24, 32, 48}) {
        for (std::size_t count : {width - 1, width, width + 1}) {
            std::vector<std::size_t> lengths;
            for (std::size_t i = 0; i < count; ++i) lengths.push_back(rng() % 700);
            ExpectDigests(Views(RandomMessages(rng, lengths)), "count " + std::to_string(count));
            // The same count with every message as long, so that all lanes finish together.
            ExpectDigests(std::vector<Message>(count, Message(RandomBytes(rng, 130))), "even, count " + std::to_string(count));
        }
    }
}

// None, one, and two: short ones (the single stream's) and long ones (in
// lanes), of lengths alike and apart.
TEST_P(MD5Batch, NoneOneAndTwo) {
    std::mt19937 rng(8);
    const auto bytes = RandomBytes(rng, 70000);
    ExpectDigests({}, "none");
    ExpectDigests({AsBytes("abc")}, "one");
    ExpectDigests({AsBytes("abc"), AsBytes("")}, "two short");
    for (auto [first, second] : {std::pair{256, 256}, std::pair{300, 70000}, std::pair{70000, 255}}) {
        ExpectDigests({Message(bytes).first(first), Message(bytes).last(second)}, "two long");
    }
}

// Every length from 0 to 300 in one batch, in order and the other way, and
// the block-boundary lengths (55, 56, 63, 64, 119, 120: one or two final
// blocks) many times over.
TEST_P(MD5Batch, EveryLengthTo300AndTheBlockBoundaries) {
    std::mt19937 rng(2);
    const auto bytes = RandomBytes(rng, 300);
    std::vector<Message> messages;
    for (std::size_t n = 0; n <= 300; ++n) messages.push_back(Message(bytes).first(n));
    ExpectDigests(messages, "ascending");
    std::reverse(messages.begin(), messages.end());
    ExpectDigests(messages, "descending");
    messages.clear();
    for (int round = 0; round < 20; ++round) {
        for (std::size_t n : {55, 56, 63, 64, 119, 120}) messages.push_back(Message(bytes).first(n));
    }
    ExpectDigests(messages, "block boundaries");
}

// Random lengths up to 10 KiB with a few of several MiB among them, and one
// huge message among many short ones, first, in the middle and last.
TEST_P(MD5Batch, MixedLengths) {
    std::mt19937 rng(3);
    std::vector<std::size_t> lengths;
    for (int i = 0; i < 300; ++i) lengths.push_back(rng() % 10241);
    lengths[17] = 3 << 20, lengths[150] = (5 << 20) + 13, lengths[299] = (2 << 20) + 61;
    ExpectDigests(Views(RandomMessages(rng, lengths)), "random");
    // More than the scheduler orders by length: the first ones in the order given.
    lengths.assign(1500, 0);
    for (std::size_t& n : lengths) n = rng() % 3000;
    ExpectDigests(Views(RandomMessages(rng, lengths)), "1500 random");

    const auto huge = RandomBytes(rng, (9 << 20) + 7);
    const auto shortOnes = RandomMessages(rng, std::vector<std::size_t>(200, 40));
    for (std::size_t at : {std::size_t{0}, std::size_t{100}, std::size_t{200}}) {
        std::vector<Message> messages = Views(shortOnes);
        messages.insert(messages.begin() + static_cast<std::ptrdiff_t>(at), Message(huge));
        ExpectDigests(messages, "huge at " + std::to_string(at));
    }
}

// The same span many times, overlapping spans of one buffer, and messages
// at every start offset in a cache line.
TEST_P(MD5Batch, SharedOverlappingAndOffsetSpans) {
    std::mt19937 rng(4);
    const auto bytes = RandomBytes(rng, 5000);
    ExpectDigests(std::vector<Message>(100, Message(bytes).first(1000)), "the same span");
    std::vector<Message> overlapping;
    for (std::size_t i = 0; i < 60; ++i) overlapping.push_back(Message(bytes).subspan(i * 37, 200 + i * 40));
    ExpectDigests(overlapping, "overlapping");
    std::vector<std::byte> aligned(4096 + 64);
    std::byte* line = aligned.data() + (64 - reinterpret_cast<std::uintptr_t>(aligned.data()) % 64) % 64;
    std::memcpy(line, bytes.data(), 4096);
    std::vector<Message> offsets;
    for (std::size_t offset = 0; offset < 64; ++offset) offsets.push_back(Message(line + offset, 64 * (offset % 5) + offset));
    for (std::size_t offset = 0; offset < 64; ++offset) offsets.push_back(Message(line + offset, 2000 - offset));
    ExpectDigests(offsets, "every offset in a cache line");
}

// The RFC 1321 suite in every lane: batches whose first wave puts string
// (i + r) % 7 in lane i, for every r.
TEST_P(MD5Batch, RfcSuiteInEveryLane) {
    constexpr std::size_t strings = std::size(RfcSuite);
    for (std::size_t r = 0; r < strings; ++r) {
        std::vector<Message> messages;
        for (std::size_t i = 0; i < MD5BatchMaxLanes + strings; ++i) messages.push_back(AsBytes(RfcSuite[(i + r) % strings].text));
        std::vector<MD5_DigestType> digests(messages.size());
        DigestMany(messages, digests);
        for (std::size_t i = 0; i < messages.size(); ++i) {
            ASSERT_EQ(Hex(digests[i]), RfcSuite[(i + r) % strings].digest) << "message " << i << ", rotation " << r;
        }
    }
}

// Streams absorbed in uneven pieces over many calls, contexts holding
// pending bytes between them, some calls with pieces that complete no block
// or are empty: each digest as MD5Update gives it for the same pieces.
TEST_P(MD5Batch, UpdateManyInUnevenPiecesAsMD5Update) {
    std::mt19937 rng(5);
    constexpr std::size_t streams = 21;
    const std::size_t sizes[] = {0, 1, 7, 55, 56, 63, 64, 65, 127, 128, 129, 1000, 4096, 10000};
    std::vector<std::vector<std::byte>> messages;
    for (std::size_t s = 0; s < streams; ++s) messages.push_back(RandomBytes(rng, 20000 + 997 * s));
    std::vector<MD5_CTX> batch(streams), single(streams);
    for (std::size_t s = 0; s < streams; ++s) batch[s] = MD5Init(), single[s] = MD5Init();
    std::vector<MD5Hasher> hashers(streams);
    std::vector<std::size_t> at(streams, 0);
    for (int call = 0; call < 60; ++call) {
        std::vector<Message> pieces;
        for (std::size_t s = 0; s < streams; ++s) {
            const std::size_t size = std::min(sizes[(rng() >> 4) % std::size(sizes)], messages[s].size() - at[s]);
            pieces.push_back(Message(messages[s]).subspan(at[s], size));
            MD5Update(single[s], pieces.back());
            at[s] += size;
        }
        UpdateMany(batch, pieces);
        UpdateMany(hashers, pieces);
    }
    for (std::size_t s = 0; s < streams; ++s) {
        MD5_DigestType fromBatch, fromSingle;
        MD5Final(batch[s], fromBatch);
        MD5Final(single[s], fromSingle);
        EXPECT_EQ(Hex(fromBatch), Hex(fromSingle)) << "stream " << s << ", " << at[s] << " bytes";
        EXPECT_EQ(Hex(hashers[s].Digest()), Hex(fromSingle)) << "hasher " << s << ", " << at[s] << " bytes";
    }
}

// A size mismatch throws and writes no digest.
TEST_P(MD5Batch, SizeMismatchWritesNothing) {
    const std::vector<Message> messages(20, AsBytes("abc"));
    for (std::size_t count : {0, 19, 21}) {
        const MD5_DigestType mark = {1, 2, 3, 4};
        std::vector<MD5_DigestType> digests(count, mark);
        EXPECT_THROW(DigestMany(messages, digests), std::invalid_argument) << count;
        for (const auto& d : digests) EXPECT_EQ(d, mark) << count;
    }
    std::vector<MD5_DigestType> one(1);
    EXPECT_THROW(DigestMany({}, one), std::invalid_argument);
}

// A size mismatch, a null context or one context twice throws and absorbs
// nothing into any context (each then digests what it held before); a
// context that stood twice is usable afterwards. Hashers likewise, for a
// size mismatch.
TEST_P(MD5Batch, UpdateManyErrorsAbsorbNothing) {
    std::vector<MD5_CTX> contexts;
    for (int i = 0; i < 20; ++i) {
        contexts.push_back(MD5Init());
        MD5Update(contexts.back(), AsBytes("ab"));
    }
    const std::vector<Message> pieces(20, AsBytes("c")), fewer(19, AsBytes("c"));
    EXPECT_THROW(UpdateMany(contexts, fewer), std::invalid_argument);
    for (std::size_t at : {0, 7, 19}) {
        std::vector<MD5_CTX> withNull = contexts;
        withNull[at] = nullptr;
        EXPECT_THROW(UpdateMany(withNull, pieces), std::invalid_argument) << "null at " << at;
    }
    for (auto [first, second] : {std::pair{0, 1}, std::pair{3, 18}, std::pair{19, 0}}) {
        std::vector<MD5_CTX> repeated = contexts;
        repeated[second] = repeated[first];
        EXPECT_THROW(UpdateMany(repeated, pieces), std::invalid_argument) << first << " at " << second;
        EXPECT_THROW(UpdateMany(repeated, std::vector<Message>(20)), std::invalid_argument) << "empty pieces";
    }
    EXPECT_THROW(UpdateMany(std::vector<MD5_CTX>{contexts[0], contexts[0]}, std::vector<Message>(2, AsBytes("c"))),
                 std::invalid_argument);
    std::vector<MD5Hasher> hashers(20);
    for (MD5Hasher& hasher : hashers) hasher.Update(AsBytes("ab"));
    EXPECT_THROW(UpdateMany(std::span(hashers), fewer), std::invalid_argument);
    EXPECT_THROW(UpdateMany(std::span(hashers).first(0), pieces), std::invalid_argument);
    UpdateMany(hashers, pieces);
    for (const MD5Hasher& hasher : hashers) EXPECT_EQ(Hex(hasher.Digest()), AbcDigest);
    UpdateMany(contexts, pieces);
    for (MD5_CTX& context : contexts) {
        MD5_DigestType digest;
        MD5Final(context, digest);
        EXPECT_EQ(Hex(digest), AbcDigest);
    }
}

// vpternlogd's truth tables, by a scalar model of the instruction: bit i of
// the result is bit (c_i << 2 | b_i << 1 | d_i) of the table, with c, b, d
// the operands in the AVX-512 kernel's order. Each table gives RFC 1321's
// function on words that hold every combination of bits.
std::uint32_t Ternary(unsigned table, std::uint32_t c, std::uint32_t b, std::uint32_t d) {
    std::uint32_t result = 0;
    for (int i = 0; i < 32; ++i) {
        const unsigned index = ((c >> i) & 1) << 2 | ((b >> i) & 1) << 1 | ((d >> i) & 1);
        result |= static_cast<std::uint32_t>((table >> index) & 1) << i;
    }
    return result;
}

TEST(MD5BatchTernary, TablesAreFGHI) {
    std::mt19937 rng(6);
    for (int round = 0; round < 100; ++round) {
        const std::uint32_t b = rng(), c = rng(), d = rng();
        EXPECT_EQ(Ternary(MD5TernaryF, c, b, d), (b & c) | (~b & d));
        EXPECT_EQ(Ternary(MD5TernaryG, c, b, d), (b & d) | (c & ~d));
        EXPECT_EQ(Ternary(MD5TernaryH, c, b, d), b ^ c ^ d);
        EXPECT_EQ(Ternary(MD5TernaryI, c, b, d), c ^ (b | ~d));
    }
    // All eight combinations of three bits, in bits 0 to 7.
    EXPECT_EQ(Ternary(MD5TernaryF, 0xF0, 0xCC, 0xAA), MD5TernaryF);
}

// The gates, from given CPUID and XCR0 values. The base needs SSE2 on
// 32-bit x86 only; AVX2 needs leaf 7, OSXSAVE (not XSAVE, bit 26: XGETBV
// faults where the OS has not enabled it), SSE and AVX state saved, and the
// AVX2 bit; AVX-512F all that, the opmask and upper zmm state and its bit.
constexpr std::uint32_t kXsave = 1u << 26, kOsxsave = 1u << 27, kAvx2 = 1u << 5, kF = 1u << 16, kSse2 = 1u << 26;
constexpr std::uint64_t kSaved = 0xE7;  // x87, SSE, AVX, opmask, ZMM_Hi256, Hi16_ZMM
constexpr MD5BatchFacts kAvx512Facts = {{0x1F, kOsxsave, kAvx2 | kF, kSaved}, kSse2};

enum class Isa { None, Base, Avx2, Avx512 };

#if defined(__x86_64__)
constexpr bool kBaseAlways = true;
#else
constexpr bool kBaseAlways = MD5_BATCH_NEON;
#endif

// What a target makes of a row that an x86 core would run as `isa`: x86
// as it is (the base without SSE2 only on x86-64); AArch64 its base always;
// other targets nothing.
Isa OnThisTarget(Isa isa, bool sse2) {
    if (MD5_BATCH_NEON) return Isa::Base;
    if (!MD5_BATCH_X86) return Isa::None;
    if (!sse2 && !kBaseAlways) return Isa::None;
    return isa;
}

TEST(MD5BatchGates, FromGivenFacts) {
    struct Case {
        const char* what;
        MD5BatchFacts facts;
        Isa widest;  // the widest ISA the facts allow on x86
    };
    const Case cases[] = {
        {"everything", kAvx512Facts, Isa::Avx512},
        {"everything, other bits set", {{0x0D, ~0u, ~0u, ~0ull}, ~0u}, Isa::Avx512},
        {"highest leaf 7", {{7, kOsxsave, kAvx2 | kF, kSaved}, kSse2}, Isa::Avx512},
        {"highest leaf 6", {{6, kOsxsave, kAvx2 | kF, kSaved}, kSse2}, Isa::Base},
        {"XSAVE but no OSXSAVE", {{0x1F, kXsave, kAvx2 | kF, kSaved}, kSse2}, Isa::Base},
        {"OS saves no AVX", {{0x1F, kOsxsave, kAvx2 | kF, kSaved & ~4u}, kSse2}, Isa::Base},
        {"OS saves no SSE", {{0x1F, kOsxsave, kAvx2 | kF, kSaved & ~2u}, kSse2}, Isa::Base},
        {"OS saves no opmask", {{0x1F, kOsxsave, kAvx2 | kF, kSaved & ~0x20u}, kSse2}, Isa::Avx2},
        {"OS saves no ZMM_Hi256", {{0x1F, kOsxsave, kAvx2 | kF, kSaved & ~0x40u}, kSse2}, Isa::Avx2},
        {"OS saves no Hi16_ZMM", {{0x1F, kOsxsave, kAvx2 | kF, kSaved & ~0x80u}, kSse2}, Isa::Avx2},
        {"AVX2 only", {{0x1F, kOsxsave, kAvx2, 0x07}, kSse2}, Isa::Avx2},
        {"AVX-512F without AVX2", {{0x1F, kOsxsave, kF, kSaved}, kSse2}, Isa::Base},
        {"no SSE2", {{0x1F, kOsxsave, kAvx2 | kF, kSaved}, 0}, Isa::Avx512},
        {"nothing", {{0, 0, 0, 0}, 0}, Isa::Base},
    };
    for (const Case& c : cases) {
        const bool sse2 = (c.facts.leaf1Edx & kSse2) != 0;
        const Isa widest = OnThisTarget(c.widest, sse2);
        EXPECT_EQ(MD5BatchBaseRuns(c.facts), widest != Isa::None) << c.what;
        EXPECT_EQ(MD5BatchAvx2Runs(c.facts), widest == Isa::Avx2 || widest == Isa::Avx512) << c.what;
        EXPECT_EQ(MD5BatchAvx512Runs(c.facts), widest == Isa::Avx512) << c.what;
    }
}

// On this host the engine's gates say what the test's own check says.
TEST(MD5BatchGates, AgreeWithAnIndependentCheckOfThisHost) {
    const MD5BatchFacts facts = MD5BatchHostFacts();
    EXPECT_EQ(MD5BatchBaseRuns(facts), (MD5_BATCH_X86 || MD5_BATCH_NEON) && BatchMissing("Sse2") == nullptr);
    EXPECT_EQ(MD5BatchAvx2Runs(facts), MD5_BATCH_X86 && BatchMissing("Avx2") == nullptr);
    EXPECT_EQ(MD5BatchAvx512Runs(facts), MD5_BATCH_X86 && BatchMissing("Avx512") == nullptr);
}

const MD5BatchForm* FormOf(Isa isa) {
    const MD5BatchCandidates built = MD5BatchBuilt();
    switch (isa) {
    case Isa::Base: return built.base;
    case Isa::Avx2: return built.avx2;
    case Isa::Avx512: return built.avx512;
    default: return nullptr;
    }
}

// The choice from given facts and times (for the same work; zero: not
// timed): of what the facts allow, the widest only where it beats each
// narrower one by 5 % or more, else the narrower (a near-tie included), the
// base when nothing was timed. Zen 4 runs AVX-512 fastest, Zen 5 (two
// cycles an operation on 512 bits) may run AVX2 faster.
TEST(MD5ChooseBatch, TheFastestOfWhatTheFactsAllowTheNarrowerOnANearTie) {
    struct Case {
        const char* what;
        MD5BatchFacts facts;
        MD5BatchTimes times;
        Isa expected;
    };
    constexpr MD5BatchFacts avx2Only = {{0x1F, kOsxsave, kAvx2, 0x07}, kSse2};
    const Case cases[] = {
        {"Zen 4", kAvx512Facts, {400, 200, 110}, Isa::Avx512},
        {"Zen 5", kAvx512Facts, {400, 200, 220}, Isa::Avx2},
        {"the base fastest", kAvx512Facts, {100, 200, 220}, Isa::Base},
        {"a tie", kAvx512Facts, {400, 200, 200}, Isa::Avx2},
        {"AVX-512 exactly 5 % faster", kAvx512Facts, {400, 210, 200}, Isa::Avx512},
        {"AVX-512 just short of 5 % faster", kAvx512Facts, {400, 209, 200}, Isa::Avx2},
        {"AVX2 just short of 5 % faster than the base", kAvx512Facts, {209, 200, 220}, Isa::Base},
        {"AVX-512 near AVX2, AVX2 near the base", kAvx512Facts, {204, 200, 196}, Isa::Base},
        {"AVX-512 near AVX2, far ahead of the base", kAvx512Facts, {400, 200, 196}, Isa::Avx2},
        {"AVX-512 far ahead of a slow AVX2, near the base", kAvx512Facts, {204, 400, 200}, Isa::Base},
        {"times past any turn's, AVX-512 far faster", kAvx512Facts, {~0ull, ~0ull, 1000}, Isa::Avx512},
        {"nothing timed", kAvx512Facts, {0, 0, 0}, Isa::Base},
        {"only AVX2 timed", kAvx512Facts, {0, 200, 0}, Isa::Base},
        {"AVX2 only, AVX-512 timed faster", avx2Only, {400, 200, 1}, Isa::Avx2},
        {"AVX2 only, near the base", avx2Only, {205, 200, 1}, Isa::Base},
        {"XSAVE but no OSXSAVE", {{0x1F, kXsave, kAvx2 | kF, kSaved}, kSse2}, {400, 200, 110}, Isa::Base},
        {"highest leaf 6", {{6, kOsxsave, kAvx2 | kF, kSaved}, kSse2}, {400, 200, 110}, Isa::Base},
        {"highest leaf 7", {{7, kOsxsave, kAvx2 | kF, kSaved}, kSse2}, {400, 200, 110}, Isa::Avx512},
        {"the base alone, not timed", {{0, 0, 0, 0}, kSse2}, {0, 0, 0}, Isa::Base},
        {"no SSE2", {{0, 0, 0, 0}, 0}, {0, 0, 0}, Isa::None},
    };
    for (const Case& c : cases) {
        const Isa expected = OnThisTarget(c.expected == Isa::None ? Isa::Base : c.expected, c.facts.leaf1Edx != 0);
        EXPECT_EQ(MD5ChooseBatch(c.facts, c.times, MD5BatchBuilt()), FormOf(expected)) << c.what;
    }
}

// Stand-ins for the host's probes, counting their calls.
MD5BatchFacts gFakeFacts;
MD5BatchTimes gFakeTimes;
int gFactReads, gTimings;

MD5BatchFacts FakeFacts() {
    ++gFactReads;
    return gFakeFacts;
}
MD5BatchTimes FakeTime(const MD5BatchFacts&, const MD5BatchCandidates&) {
    ++gTimings;
    return gFakeTimes;
}

// The facts are read once, and the candidates timed only where the facts
// allow more than one.
TEST(MD5BatchChoose, TimesOnlyWhereSeveralRun) {
    struct Case {
        const char* what;
        MD5BatchFacts facts;
        Isa expected;
        int timings;
    };
    const Case cases[] = {
        {"Zen 5", kAvx512Facts, Isa::Avx2, 1},
        {"XSAVE but no OSXSAVE", {{0x1F, kXsave, kAvx2 | kF, kSaved}, kSse2}, Isa::Base, 0},
        {"highest leaf 6", {{6, kOsxsave, kAvx2 | kF, kSaved}, kSse2}, Isa::Base, 0},
    };
    for (const Case& c : cases) {
        gFakeFacts = c.facts, gFakeTimes = {400, 200, 220};
        gFactReads = 0, gTimings = 0;
        const Isa expected = OnThisTarget(c.expected, true);
        EXPECT_EQ(MD5BatchChoose({&FakeFacts, &FakeTime}), FormOf(expected)) << c.what;
        EXPECT_EQ(gFactReads, 1) << c.what;
        EXPECT_EQ(gTimings, MD5_BATCH_X86 ? c.timings : 0) << c.what;
    }
}

// The engine's own choice is a form this host runs (where any is built).
TEST(MD5BatchChoose, TheEnginesChoiceRunsHere) {
    const MD5BatchForm* chosen = MD5BatchChosen();
    if (!MD5_BATCH_X86 && !MD5_BATCH_NEON) {
        EXPECT_EQ(chosen, nullptr);
        return;
    }
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(BatchMissing(chosen->name), nullptr) << chosen->name;
    EXPECT_EQ(MD5BatchChosen(), chosen);
}

#if MD5_BATCH_X86
// Stand-in kernels of known cost: each spins a number of turns a block, all
// in the one loop (a copy of its own each would stand at an address of its
// own, and on some cores that alone doubles a loop's time). The cheapest
// turn is some microseconds, far above the counter's step.
[[gnu::noinline]] void SpinFor(std::size_t turns) {
    for (std::size_t i = 0; i < turns; ++i) __asm__ __volatile__("");
}
template <std::size_t turns>
void Spin(MD5BatchLanes&, std::size_t count) {
    SpinFor(turns * count);
}

// The host's timings, of stand-ins: the one that costs least a lane is
// chosen, wherever it stands among the candidates; a wide one of the same
// cost a lane as a narrower one (a tie) is not; and the times are in
// proportion to the cost a lane. So a timing that timed one candidate in
// place of another, took a match's sides the wrong way round, scaled a
// later match the wrong way, or gave each form the same kernel blocks
// rather than the same message blocks, fails here.
TEST(MD5TimeBatch, TheStandInOfLeastCostALaneIsChosenTheNarrowerOnATie) {
    constexpr MD5BatchForm cheap = {"cheap", &Spin<4000>, 16, 1, nullptr};
    constexpr MD5BatchForm dear = {"dear", &Spin<32000>, 16, 1, nullptr};
    constexpr MD5BatchForm wide = {"dearer a call, cheaper a lane", &Spin<6000>, 48, 3, nullptr};
    constexpr MD5BatchForm tie = {"as cheap a lane as cheap", &Spin<12000>, 48, 3, nullptr};
    constexpr MD5BatchForm narrow = {"as dear a lane as wide", &Spin<2000>, 16, 1, nullptr};
    struct Case {
        MD5BatchCandidates built;
        const MD5BatchForm* expected;
    };
    const Case cases[] = {
        {{&cheap, &dear, &dear}, &cheap},
        {{&dear, &cheap, &dear}, &cheap},
        {{&dear, &dear, &cheap}, &cheap},
        {{&dear, &cheap, &wide}, &wide},
        {{&dear, &cheap, &tie}, &cheap},
        {{&cheap, &dear, &tie}, &cheap},
        {{&narrow, &dear, &wide}, &narrow},
    };
    const auto costALane = [&](const MD5BatchForm* f) {  // spins a lane
        return f == &dear ? 32000.0 / 16 : f == &cheap ? 4000.0 / 16 : f == &wide ? 6000.0 / 48
             : f == &tie  ? 12000.0 / 48 : 2000.0 / 16;
    };
    // What is wrong with one timing of `c` (empty: nothing): against the
    // base, twice its cost a lane or more takes 1.5 times its time or more,
    // half or less 1 / 1.5 or less, the same within a tenth.
    const auto wrongWith = [&](const Case& c) {
        const MD5BatchTimes times = MD5TimeBatch(kAvx512Facts, c.built);
        const std::uint64_t all[3] = {times.base, times.avx2, times.avx512};
        const MD5BatchForm* forms[3] = {c.built.base, c.built.avx2, c.built.avx512};
        std::string wrong;
        for (std::size_t i = 0; i < 3; ++i) {
            const double ratio = static_cast<double>(all[i]) / static_cast<double>(std::max<std::uint64_t>(1, all[0]));
            const double cost = costALane(forms[i]) / costALane(forms[0]);
            const bool right = all[i] != 0 && (cost >= 2 ? ratio > 1.5 : cost <= 0.5 ? ratio < 1 / 1.5
                                                                                      : ratio > 0.9 && ratio < 1.1);
            if (!right) {
                wrong += std::string(forms[i]->name) + " against " + forms[0]->name + ": " + std::to_string(ratio) +
                         " for a cost of " + std::to_string(cost) + "; ";
            }
        }
        const MD5BatchForm* chosen = MD5ChooseBatch(kAvx512Facts, times, c.built);
        if (chosen != c.expected) wrong += std::string("chose ") + (chosen ? chosen->name : "none");
        return wrong;
    };
    // A neighbour on the same physical core can slow one side of a match, or
    // one match against another, for all of its few microseconds, so each
    // case has three tries; a timing that is wrong by its method is wrong in
    // every one.
    for (const Case& c : cases) {
        std::string wrong;
        for (int attempt = 0; attempt < 3 && (attempt == 0 || !wrong.empty()); ++attempt) wrong = wrongWith(c);
        EXPECT_EQ(wrong, "") << "expected " << c.expected->name;
    }
    // Nothing timed where the facts allow one candidate.
    const MD5BatchTimes none = MD5TimeBatch({{0, 0, 0, 0}, kSse2}, {&cheap, &dear, &dear});
    EXPECT_EQ(none.base, 0u);
    EXPECT_EQ(none.avx2, 0u);
    EXPECT_EQ(none.avx512, 0u);
}
#endif

}  // namespace
