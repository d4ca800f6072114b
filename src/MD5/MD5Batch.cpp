// Many messages at once: MD5DigestMany and MD5UpdateMany, and the scheduler
// that keeps a batch kernel's lanes busy.
//
// Each lane carries one message at a time. What a lane folds in is at most
// two stretches of whole blocks: for a digest, the message's whole blocks
// straight from the caller's data, then its last one or two blocks (the
// bytes after the last whole block, the padding and the length) built in
// the lane's own 128 bytes here; for an update, the context's pending block
// once the piece completes it, then the piece's whole blocks. So the kernel
// sees whole blocks only, and is run for as many blocks as the lane with the
// fewest left has; a lane that finishes takes the next message at once.
// Once no message waits, the busy lanes move to a narrower kernel as soon as
// they fit in one, and the last lane goes on alone through the single-stream
// kernel, so lanes with nothing left cost little. Lanes that have nothing to
// do point at a busy lane's blocks, whose sums are then thrown away. A batch
// too small for lanes to pay (LanesPay) goes through the single-stream
// kernel whole.
//
// Nothing is allocated: the lanes, their tail blocks and the kernel's words
// stand on the stack, a few KiB, wiped before the call returns. The last
// 1024 messages start longest first, so that the lanes run out of work
// together (in the order given, lengths spread from 1 B to 64 KiB leave the
// last lanes alone for a good part of the end, the more so the more lanes);
// the order is of indices in a fixed array, never of the caller's data.
#include <bit>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include <sumwise/MD5.h>

#include "MD5BatchInternal.h"
#include "MD5Internal.h"

namespace sumwise {

namespace {

// The state behind a context (checked live before) and inside a hasher.
MD5State& StateOf(MD5_CTX context) { return *context; }
MD5State& StateOf(MD5Hasher& hasher) { return MD5HasherAccess::StateOf(hasher); }

using Tail = std::byte[2 * MD5BlockSize];

// The last one or two blocks of a message of `size` bytes whose whole
// blocks have been folded in: its last size % 64 bytes at `rest`, 0x80,
// zeros and the length in bits. Returns the number of blocks written.
std::size_t TailBlocks(const std::byte* rest, std::uint64_t size, Tail& tail) {
    const std::size_t index = size % MD5BlockSize;
    const std::size_t blocks = index < 56 ? 1 : 2;
    // Whole blocks of zeros first, of a size the compiler knows: a few
    // vector stores, where a memset of the exact count costs several times
    // as much on a batch of short messages.
    if (blocks == 1) {
        std::memset(tail, 0, MD5BlockSize);
    } else {
        std::memset(tail, 0, 2 * MD5BlockSize);
    }
    if (index != 0) std::memcpy(tail, rest, index);
    tail[index] = std::byte{0x80};
    const std::uint64_t bits = size << 3;
    for (std::size_t i = 0; i < 8; ++i) tail[blocks * MD5BlockSize - 8 + i] = static_cast<std::byte>(bits >> (8 * i));
    return blocks;
}

// Whole blocks for a lane, in order.
struct Stretch {
    const std::byte* at;
    std::size_t blocks;
};

// The digests of messages, one job each.
struct DigestJobs {
    std::span<const std::span<const std::byte>> messages;
    std::span<MD5_DigestType> digests;

    std::size_t Count() const { return messages.size(); }
    std::size_t Blocks(std::size_t job) const { return messages[job].size() / MD5BlockSize + 1; }

    // The chaining words and stretches of job `job`; false when it has no
    // block to fold in (it is then done).
    bool Start(std::size_t job, Tail& tail, MD5_DigestType& state, Stretch& first, Stretch& second) const {
        const std::span<const std::byte> message = messages[job];
        const std::size_t whole = message.size() / MD5BlockSize;
        state = MD5InitialState;
        first = {message.data(), whole};
        second = {tail, TailBlocks(message.data() + whole * MD5BlockSize, message.size(), tail)};
        return true;
    }

    void Finish(std::size_t job, const MD5_DigestType& state) const { digests[job] = state; }
};

// Pieces absorbed into contexts or hashers, one job each, as MD5Absorb
// does it.
template <class Holder>
struct UpdateJobs {
    std::span<Holder> contexts;
    std::span<const std::span<const std::byte>> pieces;

    std::size_t Count() const { return contexts.size(); }
    std::size_t Blocks(std::size_t job) const {
        const auto pending = static_cast<std::size_t>(StateOf(contexts[job]).bytecount % MD5BlockSize);
        return (pending + pieces[job].size()) / MD5BlockSize;
    }

    bool Start(std::size_t job, Tail&, MD5_DigestType& state, Stretch& first, Stretch& second) const {
        MD5State& stream = StateOf(contexts[job]);
        const std::span<const std::byte> piece = pieces[job];
        const std::size_t index = stream.bytecount % MD5BlockSize;
        stream.bytecount += piece.size();
        if (piece.size() < MD5BlockSize - index) {
            if (!piece.empty()) std::memcpy(stream.buffer + index, piece.data(), piece.size());
            return false;
        }
        std::size_t used = 0;
        first = {nullptr, 0};
        if (index != 0) {
            used = MD5BlockSize - index;
            std::memcpy(stream.buffer + index, piece.data(), used);
            first = {stream.buffer, 1};
        }
        second = {piece.data() + used, (piece.size() - used) / MD5BlockSize};
        state = stream.state;
        return true;
    }

    void Finish(std::size_t job, const MD5_DigestType& state) const {
        MD5State& stream = StateOf(contexts[job]);
        const std::span<const std::byte> piece = pieces[job];
        const std::size_t index = (stream.bytecount - piece.size()) % MD5BlockSize;
        const std::size_t used = index != 0 ? MD5BlockSize - index : 0;
        const std::size_t rest = (piece.size() - used) % MD5BlockSize;
        stream.state = state;
        if (rest != 0) std::memcpy(stream.buffer, piece.data() + piece.size() - rest, rest);
    }
};

// A busy lane: its job and the stretches it has left (`now` is where the
// kernel reads next), and its tail blocks.
struct Lane {
    std::size_t job;
    Stretch now;
    Stretch then;
    Tail* tail;
};

// How many of a batch's last jobs start longest first, and the octaves of
// a count of blocks.
constexpr std::size_t kOrdered = 1024;
constexpr std::size_t kOctaves = 64;

// The cost of one call of a kernel of one, two and three groups, relative
// to one of one group (what the x86 kernels measure on Zen 3: a second group
// runs mostly in the first one's shadow; a third spills registers).
constexpr std::size_t kCallCost[] = {0, 100, 112, 146};

// What `count` messages of one length cost starting on `form`: a call per
// wave of its lanes, the last wave on the narrowest form it fits in (as the
// scheduler moves on once no message waits).
std::size_t WavesCost(const MD5BatchForm* form, std::size_t count) {
    std::size_t cost = 0;
    for (; count > form->lanes; count -= form->lanes) cost += kCallCost[form->groups];
    while (form->narrower != nullptr && count <= form->narrower->lanes) form = form->narrower;
    return cost + kCallCost[form->groups];
}

// The form a batch starts on: the widest, unless there are too few messages
// for two of its waves; then the one of the chain whose waves cost least
// (32 messages on 24 lanes take a wave of 24 and one of 8, on one group, and
// two waves of 16 cost less), the wider one on a tie.
const MD5BatchForm* StartForm(const MD5BatchForm* widest, std::size_t count) {
    if (count >= 2 * widest->lanes) return widest;
    const MD5BatchForm* best = widest;
    std::size_t least = WavesCost(widest, count);
    for (const MD5BatchForm* form = widest->narrower; form != nullptr; form = form->narrower) {
        const std::size_t cost = WavesCost(form, count);
        if (cost < least) best = form, least = cost;
    }
    return best;
}

template <class Jobs>
void RunLanes(const MD5BatchForm* form, const Jobs& jobs) {
    form = StartForm(form, jobs.Count());
    const std::size_t widest = form->lanes;
    MD5BatchLanes lanes;
    Tail tails[MD5BatchMaxLanes];
    Lane lane[MD5BatchMaxLanes];
    for (std::size_t l = 0; l < MD5BatchMaxLanes; ++l) lane[l].tail = &tails[l];

    const std::size_t count = jobs.Count();
    // The last kOrdered jobs start longest first (by the octave of their
    // count of blocks, a counting sort), so that the lanes run out of work
    // together; the jobs before them start in the caller's order.
    const std::size_t ordered = count < kOrdered ? count : kOrdered;
    const std::size_t unordered = count - ordered;
    std::uint16_t order[kOrdered];
    {
        std::size_t at[kOctaves + 1] = {};
        for (std::size_t job = unordered; job < count; ++job) ++at[kOctaves - std::bit_width(jobs.Blocks(job))];
        for (std::size_t o = 0, sum = 0; o <= kOctaves; ++o) {
            const std::size_t here = at[o];
            at[o] = sum, sum += here;
        }
        for (std::size_t job = unordered; job < count; ++job) {
            order[at[kOctaves - std::bit_width(jobs.Blocks(job))]++] = static_cast<std::uint16_t>(job - unordered);
        }
    }
    std::size_t next = 0;  // the next job to start, in that order
    // Starts the next job that has blocks in lane l; false when none is left.
    const auto take = [&](std::size_t l) {
        while (next < count) {
            const std::size_t job = next < unordered ? next : unordered + order[next - unordered];
            ++next;
            MD5_DigestType state;
            Stretch first, second;
            if (!jobs.Start(job, *lane[l].tail, state, first, second)) continue;
            if (first.blocks == 0) first = second, second = {nullptr, 0};
            lane[l].job = job, lane[l].now = first, lane[l].then = second;
            for (std::size_t w = 0; w < 4; ++w) lanes.state[w][l] = state[w];
            return true;
        }
        return false;
    };
    const auto state = [&](std::size_t l) {
        return MD5_DigestType{lanes.state[0][l], lanes.state[1][l], lanes.state[2][l], lanes.state[3][l]};
    };

    std::size_t busy = 0;  // lanes 0 to busy - 1
    while (busy < form->lanes && take(busy)) ++busy;
    bool waiting = next < count;  // a job may wait to start
    while (busy > 0) {
        if (!waiting) {
            while (form != nullptr && busy <= (form->narrower != nullptr ? form->narrower->lanes : 1)) {
                form = form->narrower;
            }
            if (form == nullptr) break;
        }
        std::size_t blocks = lane[0].now.blocks;
        for (std::size_t l = 0; l < busy; ++l) {
            blocks = lane[l].now.blocks < blocks ? lane[l].now.blocks : blocks;
            lanes.block[l] = lane[l].now.at;
        }
        for (std::size_t l = busy; l < form->lanes; ++l) lanes.block[l] = lane[0].now.at;
        form->kernel(lanes, blocks);

        for (std::size_t l = 0; l < busy;) {
            Lane& here = lane[l];
            here.now.at += blocks * MD5BlockSize;
            here.now.blocks -= blocks;
            if (here.now.blocks == 0 && here.then.blocks != 0) here.now = here.then, here.then = {nullptr, 0};
            if (here.now.blocks != 0) {
                ++l;
                continue;
            }
            jobs.Finish(here.job, state(l));
            if (waiting && take(l)) {
                ++l;
                continue;
            }
            waiting = false;
            // The last busy lane, not yet advanced, moves here and is looked
            // at next; its place keeps this lane's tail, now free.
            --busy;
            if (l != busy) {
                const Lane moved = lane[busy];
                lane[busy] = here;
                here = moved;
                for (std::size_t w = 0; w < 4; ++w) lanes.state[w][l] = lanes.state[w][busy];
            }
        }
    }
    // The last lane (or, with no form narrow enough, the last few) alone.
    for (std::size_t l = 0; l < busy; ++l) {
        MD5_DigestType words = state(l);
        MD5Transform(words, lane[l].now.at, lane[l].now.blocks);
        MD5Transform(words, lane[l].then.at, lane[l].then.blocks);
        jobs.Finish(lane[l].job, words);
    }
    // What the kernels used of the working area: the widest form's lanes.
    MD5Wipe(lanes.state, sizeof lanes.state);
    for (std::uint32_t* words : lanes.words) MD5Wipe(words, 16 * widest * sizeof *words);
    MD5Wipe(tails, widest * sizeof *tails);
}

// Whether lanes pay for a batch: from three messages on; for two only when
// both have a few blocks (for two of 64 bytes the lanes' start and finish
// cost more than the blocks they save: docs/performance.md). One message is
// always the single stream's.
constexpr std::size_t kTwoFrom = 4;  // blocks

template <class Jobs>
bool LanesPay(const Jobs& jobs) {
    const std::size_t count = jobs.Count();
    return count >= 3 || (count == 2 && jobs.Blocks(0) >= kTwoFrom && jobs.Blocks(1) >= kTwoFrom);
}

// Whether a context stands twice among `contexts`, none of them null. Each
// record's count is marked while it is looked at, by its top bit (no count
// reaches 2^63 bytes), so that the check needs no memory of its own
// whatever the count of contexts; every mark is taken off again before it
// returns.
bool Repeated(std::span<const MD5_CTX> contexts) {
    constexpr std::uint64_t mark = std::uint64_t{1} << 63;
    std::size_t marked = 0;
    bool repeated = false;
    for (; marked < contexts.size(); ++marked) {
        std::uint64_t& count = StateOf(contexts[marked]).bytecount;
        if ((count & mark) != 0) {
            repeated = true;
            break;
        }
        count |= mark;
    }
    for (std::size_t i = 0; i < marked; ++i) StateOf(contexts[i]).bytecount &= ~mark;
    return repeated;
}

// The forms, each pointing to the next narrower one.
#if MD5_BATCH_X86
constexpr MD5BatchForm kSse2x1 = {"Sse2x1", &MD5BatchSse2x1, 4, 1, nullptr};
constexpr MD5BatchForm kAvx2x1 = {"Avx2x1", &MD5BatchAvx2x1, 8, 1, &kSse2x1};
constexpr MD5BatchForm kAvx512x1 = {"Avx512x1", &MD5BatchAvx512x1, 16, 1, &kAvx2x1};
#if defined(__x86_64__)
constexpr MD5BatchForm kSse2x2 = {"Sse2x2", &MD5BatchSse2x2, 8, 2, &kSse2x1};
constexpr MD5BatchForm kSse2x3 = {"Sse2x3", &MD5BatchSse2x3, 12, 3, &kSse2x2};
constexpr MD5BatchForm kAvx2x2 = {"Avx2x2", &MD5BatchAvx2x2, 16, 2, &kAvx2x1};
constexpr MD5BatchForm kAvx2x3 = {"Avx2x3", &MD5BatchAvx2x3, 24, 3, &kAvx2x2};
constexpr MD5BatchForm kAvx512x2 = {"Avx512x2", &MD5BatchAvx512x2, 32, 2, &kAvx512x1};
constexpr MD5BatchForm kAvx512x3 = {"Avx512x3", &MD5BatchAvx512x3, 48, 3, &kAvx512x2};
constexpr const MD5BatchForm* kForms[] = {&kSse2x1,   &kSse2x2,   &kSse2x3,   &kAvx2x1,  &kAvx2x2,
                                          &kAvx2x3,   &kAvx512x1, &kAvx512x2, &kAvx512x3};
constexpr MD5BatchCandidates kBuilt = {&kSse2x3, &kAvx2x3, &kAvx512x3};
#else
constexpr const MD5BatchForm* kForms[] = {&kSse2x1, &kAvx2x1, &kAvx512x1};
constexpr MD5BatchCandidates kBuilt = {&kSse2x1, &kAvx2x1, &kAvx512x1};
#endif
#elif MD5_BATCH_NEON
constexpr MD5BatchForm kNeonx1 = {"Neonx1", &MD5BatchNeonx1, 4, 1, nullptr};
constexpr MD5BatchForm kNeonx2 = {"Neonx2", &MD5BatchNeonx2, 8, 2, &kNeonx1};
constexpr MD5BatchForm kNeonx3 = {"Neonx3", &MD5BatchNeonx3, 12, 3, &kNeonx2};
constexpr const MD5BatchForm* kForms[] = {&kNeonx1, &kNeonx2, &kNeonx3};
constexpr MD5BatchCandidates kBuilt = {&kNeonx3, nullptr, nullptr};
#else
constexpr const MD5BatchForm* const* kForms = nullptr;
constexpr MD5BatchCandidates kBuilt = {nullptr, nullptr, nullptr};
#endif

}  // namespace

MD5BatchFormList MD5BatchForms() {
#if MD5_BATCH_X86 || MD5_BATCH_NEON
    return {kForms, std::size(kForms)};
#else
    return {kForms, 0};
#endif
}

MD5BatchCandidates MD5BatchBuilt() { return kBuilt; }

void MD5DigestManyWith(const MD5BatchForm* form, std::span<const std::span<const std::byte>> messages,
                       std::span<MD5_DigestType> digests) {
    if (digests.size() != messages.size()) {
        throw std::invalid_argument("MD5DigestMany: as many digests as messages are needed");
    }
    const DigestJobs jobs = {messages, digests};
    if (form == nullptr || !LanesPay(jobs)) {
        for (std::size_t i = 0; i < messages.size(); ++i) digests[i] = MD5Digest(messages[i]);
        return;
    }
    RunLanes(form, jobs);
}

void MD5UpdateManyWith(const MD5BatchForm* form, std::span<const MD5_CTX> contexts,
                       std::span<const std::span<const std::byte>> pieces) {
    if (contexts.size() != pieces.size()) {
        throw std::invalid_argument("MD5UpdateMany: as many pieces as contexts are needed");
    }
    for (const MD5_CTX context : contexts) {
        if (context == nullptr) throw std::invalid_argument("MD5UpdateMany: a context is null");
        MD5LiveState(context, "MD5UpdateMany");  // a released one ends the program, as in MD5Update
    }
    if (Repeated(contexts)) throw std::invalid_argument("MD5UpdateMany: a context stands twice");
    const UpdateJobs<const MD5_CTX> jobs = {contexts, pieces};
    if (form == nullptr || !LanesPay(jobs)) {
        for (std::size_t i = 0; i < contexts.size(); ++i) MD5Update(contexts[i], pieces[i]);
        return;
    }
    RunLanes(form, jobs);
}

void MD5UpdateManyWith(const MD5BatchForm* form, std::span<MD5Hasher> hashers,
                       std::span<const std::span<const std::byte>> pieces) {
    if (hashers.size() != pieces.size()) {
        throw std::invalid_argument("MD5UpdateMany: as many pieces as hashers are needed");
    }
    const UpdateJobs<MD5Hasher> jobs = {hashers, pieces};
    if (form == nullptr || !LanesPay(jobs)) {
        for (std::size_t i = 0; i < hashers.size(); ++i) hashers[i].Update(pieces[i]);
        return;
    }
    RunLanes(form, jobs);
}

void MD5DigestMany(std::span<const std::span<const std::byte>> messages, std::span<MD5_DigestType> digests) {
    // One message never asks for the choice (nor its CPUID and timing).
    MD5DigestManyWith(messages.size() < 2 ? nullptr : MD5BatchChosen(), messages, digests);
}

void MD5UpdateMany(std::span<const MD5_CTX> contexts, std::span<const std::span<const std::byte>> pieces) {
    MD5UpdateManyWith(contexts.size() < 2 ? nullptr : MD5BatchChosen(), contexts, pieces);
}

void MD5UpdateMany(std::span<MD5Hasher> hashers, std::span<const std::span<const std::byte>> pieces) {
    MD5UpdateManyWith(hashers.size() < 2 ? nullptr : MD5BatchChosen(), hashers, pieces);
}

}  // namespace sumwise
