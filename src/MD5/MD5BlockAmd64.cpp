// The x86-64 kernel: RFC 1321, section 3.4, as GNU extended inline assembly,
// baseline x86-64 instructions only (no BMI, no vector units).
//
// MD5 is one long dependency chain: every step needs the word that the step
// before it produced (b below). Each step is written so that b passes through
// as few operations as possible; all that does not need b is issued so that
// the out-of-order core can run it before b arrives:
//   - the message word and the constant are added into a first;
//   - F = d ^ (b & (c ^ d)), c ^ d ready:         b: and, xor   (5 cycles a step)
//   - G = (b & d) + (c & ~d), the halves disjoint,
//     so c & ~d is added into a first:             b: and        (4)
//   - H = b ^ (c ^ d), c ^ d ready:                b: xor        (4)
//   - I = c ^ (b | ~d), ~d ready:                  b: or, xor    (5)
// then a += f, rotate, a += b: 288 cycles a block, 4.5 a byte. The same sums
// in C++ leave the compiler free to reassociate them and lengthen the chain;
// in assembly the order is fixed, whatever the optimisation flags.
//
// Where the data lives: the four working words, one temporary and the four
// chaining words s0 to s3 stay in registers across all the blocks of a call;
// `state` is read once before and written once after. The message words are never
// copied: every step adds its word straight from the caller's block (a memory
// operand), so this kernel leaves no copy of message data to wipe.
#include "MD5Internal.h"

#if MD5_KERNEL_AMD64

// Operand names inside the template: the working words a, b, c, d (their
// roles rotate from step to step, so the step macros take them as arguments),
// the temporary t, the block pointer p and the chaining words s0 to s3.
#define MD5_R(name) "%k[" #name "]"
#define MD5_T "%k[t]"
#define MD5_OP(insn, src, dst) insn " " src ", " dst "\n\t"
#define MD5_OP1(insn, dst) insn " " dst "\n\t"

// a += x[k] + ac; needs only a, written four steps earlier.
#define MD5_PRE(a, k, ac) MD5_OP("addl", #k "*4(%[p])", MD5_R(a)) MD5_OP("addl", "$" #ac, MD5_R(a))

// a += f (in t), rotated left by s. The add writes the flags right before the
// rotate, so the rotate's partial flag update waits on nothing else.
#define MD5_ROT(a, s) MD5_OP("addl", MD5_T, MD5_R(a)) MD5_OP("roll", "$" #s, MD5_R(a))

#define FF(a, b, c, d, k, s, ac)                                                         \
    MD5_PRE(a, k, ac)                                                                    \
    MD5_OP("movl", MD5_R(c), MD5_T) MD5_OP("xorl", MD5_R(d), MD5_T) /* t = c ^ d */      \
    MD5_OP("andl", MD5_R(b), MD5_T) MD5_OP("xorl", MD5_R(d), MD5_T) /* t = F(b, c, d) */ \
    MD5_ROT(a, s) MD5_OP("addl", MD5_R(b), MD5_R(a))

#define GG(a, b, c, d, k, s, ac)                                                                \
    MD5_PRE(a, k, ac)                                                                           \
    MD5_OP("movl", MD5_R(d), MD5_T) MD5_OP1("notl", MD5_T) MD5_OP("andl", MD5_R(c), MD5_T)     \
    MD5_OP("addl", MD5_T, MD5_R(a))                                 /* a += c & ~d */           \
    MD5_OP("movl", MD5_R(d), MD5_T) MD5_OP("andl", MD5_R(b), MD5_T) /* t = b & d */             \
    MD5_ROT(a, s) MD5_OP("addl", MD5_R(b), MD5_R(a))

#define HH(a, b, c, d, k, s, ac)                                                         \
    MD5_PRE(a, k, ac)                                                                    \
    MD5_OP("movl", MD5_R(c), MD5_T) MD5_OP("xorl", MD5_R(d), MD5_T) /* t = c ^ d */      \
    MD5_OP("xorl", MD5_R(b), MD5_T)                                 /* t = H(b, c, d) */ \
    MD5_ROT(a, s) MD5_OP("addl", MD5_R(b), MD5_R(a))

#define MD5_I(b, c, d)                                                                 \
    MD5_OP("movl", MD5_R(d), MD5_T) MD5_OP1("notl", MD5_T)         /* t = ~d */        \
    MD5_OP("orl", MD5_R(b), MD5_T) MD5_OP("xorl", MD5_R(c), MD5_T) /* t = I(b, c, d) */

#define II(a, b, c, d, k, s, ac) MD5_PRE(a, k, ac) MD5_I(b, c, d) MD5_ROT(a, s) MD5_OP("addl", MD5_R(b), MD5_R(a))

// The block's last step, which updates the chaining word B as well: b + s1 is
// formed beside the rotate and added once, one add fewer on the chain into the
// next block. Its a is the working word that becomes s1.
#define II_LAST(a, b, c, d, k, s, ac)                                              \
    MD5_PRE(a, k, ac) MD5_I(b, c, d) MD5_ROT(a, s)                                 \
    MD5_OP("movl", MD5_R(s1), MD5_T) MD5_OP("addl", MD5_R(b), MD5_T) /* t = s1 + b */ \
    MD5_OP("addl", MD5_T, MD5_R(a)) MD5_OP("movl", MD5_R(a), MD5_R(s1))

void MD5TransformAmd64(MD5_DigestType& state, const std::byte* blocks, std::size_t count) {
    if (count == 0) return;
    std::uint32_t s0 = state[0], s1 = state[1], s2 = state[2], s3 = state[3];
    std::uint32_t a = s0, b = s1, c = s2, d = s3, t;
    const std::byte* p = blocks;
    const std::byte* const end = blocks + count * MD5BlockSize;
    __asm__(
        ".p2align 5\n"
        "1:\n\t"
        // GENERATED by tools/gen_md5_steps.py --asm: begin
        FF(a, b, c, d,  0,  7, 0xD76AA478)
        FF(d, a, b, c,  1, 12, 0xE8C7B756)
        FF(c, d, a, b,  2, 17, 0x242070DB)
        FF(b, c, d, a,  3, 22, 0xC1BDCEEE)
        FF(a, b, c, d,  4,  7, 0xF57C0FAF)
        FF(d, a, b, c,  5, 12, 0x4787C62A)
        FF(c, d, a, b,  6, 17, 0xA8304613)
        FF(b, c, d, a,  7, 22, 0xFD469501)
        FF(a, b, c, d,  8,  7, 0x698098D8)
        FF(d, a, b, c,  9, 12, 0x8B44F7AF)
        FF(c, d, a, b, 10, 17, 0xFFFF5BB1)
        FF(b, c, d, a, 11, 22, 0x895CD7BE)
        FF(a, b, c, d, 12,  7, 0x6B901122)
        FF(d, a, b, c, 13, 12, 0xFD987193)
        FF(c, d, a, b, 14, 17, 0xA679438E)
        FF(b, c, d, a, 15, 22, 0x49B40821)
        GG(a, b, c, d,  1,  5, 0xF61E2562)
        GG(d, a, b, c,  6,  9, 0xC040B340)
        GG(c, d, a, b, 11, 14, 0x265E5A51)
        GG(b, c, d, a,  0, 20, 0xE9B6C7AA)
        GG(a, b, c, d,  5,  5, 0xD62F105D)
        GG(d, a, b, c, 10,  9, 0x02441453)
        GG(c, d, a, b, 15, 14, 0xD8A1E681)
        GG(b, c, d, a,  4, 20, 0xE7D3FBC8)
        GG(a, b, c, d,  9,  5, 0x21E1CDE6)
        GG(d, a, b, c, 14,  9, 0xC33707D6)
        GG(c, d, a, b,  3, 14, 0xF4D50D87)
        GG(b, c, d, a,  8, 20, 0x455A14ED)
        GG(a, b, c, d, 13,  5, 0xA9E3E905)
        GG(d, a, b, c,  2,  9, 0xFCEFA3F8)
        GG(c, d, a, b,  7, 14, 0x676F02D9)
        GG(b, c, d, a, 12, 20, 0x8D2A4C8A)
        HH(a, b, c, d,  5,  4, 0xFFFA3942)
        HH(d, a, b, c,  8, 11, 0x8771F681)
        HH(c, d, a, b, 11, 16, 0x6D9D6122)
        HH(b, c, d, a, 14, 23, 0xFDE5380C)
        HH(a, b, c, d,  1,  4, 0xA4BEEA44)
        HH(d, a, b, c,  4, 11, 0x4BDECFA9)
        HH(c, d, a, b,  7, 16, 0xF6BB4B60)
        HH(b, c, d, a, 10, 23, 0xBEBFBC70)
        HH(a, b, c, d, 13,  4, 0x289B7EC6)
        HH(d, a, b, c,  0, 11, 0xEAA127FA)
        HH(c, d, a, b,  3, 16, 0xD4EF3085)
        HH(b, c, d, a,  6, 23, 0x04881D05)
        HH(a, b, c, d,  9,  4, 0xD9D4D039)
        HH(d, a, b, c, 12, 11, 0xE6DB99E5)
        HH(c, d, a, b, 15, 16, 0x1FA27CF8)
        HH(b, c, d, a,  2, 23, 0xC4AC5665)
        II(a, b, c, d,  0,  6, 0xF4292244)
        II(d, a, b, c,  7, 10, 0x432AFF97)
        II(c, d, a, b, 14, 15, 0xAB9423A7)
        II(b, c, d, a,  5, 21, 0xFC93A039)
        II(a, b, c, d, 12,  6, 0x655B59C3)
        II(d, a, b, c,  3, 10, 0x8F0CCC92)
        II(c, d, a, b, 10, 15, 0xFFEFF47D)
        II(b, c, d, a,  1, 21, 0x85845DD1)
        II(a, b, c, d,  8,  6, 0x6FA87E4F)
        II(d, a, b, c, 15, 10, 0xFE2CE6E0)
        II(c, d, a, b,  6, 15, 0xA3014314)
        II(b, c, d, a, 13, 21, 0x4E0811A1)
        II(a, b, c, d,  4,  6, 0xF7537E82)
        II(d, a, b, c, 11, 10, 0xBD3AF235)
        II(c, d, a, b,  2, 15, 0x2AD7D2BB)
        II_LAST(b, c, d, a,  9, 21, 0xEB86D391)
        // GENERATED: end
        // II_LAST has folded b into s1; fold in the other three.
        MD5_OP("addl", MD5_R(s0), MD5_R(a)) MD5_OP("movl", MD5_R(a), MD5_R(s0))
        MD5_OP("addl", MD5_R(s2), MD5_R(c)) MD5_OP("movl", MD5_R(c), MD5_R(s2))
        MD5_OP("addl", MD5_R(s3), MD5_R(d)) MD5_OP("movl", MD5_R(d), MD5_R(s3))
        MD5_OP("addq", "$64", "%[p]")
        MD5_OP("cmpq", "%[end]", "%[p]")
        "jne 1b"
        : [a] "+r"(a), [b] "+r"(b), [c] "+r"(c), [d] "+r"(d), [t] "=&r"(t), [p] "+r"(p),
          [s0] "+r"(s0), [s1] "+r"(s1), [s2] "+r"(s2), [s3] "+r"(s3)
        : [end] "r"(end)
        : "cc", "memory");
    state = {s0, s1, s2, s3};
}

#endif
