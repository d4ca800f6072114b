// The rounds of the lane-per-message kernels, written once over the traits
// of a vector of 32-bit lanes and instantiated by each ISA's file
// (MD5BatchSse2.cpp, MD5BatchAvx2.cpp, MD5BatchAvx512.cpp, MD5BatchNeon.cpp),
// which is compiled for its ISA alone. Everything here has internal linkage,
// so that no ISA's copy of a function can stand in for another's at link time.
//
// A vector's traits V give:
//   Vector, width                       the type, and its count of lanes
//   Add, Xor, And, Or(x, y)             lane by lane
//   Sub(x, y)                           lane by lane
//   AndNot(x, y)                        ~x & y
//   kOrNot, OrNot(x, y)                 x | ~y, where the ISA has it in one
//   Rotl<s>(x)                          rotate each lane left by s
//   Constant<n>(k)                      k[n] in every lane (k: the constants)
//   Constants()                         the constants' address for a block
//   Opaque(x)                           x, through an empty asm statement
//   Load(p), Store(p, x)                width words at p, any alignment
//   LoadWords(lanes, words, stride, first, offset)
//                                       the 16 words at block[l] + offset for
//                                       lanes first to first + width - 1,
//                                       word k of lane l to words[k * stride + l]
//   kTernary, Ternary<table>(c, b, d)   a three-input function in one
//                                       operation, where the ISA has one
//
// Each step, as in MD5Block.cpp, keeps the chain from b short: t = a + x[k]
// + ac is formed off the chain (Opaque keeps the compiler from moving a term
// of it after the step function), c ^ d and ~d likewise; G's two terms share
// no bit, so c & ~d joins t and only b & d is on the chain. The groups of a
// kernel run their steps side by side, so that while one group's chain
// waits another's runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MD5BatchInternal.h"

namespace sumwise {

namespace {

// The constants again, each `W` times over, for kernels that add a whole
// register of them as a memory operand and have neither a ternary operation
// nor an or-not: for these II forms t - ~I, so its round's constants
// (steps 48 to 63) are held less one.
template <std::size_t W>
struct WideConstants {
    alignas(64) std::uint32_t k[64][W];
};

template <std::size_t W>
constexpr WideConstants<W> Widen() {
    WideConstants<W> table{};
    for (std::size_t n = 0; n < 64; ++n) {
        for (std::size_t l = 0; l < W; ++l) table.k[n][l] = MD5StepConstants[n] - (n >= 48 ? 1 : 0);
    }
    return table;
}

template <std::size_t W>
constexpr WideConstants<W> kWideConstants = Widen<W>();

// An address where the compiler cannot see what it holds: so it adds
// each constant from memory, where the alternative it would take, a literal
// moved through a general register and broadcast, costs two operations a step.
template <class T>
inline T* Hidden(T* table) {
    __asm__("" : "+r"(table));
    return table;
}

// For every group of a kernel, fully unrolled.
#define MD5_BATCH_GROUPS _Pragma("GCC unroll 4") for (std::size_t g = 0; g < G; ++g)

template <class V, std::size_t G>
struct BatchKernel {
    using Vector = typename V::Vector;
    using Group = Vector[G];
    static constexpr std::size_t W = V::width;

    // The words of a block, word k of lane l at [k * G * W + l]: the kernel's
    // lanes alone, so that the scheduler wipes no more than a kernel used.
    static constexpr std::size_t kStride = G * W;

    // What a step reads: the block's transposed words and the constants; and
    // where the next block's words go (null: no next block), each group's
    // loaded at its own step, so that the groups' loads do not meet.
    struct In {
        const std::uint32_t* words;
        const std::uint32_t* k;
        const MD5BatchLanes& lanes;
        std::uint32_t* next;
        std::size_t offset;
        [[gnu::always_inline]] Vector Word(int index, std::size_t g) const {
            return V::Load(words + static_cast<std::size_t>(index) * kStride + g * W);
        }
        // At each round's start the words' address passes through Hidden, so
        // the compiler reads each word where a step adds it: left to itself
        // it reads each once a block and keeps it, spilled, for its four
        // rounds.
        template <int n>
        [[gnu::always_inline]] void Round() {
            if constexpr (n % 16 == 0) words = Hidden(words);
        }
        template <int n>
        [[gnu::always_inline]] void Ahead() const {
            if (next == nullptr) return;
            MD5_BATCH_GROUPS {
                if (n == static_cast<int>(64 * g / G)) V::LoadWords(lanes, next, kStride, g * W, offset);
            }
        }
    };

    template <int k, int s, int n>
    [[gnu::always_inline]] static void FF(Group& a, const Group& b, const Group& c, const Group& d, In& in) {
        in.template Round<n>();
        in.template Ahead<n>();
        const Vector ac = V::template Constant<n>(in.k);
        MD5_BATCH_GROUPS {
            const Vector t = V::Opaque(V::Add(V::Add(a[g], in.Word(k, g)), ac));
            Vector f;
            if constexpr (V::kTernary) {
                f = V::template Ternary<MD5TernaryF>(c[g], b[g], d[g]);
            } else {
                f = V::Xor(d[g], V::And(b[g], V::Opaque(V::Xor(c[g], d[g]))));
            }
            a[g] = V::Add(b[g], V::template Rotl<s>(V::Add(t, f)));
        }
    }

    template <int k, int s, int n>
    [[gnu::always_inline]] static void GG(Group& a, const Group& b, const Group& c, const Group& d, In& in) {
        in.template Round<n>();
        in.template Ahead<n>();
        const Vector ac = V::template Constant<n>(in.k);
        MD5_BATCH_GROUPS {
            Vector t, f;
            if constexpr (V::kTernary) {
                t = V::Opaque(V::Add(V::Add(a[g], in.Word(k, g)), ac));
                f = V::template Ternary<MD5TernaryG>(c[g], b[g], d[g]);
            } else {
                t = V::Opaque(V::Add(V::Add(V::Add(a[g], in.Word(k, g)), ac), V::AndNot(d[g], c[g])));
                f = V::And(b[g], d[g]);
            }
            a[g] = V::Add(b[g], V::template Rotl<s>(V::Add(t, f)));
        }
    }

    template <int k, int s, int n>
    [[gnu::always_inline]] static void HH(Group& a, const Group& b, const Group& c, const Group& d, In& in) {
        in.template Round<n>();
        in.template Ahead<n>();
        const Vector ac = V::template Constant<n>(in.k);
        MD5_BATCH_GROUPS {
            const Vector t = V::Opaque(V::Add(V::Add(a[g], in.Word(k, g)), ac));
            Vector f;
            if constexpr (V::kTernary) {
                f = V::template Ternary<MD5TernaryH>(c[g], b[g], d[g]);
            } else {
                f = V::Xor(b[g], V::Opaque(V::Xor(c[g], d[g])));
            }
            a[g] = V::Add(b[g], V::template Rotl<s>(V::Add(t, f)));
        }
    }

    template <int k, int s, int n>
    [[gnu::always_inline]] static void II(Group& a, const Group& b, const Group& c, const Group& d, In& in) {
        in.template Round<n>();
        in.template Ahead<n>();
        const Vector ac = V::template Constant<n>(in.k);
        MD5_BATCH_GROUPS {
            const Vector t = V::Opaque(V::Add(V::Add(a[g], in.Word(k, g)), ac));
            Vector f;
            if constexpr (V::kTernary) {
                f = V::template Ternary<MD5TernaryI>(c[g], b[g], d[g]);
            } else if constexpr (V::kOrNot) {
                f = V::Xor(c[g], V::OrNot(b[g], d[g]));
            } else {
                // I's complement, c ^ (~b & d), is one operation fewer
                // without an or-not; t + I = (t - 1) - ~I, and the table
                // holds this round's constants less one (WideConstants).
                a[g] = V::Add(b[g], V::template Rotl<s>(V::Sub(t, V::Xor(c[g], V::AndNot(b[g], d[g])))));
                continue;
            }
            a[g] = V::Add(b[g], V::template Rotl<s>(V::Add(t, f)));
        }
    }

    [[gnu::always_inline]] static void Steps(Group& a, Group& b, Group& c, Group& d, In in) {
        // GENERATED by tools/gen_md5_steps.py, batch form: begin
        FF< 0,  7,  0>(a, b, c, d, in);
        FF< 1, 12,  1>(d, a, b, c, in);
        FF< 2, 17,  2>(c, d, a, b, in);
        FF< 3, 22,  3>(b, c, d, a, in);
        FF< 4,  7,  4>(a, b, c, d, in);
        FF< 5, 12,  5>(d, a, b, c, in);
        FF< 6, 17,  6>(c, d, a, b, in);
        FF< 7, 22,  7>(b, c, d, a, in);
        FF< 8,  7,  8>(a, b, c, d, in);
        FF< 9, 12,  9>(d, a, b, c, in);
        FF<10, 17, 10>(c, d, a, b, in);
        FF<11, 22, 11>(b, c, d, a, in);
        FF<12,  7, 12>(a, b, c, d, in);
        FF<13, 12, 13>(d, a, b, c, in);
        FF<14, 17, 14>(c, d, a, b, in);
        FF<15, 22, 15>(b, c, d, a, in);
        GG< 1,  5, 16>(a, b, c, d, in);
        GG< 6,  9, 17>(d, a, b, c, in);
        GG<11, 14, 18>(c, d, a, b, in);
        GG< 0, 20, 19>(b, c, d, a, in);
        GG< 5,  5, 20>(a, b, c, d, in);
        GG<10,  9, 21>(d, a, b, c, in);
        GG<15, 14, 22>(c, d, a, b, in);
        GG< 4, 20, 23>(b, c, d, a, in);
        GG< 9,  5, 24>(a, b, c, d, in);
        GG<14,  9, 25>(d, a, b, c, in);
        GG< 3, 14, 26>(c, d, a, b, in);
        GG< 8, 20, 27>(b, c, d, a, in);
        GG<13,  5, 28>(a, b, c, d, in);
        GG< 2,  9, 29>(d, a, b, c, in);
        GG< 7, 14, 30>(c, d, a, b, in);
        GG<12, 20, 31>(b, c, d, a, in);
        HH< 5,  4, 32>(a, b, c, d, in);
        HH< 8, 11, 33>(d, a, b, c, in);
        HH<11, 16, 34>(c, d, a, b, in);
        HH<14, 23, 35>(b, c, d, a, in);
        HH< 1,  4, 36>(a, b, c, d, in);
        HH< 4, 11, 37>(d, a, b, c, in);
        HH< 7, 16, 38>(c, d, a, b, in);
        HH<10, 23, 39>(b, c, d, a, in);
        HH<13,  4, 40>(a, b, c, d, in);
        HH< 0, 11, 41>(d, a, b, c, in);
        HH< 3, 16, 42>(c, d, a, b, in);
        HH< 6, 23, 43>(b, c, d, a, in);
        HH< 9,  4, 44>(a, b, c, d, in);
        HH<12, 11, 45>(d, a, b, c, in);
        HH<15, 16, 46>(c, d, a, b, in);
        HH< 2, 23, 47>(b, c, d, a, in);
        II< 0,  6, 48>(a, b, c, d, in);
        II< 7, 10, 49>(d, a, b, c, in);
        II<14, 15, 50>(c, d, a, b, in);
        II< 5, 21, 51>(b, c, d, a, in);
        II<12,  6, 52>(a, b, c, d, in);
        II< 3, 10, 53>(d, a, b, c, in);
        II<10, 15, 54>(c, d, a, b, in);
        II< 1, 21, 55>(b, c, d, a, in);
        II< 8,  6, 56>(a, b, c, d, in);
        II<15, 10, 57>(d, a, b, c, in);
        II< 6, 15, 58>(c, d, a, b, in);
        II<13, 21, 59>(b, c, d, a, in);
        II< 4,  6, 60>(a, b, c, d, in);
        II<11, 10, 61>(d, a, b, c, in);
        II< 2, 15, 62>(c, d, a, b, in);
        II< 9, 21, 63>(b, c, d, a, in);
        // GENERATED: end
    }

    [[gnu::always_inline]] static void Run(MD5BatchLanes& lanes, std::size_t count) {
        if (count == 0) return;
        MD5_BATCH_GROUPS V::LoadWords(lanes, lanes.words[0], kStride, g * W, 0);
        for (std::size_t block = 0; block < count; ++block) {
            Group a, b, c, d;
            MD5_BATCH_GROUPS {
                a[g] = V::Load(&lanes.state[0][g * W]);
                b[g] = V::Load(&lanes.state[1][g * W]);
                c[g] = V::Load(&lanes.state[2][g * W]);
                d[g] = V::Load(&lanes.state[3][g * W]);
            }
            Steps(a, b, c, d,
                  In{lanes.words[block % 2], V::Constants(), lanes, block + 1 < count ? lanes.words[(block + 1) % 2] : nullptr,
                     (block + 1) * MD5BlockSize});
            MD5_BATCH_GROUPS {
                V::Store(&lanes.state[0][g * W], V::Add(a[g], V::Load(&lanes.state[0][g * W])));
                V::Store(&lanes.state[1][g * W], V::Add(b[g], V::Load(&lanes.state[1][g * W])));
                V::Store(&lanes.state[2][g * W], V::Add(c[g], V::Load(&lanes.state[2][g * W])));
                V::Store(&lanes.state[3][g * W], V::Add(d[g], V::Load(&lanes.state[3][g * W])));
            }
        }
    }
};

#undef MD5_BATCH_GROUPS

}  // namespace

}  // namespace sumwise
