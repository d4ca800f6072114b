// The vector traits of the x86 batch kernels (MD5BatchSteps.h says what
// traits give), each for the ISA its file is compiled for: SSE2 in
// MD5BatchSse2.cpp, AVX2 in MD5BatchAvx2.cpp, AVX-512F in MD5BatchAvx512.cpp.
// A traits type is defined only where the compiler targets its ISA, and has
// internal linkage, like everything the kernels are made of.
//
// The message words are read a row at a time (one lane's consecutive words)
// and transposed in registers into word-by-lane order: 4x4 for SSE2, 8x8 for
// AVX2, and for AVX-512 the AVX2 transpose of lanes 0-7 and of lanes 8-15
// joined into one register each. A gather would cost several times as much.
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

    static Vector Add(Vector x, Vector y) { return _mm_add_epi32(x, y); }
    static Vector Xor(Vector x, Vector y) { return _mm_xor_si128(x, y); }
    static Vector And(Vector x, Vector y) { return _mm_and_si128(x, y); }
    static Vector Or(Vector x, Vector y) { return _mm_or_si128(x, y); }
    static Vector AndNot(Vector x, Vector y) { return _mm_andnot_si128(x, y); }
    static Vector OrNot(Vector x, Vector y) {
        return Or(x, Opaque(Xor(y, _mm_set1_epi32(-1))));
    }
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

    [[gnu::always_inline]] static void LoadWords(MD5BatchLanes& lanes, std::size_t first, std::size_t offset) {
        const std::byte* const p0 = lanes.block[first] + offset;
        const std::byte* const p1 = lanes.block[first + 1] + offset;
        const std::byte* const p2 = lanes.block[first + 2] + offset;
        const std::byte* const p3 = lanes.block[first + 3] + offset;
#pragma GCC unroll 4
        for (int j = 0; j < 16; j += 4) {
            Transpose(Row(p0 + 4 * j), Row(p1 + 4 * j), Row(p2 + 4 * j), Row(p3 + 4 * j), &lanes.words[j][first],
                      &lanes.words[j + 1][first], &lanes.words[j + 2][first], &lanes.words[j + 3][first]);
        }
    }
};
#endif

#if defined(__AVX2__)
struct Avx2 {
    using Vector = __m256i;
    static constexpr std::size_t width = 8;
    static constexpr bool kTernary = false;

    static Vector Add(Vector x, Vector y) { return _mm256_add_epi32(x, y); }
    static Vector Xor(Vector x, Vector y) { return _mm256_xor_si256(x, y); }
    static Vector And(Vector x, Vector y) { return _mm256_and_si256(x, y); }
    static Vector Or(Vector x, Vector y) { return _mm256_or_si256(x, y); }
    static Vector AndNot(Vector x, Vector y) { return _mm256_andnot_si256(x, y); }
    static Vector OrNot(Vector x, Vector y) { return Or(x, Opaque(Xor(y, _mm256_set1_epi32(-1)))); }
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

    // Rows r[0..7] (words j..j+7 of eight lanes) into words j..j+7 of the
    // eight lanes, word by word, in r[0..7].
    [[gnu::always_inline]] static void Transpose8x8(Vector (&r)[8]) {
        const Vector t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
        const Vector t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
        const Vector t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
        const Vector t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
        // Words j, j+4 of lanes 0-3 (u0), of lanes 4-7 (u4); j+1, j+5 (u1, u5); ...
        const Vector u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
        const Vector u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
        const Vector u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
        const Vector u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
        r[0] = _mm256_permute2x128_si256(u0, u4, 0x20), r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
        r[1] = _mm256_permute2x128_si256(u1, u5, 0x20), r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
        r[2] = _mm256_permute2x128_si256(u2, u6, 0x20), r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
        r[3] = _mm256_permute2x128_si256(u3, u7, 0x20), r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
    }

    // Words j..j+7 of lanes first..first+7, word by word.
    [[gnu::always_inline]] static void Rows(const MD5BatchLanes& lanes, std::size_t first, std::size_t offset,
                                            Vector (&r)[8]) {
#pragma GCC unroll 8
        for (std::size_t l = 0; l < 8; ++l) {
            r[l] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes.block[first + l] + offset));
        }
        Transpose8x8(r);
    }

    [[gnu::always_inline]] static void LoadWords(MD5BatchLanes& lanes, std::size_t first, std::size_t offset) {
#pragma GCC unroll 2
        for (int j = 0; j < 16; j += 8) {
            Vector r[8];
            Rows(lanes, first, offset + 4 * j, r);
#pragma GCC unroll 8
            for (int w = 0; w < 8; ++w) Store(&lanes.words[j + w][first], r[w]);
        }
    }
};
#endif

#if defined(__AVX512F__)
struct Avx512 {
    using Vector = __m512i;
    static constexpr std::size_t width = 16;
    static constexpr bool kTernary = true;

    static Vector Add(Vector x, Vector y) { return _mm512_add_epi32(x, y); }
    template <int s>
    static Vector Rotl(Vector x) {
        return _mm512_rol_epi32(x, s);
    }
    template <int n>
    static Vector Constant(const std::uint32_t* k) {
        return _mm512_set1_epi32(static_cast<int>(k[n]));
    }
    static const std::uint32_t* Constants() { return Hidden(kBatchConstants); }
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

    // Lanes 0-7 through the AVX2 transpose, lanes 8-15 likewise, each word
    // joined into one register: lanes 0-7 below, 8-15 above.
    [[gnu::always_inline]] static void LoadWords(MD5BatchLanes& lanes, std::size_t first, std::size_t offset) {
#pragma GCC unroll 2
        for (int j = 0; j < 16; j += 8) {
            Avx2::Vector low[8], high[8];
            Avx2::Rows(lanes, first, offset + 4 * j, low);
            Avx2::Rows(lanes, first + 8, offset + 4 * j, high);
#pragma GCC unroll 8
            for (int w = 0; w < 8; ++w) {
                Store(&lanes.words[j + w][first], _mm512_inserti64x4(_mm512_zextsi256_si512(low[w]), high[w], 1));
            }
        }
    }
};
#endif

}  // namespace

}  // namespace sumwise
