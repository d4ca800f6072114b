// The Advanced SIMD batch kernels (little-endian AArch64): four lanes a
// register, one, two or three groups of them (32 vector registers hold three
// groups' working words and temporaries). Every AArch64 core has the ISA, so
// nothing gates them. The traits are what MD5BatchSteps.h asks for: the
// rotate is a shift and a shift-right-and-insert, I's b | ~d one ORN, the
// constants are loaded and replicated by one LD1R a step, and the rows are
// transposed with TRN1 and TRN2.
#include "MD5BatchInternal.h"

#if MD5_BATCH_NEON

#include <arm_neon.h>

#include "MD5BatchSteps.h"

namespace sumwise {

namespace {

struct Neon {
    using Vector = uint32x4_t;
    static constexpr std::size_t width = 4;
    static constexpr bool kTernary = false;
    static constexpr bool kOrNot = true;

    static Vector Add(Vector x, Vector y) { return vaddq_u32(x, y); }
    static Vector Xor(Vector x, Vector y) { return veorq_u32(x, y); }
    static Vector And(Vector x, Vector y) { return vandq_u32(x, y); }
    static Vector Or(Vector x, Vector y) { return vorrq_u32(x, y); }
    static Vector Sub(Vector x, Vector y) { return vsubq_u32(x, y); }
    static Vector AndNot(Vector x, Vector y) { return vbicq_u32(y, x); }
    static Vector OrNot(Vector x, Vector y) { return vornq_u32(x, y); }
    template <int s>
    static Vector Rotl(Vector x) {
        return vsriq_n_u32(vshlq_n_u32(x, s), x, 32 - s);
    }
    template <int n>
    static Vector Constant(const std::uint32_t* k) {
        return vld1q_dup_u32(k + n);
    }
    static const std::uint32_t* Constants() { return Hidden(MD5StepConstants); }
    static Vector Opaque(Vector x) {
        __asm__("" : "+w"(x));
        return x;
    }
    static Vector Load(const std::uint32_t* p) { return vld1q_u32(p); }
    static void Store(std::uint32_t* p, Vector x) { vst1q_u32(p, x); }

    static Vector Row(const std::byte* p) { return vreinterpretq_u32_u8(vld1q_u8(reinterpret_cast<const std::uint8_t*>(p))); }

    [[gnu::always_inline]] static void LoadWords(const MD5BatchLanes& lanes, std::uint32_t* words, std::size_t stride,
                                                 std::size_t first, std::size_t offset) {
        const std::byte* const p0 = lanes.block[first] + offset;
        const std::byte* const p1 = lanes.block[first + 1] + offset;
        const std::byte* const p2 = lanes.block[first + 2] + offset;
        const std::byte* const p3 = lanes.block[first + 3] + offset;
#pragma GCC unroll 4
        for (std::size_t j = 0; j < 16; j += 4) {
            const Vector r0 = Row(p0 + 4 * j), r1 = Row(p1 + 4 * j), r2 = Row(p2 + 4 * j), r3 = Row(p3 + 4 * j);
            // Words j, j+2 of lanes 0, 1 (t0) and 2, 3 (t2); words j+1, j+3 likewise (t1, t3).
            const Vector t0 = vtrn1q_u32(r0, r1), t1 = vtrn2q_u32(r0, r1);
            const Vector t2 = vtrn1q_u32(r2, r3), t3 = vtrn2q_u32(r2, r3);
            const auto wide = [](Vector v) { return vreinterpretq_u64_u32(v); };
            Store(words + j * stride + first, vreinterpretq_u32_u64(vtrn1q_u64(wide(t0), wide(t2))));
            Store(words + (j + 1) * stride + first, vreinterpretq_u32_u64(vtrn1q_u64(wide(t1), wide(t3))));
            Store(words + (j + 2) * stride + first, vreinterpretq_u32_u64(vtrn2q_u64(wide(t0), wide(t2))));
            Store(words + (j + 3) * stride + first, vreinterpretq_u32_u64(vtrn2q_u64(wide(t1), wide(t3))));
        }
    }
};

}  // namespace

void MD5BatchNeonx1(MD5BatchLanes& lanes, std::size_t count) { BatchKernel<Neon, 1>::Run(lanes, count); }
void MD5BatchNeonx2(MD5BatchLanes& lanes, std::size_t count) { BatchKernel<Neon, 2>::Run(lanes, count); }
void MD5BatchNeonx3(MD5BatchLanes& lanes, std::size_t count) { BatchKernel<Neon, 3>::Run(lanes, count); }

}  // namespace sumwise

#endif
