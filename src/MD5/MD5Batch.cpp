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
// do point at a busy lane's blocks, whose sums are then thrown away.
//
// Nothing is allocated: the lanes, their tail blocks and the kernel's words
// stand on the stack, a few KiB, wiped before the call returns. The last
// 1024 messages start longest first, so that the lanes run out of work
// together: on lengths spread from 1 B to 64 KiB, in the order given the
// lanes idled for a few per cent of the work at 16 lanes and about a tenth
// at 48; the order is of indices in a fixed array, never of the caller's data.
#include <bit>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include <sumwise/MD5.h>

#include "MD5BatchInternal.h"
#include "MD5Internal.h"

namespace sumwise {

namespace {

// A context's stream as the batch sees it; the one place here that knows
// the record's fields.
struct Stream {
    MD5_DigestType& state;
    std::uint64_t& bytecount;
    std::byte* buffer;  // MD5BlockSize bytes; the first bytecount % 64 are pending
};

Stream StreamOf(MD5_CTX context) { return {context->state, context->bytecount, context->buffer}; }

constexpr MD5_DigestType kInitialState = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};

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

// One message through the single-stream kernel.
MD5_DigestType DigestOne(std::span<const std::byte> message) {
    MD5_DigestType state = kInitialState;
    const std::size_t whole = message.size() / MD5BlockSize;
    MD5Transform(state, message.data(), whole);
    Tail tail;
    MD5Transform(state, tail, TailBlocks(message.data() + whole * MD5BlockSize, message.size(), tail));
    MD5Wipe(tail, sizeof tail);
    return state;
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
        state = kInitialState;
        first = {message.data(), whole};
        second = {tail, TailBlocks(message.data() + whole * MD5BlockSize, message.size(), tail)};
        return true;
    }

    void Finish(std::size_t job, const MD5_DigestType& state) const { digests[job] = state; }
};

// Pieces absorbed into contexts, one job each, as MD5Update does it.
struct UpdateJobs {
    std::span<const MD5_CTX> contexts;
    std::span<const std::span<const std::byte>> pieces;

    std::size_t Count() const { return contexts.size(); }
    std::size_t Blocks(std::size_t job) const {
        return (StreamOf(contexts[job]).bytecount % MD5BlockSize + pieces[job].size()) / MD5BlockSize;
    }

    bool Start(std::size_t job, Tail&, MD5_DigestType& state, Stretch& first, Stretch& second) const {
        const Stream stream = StreamOf(contexts[job]);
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
        const Stream stream = StreamOf(contexts[job]);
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

template <class Jobs>
void RunLanes(const MD5BatchForm* form, const Jobs& jobs) {
    MD5BatchLanes lanes;
    Tail tails[MD5BatchMaxLanes];
    Lane lane[MD5BatchMaxLanes];
    for (std::size_t l = 0; l < MD5BatchMaxLanes; ++l) lane[l].tail = &tails[l];

    const std::size_t count = jobs.Count();
    // The last kOrdered jobs start longest first (by the octave of their
    // count of blocks, a counting sort), so that the lanes run out of work
    // together; the jobs before them start in the caller's order.
    const std::size_t ordered = count < kOrdered ? count : kOrdered;
    const std::size_t first = count - ordered;
    std::uint16_t order[kOrdered];
    {
        std::size_t at[kOctaves + 1] = {};
        for (std::size_t job = first; job < count; ++job) ++at[kOctaves - std::bit_width(jobs.Blocks(job))];
        for (std::size_t o = 0, sum = 0; o <= kOctaves; ++o) {
            const std::size_t here = at[o];
            at[o] = sum, sum += here;
        }
        for (std::size_t job = first; job < count; ++job) {
            order[at[kOctaves - std::bit_width(jobs.Blocks(job))]++] = static_cast<std::uint16_t>(job - first);
        }
    }
    std::size_t next = 0;  // the next job to start, in that order
    // Starts the next job that has blocks in lane l; false when none is left.
    const auto take = [&](std::size_t l) {
        while (next < count) {
            const std::size_t job = next < first ? next : first + order[next - first];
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
    MD5Wipe(&lanes, sizeof lanes);
    MD5Wipe(tails, sizeof tails);
}

// Below this many messages the single-stream kernel serves: two messages
// at once take longer in lanes than one after the other.
constexpr std::size_t kLanesFrom = 3;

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
        std::uint64_t& count = StreamOf(contexts[marked]).bytecount;
        if ((count & mark) != 0) {
            repeated = true;
            break;
        }
        count |= mark;
    }
    for (std::size_t i = 0; i < marked; ++i) StreamOf(contexts[i]).bytecount &= ~mark;
    return repeated;
}

// The forms, each pointing to the next narrower one.
#if MD5_BATCH_X86
constexpr MD5BatchForm kSse2x1 = {"Sse2x1", &MD5BatchSse2x1, 4, nullptr};
constexpr MD5BatchForm kAvx2x1 = {"Avx2x1", &MD5BatchAvx2x1, 8, &kSse2x1};
constexpr MD5BatchForm kAvx512x1 = {"Avx512x1", &MD5BatchAvx512x1, 16, &kAvx2x1};
#if defined(__x86_64__)
constexpr MD5BatchForm kSse2x2 = {"Sse2x2", &MD5BatchSse2x2, 8, &kSse2x1};
constexpr MD5BatchForm kAvx2x2 = {"Avx2x2", &MD5BatchAvx2x2, 16, &kAvx2x1};
constexpr MD5BatchForm kAvx512x2 = {"Avx512x2", &MD5BatchAvx512x2, 32, &kAvx512x1};
constexpr MD5BatchForm kAvx512x3 = {"Avx512x3", &MD5BatchAvx512x3, 48, &kAvx512x2};
constexpr const MD5BatchForm* kForms[] = {&kSse2x1, &kSse2x2, &kAvx2x1, &kAvx2x2, &kAvx512x1, &kAvx512x2, &kAvx512x3};
constexpr MD5BatchCandidates kBuilt = {&kSse2x2, &kAvx2x2, &kAvx512x3};
#else
constexpr const MD5BatchForm* kForms[] = {&kSse2x1, &kAvx2x1, &kAvx512x1};
constexpr MD5BatchCandidates kBuilt = {&kSse2x1, &kAvx2x1, &kAvx512x1};
#endif
#elif MD5_BATCH_NEON
constexpr MD5BatchForm kNeonx1 = {"Neonx1", &MD5BatchNeonx1, 4, nullptr};
constexpr MD5BatchForm kNeonx2 = {"Neonx2", &MD5BatchNeonx2, 8, &kNeonx1};
constexpr MD5BatchForm kNeonx3 = {"Neonx3", &MD5BatchNeonx3, 12, &kNeonx2};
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
    if (form == nullptr || messages.size() < kLanesFrom) {
        for (std::size_t i = 0; i < messages.size(); ++i) digests[i] = DigestOne(messages[i]);
        return;
    }
    RunLanes(form, DigestJobs{messages, digests});
}

void MD5UpdateManyWith(const MD5BatchForm* form, std::span<const MD5_CTX> contexts,
                       std::span<const std::span<const std::byte>> pieces) {
    if (contexts.size() != pieces.size()) {
        throw std::invalid_argument("MD5UpdateMany: as many pieces as contexts are needed");
    }
    for (const MD5_CTX context : contexts) {
        if (context == nullptr) throw std::invalid_argument("MD5UpdateMany: a context is null");
    }
    if (Repeated(contexts)) throw std::invalid_argument("MD5UpdateMany: a context stands twice");
    if (form == nullptr || contexts.size() < kLanesFrom) {
        for (std::size_t i = 0; i < contexts.size(); ++i) MD5Update(contexts[i], pieces[i]);
        return;
    }
    RunLanes(form, UpdateJobs{contexts, pieces});
}

void MD5DigestMany(std::span<const std::span<const std::byte>> messages, std::span<MD5_DigestType> digests) {
    MD5DigestManyWith(messages.size() < kLanesFrom ? nullptr : MD5BatchChosen(), messages, digests);
}

void MD5UpdateMany(std::span<const MD5_CTX> contexts, std::span<const std::span<const std::byte>> pieces) {
    MD5UpdateManyWith(contexts.size() < kLanesFrom ? nullptr : MD5BatchChosen(), contexts, pieces);
}

}  // namespace sumwise
