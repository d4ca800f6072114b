// The vector traits of the x86 batch kernels (MD5BatchSteps.h says what
// traits give), each for the ISA its file is compiled for: SSE2 in
// MD5BatchSse2.cpp, AVX2 in MD5BatchAvx2.cpp, AVX-512F in MD5BatchAvx512.cpp.
// A traits type is defined only where the compiler targets its ISA, and has
// internal linkage, like everything the kernels are made of.
//
// The message words are read a row at a time (one lane's consecutive words)
// and transposed in registers into word-by-lane order: 4x4 for SSE2, 8x8 for
// AVX2, and for AVX-512 the AVX2 transpose of lanes 0-7 and of lanes 8-15,
// stored as the two halves of each word's row. A gather would cost several
// times as much.
// The constants are broadcast from literals, which the compiler keeps as
// vector constants in memory and adds as memory operands.
#pragma once

#include <immintrin.h>

#include "MD5BatchSteps.h"

namespace sumwise {

namespace {

#if defined(__SSE2__)
struct Sse2 {
    using Vector = __m128i;
    static constexpr std::size_t width = 4;
    static constexpr bool kTernary = false;
    static constexpr bool kOrNot = false;

    static Vector Add(Vector x, Vector y) { return _mm_add_epi32(x, y); }
    static Vector Xor(Vector x, Vector y) { return _mm_xor_si128(x, y); }
    static Vector And(Vector x, Vector y) { return _mm_and_si128(x, y); }
    static Vector Or(Vector x, Vector y) { return _mm_or_si128(x, y); }
    static Vector AndNot(Vector x, Vector y) { return _mm_andnot_si128(x, y); }
    static Vector Sub(Vector x, Vector y) { return _mm_sub_epi32(x, y); }
    template <int s>
    static Vector Rotl(Vector x) {
        return Or(_mm_slli_epi32(x, s), _mm_srli_epi32(x, 32 - s));
    }
    template <int n>
    static Vector Constant(const std::uint32_t* k) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(k + n * width));
    }
    static const std::uint32_t* Constants() { return Hidden(&kWideConstants<width>.k[0][0]); }
    static Vector Opaque(Vector x) {
        __asm__("" : "+x"(x));
        return x;
    }
    static Vector Load(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(std::uint32_t* p, Vector x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }

    static Vector Row(const std::byte* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

    // Rows r0..r3 (words j..j+3 of four lanes) into the words j..j+3 of the
    // four lanes, word by word.
    [[gnu::always_inline]] static void Transpose(Vector r0, Vector r1, Vector r2, Vector r3, std::uint32_t* out0,
                                                 std::uint32_t* out1, std::uint32_t* out2, std::uint32_t* out3) {
        const Vector t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
        const Vector t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
        Store(out0, _mm_unpacklo_epi64(t0, t1));
        Store(out1, _mm_unpackhi_epi64(t0, t1));
        Store(out2, _mm_unpacklo_epi64(t2, t3));
        Store(out3, _mm_unpackhi_epi64(t2, t3));
    }

    [[gnu::always_inline]] static void LoadWords(const MD5BatchLanes& lanes, std::uint32_t* words, std::size_t stride,
                                                 std::size_t first, std::size_t offset) {
        const std::byte* const p0 = lanes.block[first] + offset;
        const std::byte* const p1 = lanes.block[first + 1] + offset;
        const std::byte* const p2 = lanes.block[first + 2] + offset;
        const std::byte* const p3 = lanes.block[first + 3] + offset;
#pragma GCC unroll 4
        for (std::size_t j = 0; j < 16; j += 4) {
            Transpose(Row(p0 + 4 * j), Row(p1 + 4 * j), Row(p2 + 4 * j), Row(p3 + 4 * j), words + j * stride + first,
                      words + (j + 1) * stride + first, words + (j + 2) * stride + first, words + (j + 3) * stride + first);
        }
    }
};
#endif

#if defined(__AVX2__)
struct Avx2 {
    using Vector = __m256i;
    static constexpr std::size_t width = 8;
    static constexpr bool kTernary = false;
    static constexpr bool kOrNot = false;

    static Vector Add(Vector x, Vector y) { return _mm256_add_epi32(x, y); }
    static Vector Xor(Vector x, Vector y) { return _mm256_xor_si256(x, y); }
    static Vector And(Vector x, Vector y) { return _mm256_and_si256(x, y); }
    static Vector Or(Vector x, Vector y) { return _mm256_or_si256(x, y); }
    static Vector AndNot(Vector x, Vector y) { return _mm256_andnot_si256(x, y); }
    static Vector Sub(Vector x, Vector y) { return _mm256_sub_epi32(x, y); }
    template <int s>
    static Vector Rotl(Vector x) {
        return Or(_mm256_slli_epi32(x, s), _mm256_srli_epi32(x, 32 - s));
    }
    template <int n>
    static Vector Constant(const std::uint32_t* k) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(k + n * width));
    }
    static const std::uint32_t* Constants() { return Hidden(&kWideConstants<width>.k[0][0]); }
    static Vector Opaque(Vector x) {
        __asm__("" : "+x"(x));
        return x;
    }
    static Vector Load(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(std::uint32_t* p, Vector x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x); }

    // Eight registers, passed and returned by value, so that the compiler
    // keeps them in registers (an array by reference it keeps on the stack).
    struct Eight {
        Vector v0, v1, v2, v3, v4, v5, v6, v7;
    };

    // Words j..j+7 of lanes first..first+7 (rows: one lane's words each),
    // transposed into word by word (each word of the eight lanes).
    [[gnu::always_inline]] static Eight Rows(const MD5BatchLanes& lanes, std::size_t first, std::size_t offset) {
        const auto row = [&](std::size_t l) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.block[first + l] + offset));
        };
        const Vector r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3), r4 = row(4), r5 = row(5), r6 = row(6),
                     r7 = row(7);
        const Vector t0 = _mm256_unpacklo_epi32(r0, r1), t1 = _mm256_unpackhi_epi32(r0, r1);
        const Vector t2 = _mm256_unpacklo_epi32(r2, r3), t3 = _mm256_unpackhi_epi32(r2, r3);
        const Vector t4 = _mm256_unpacklo_epi32(r4, r5), t5 = _mm256_unpackhi_epi32(r4, r5);
        const Vector t6 = _mm256_unpacklo_epi32(r6, r7), t7 = _mm256_unpackhi_epi32(r6, r7);
        // Words j, j+4 of lanes 0-3 (u0), of lanes 4-7 (u4); j+1, j+5 (u1, u5); ...
        const Vector u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
        const Vector u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
        const Vector u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
        const Vector u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
        return {_mm256_permute2x128_si256(u0, u4, 0x20), _mm256_permute2x128_si256(u1, u5, 0x20),
                _mm256_permute2x128_si256(u2, u6, 0x20), _mm256_permute2x128_si256(u3, u7, 0x20),
                _mm256_permute2x128_si256(u0, u4, 0x31), _mm256_permute2x128_si256(u1, u5, 0x31),
                _mm256_permute2x128_si256(u2, u6, 0x31), _mm256_permute2x128_si256(u3, u7, 0x31)};
    }

    [[gnu::always_inline]] static void LoadWords(const MD5BatchLanes& lanes, std::uint32_t* words, std::size_t stride,
                                                 std::size_t first, std::size_t offset) {
#pragma GCC unroll 2
        for (std::size_t j = 0; j < 16; j += 8) {
            const Eight w = Rows(lanes, first, offset + 4 * j);
            Store(words + j * stride + first, w.v0), Store(words + (j + 1) * stride + first, w.v1);
            Store(words + (j + 2) * stride + first, w.v2), Store(words + (j + 3) * stride + first, w.v3);
            Store(words + (j + 4) * stride + first, w.v4), Store(words + (j + 5) * stride + first, w.v5);
            Store(words + (j + 6) * stride + first, w.v6), Store(words + (j + 7) * stride + first, w.v7);
        }
    }
};
#endif

#if defined(__AVX512F__)
struct Avx512 {
    using Vector = __m512i;
    static constexpr std::size_t width = 16;
    static constexpr bool kTernary = true;
    static constexpr bool kOrNot = false;

    static Vector Add(Vector x, Vector y) { return _mm512_add_epi32(x, y); }
    template <int s>
    static Vector Rotl(Vector x) {
        return _mm512_rol_epi32(x, s);
    }
    template <int n>
    static Vector Constant(const std::uint32_t* k) {
        return _mm512_set1_epi32(static_cast<int>(k[n]));
    }
    static const std::uint32_t* Constants() { return Hidden(MD5StepConstants); }
    static Vector Opaque(Vector x) {
        __asm__("" : "+v"(x));
        return x;
    }
    static Vector Load(const std::uint32_t* p) { return _mm512_loadu_si512(p); }
    static void Store(std::uint32_t* p, Vector x) { _mm512_storeu_si512(p, x); }
    // c is the first operand (bits 0xF0), b the second (0xCC), d the third (0xAA).
    template <int table>
    static Vector Ternary(Vector c, Vector b, Vector d) {
        return _mm512_ternarylogic_epi32(c, b, d, table);
    }

    // Lanes 0-7 through the AVX2 transpose, then lanes 8-15, into the two
    // halves of each word's row (loaded a block later, when the stores are
    // long done, so that no load waits on two of them).
    [[gnu::always_inline]] static void LoadWords(const MD5BatchLanes& lanes, std::uint32_t* words, std::size_t stride,
                                                 std::size_t first, std::size_t offset) {
        Avx2::LoadWords(lanes, words, stride, first, offset);
        Avx2::LoadWords(lanes, words, stride, first + 8, offset);
    }
};
#endif

}  // namespace

}  // namespace sumwise
