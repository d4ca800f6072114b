// The kernel for x86 cores with AVX-512VL (x86-64 and i686 Linux, 64- and
// 32-bit Windows): RFC 1321, section 3.4, as GNU extended inline assembly on
// xmm registers, one working word in the low lane of each. MD5Dispatch.cpp
// runs it only where the CPU has AVX-512F and AVX-512VL and the OS saves
// their state; nothing else in the engine needs the extension, and the
// assembler needs no flag.
//
// Why vectors for one stream: vpternlogd forms any of F, G, H, I from b, c
// and d in one one-cycle operation, where the scalar kernel (MD5StepsX86.h)
// needs one or two on the chain from b. The rotate is split so that the
// chain stays at four one-cycle operations a step, because vprold takes two
// cycles on some cores (docs/performance.md has the forms measured). With
// A = a + x[k] + ac (off the chain) and f = F(b, c, d), mod 2^32:
//   b + rol(A + f, s) = (b + (A << s)) + (f << s) + ((A + f) >> (32 - s)),
// since a left shift distributes over the sum and the two shifted parts have
// no bit in common. From b: vpternlogd, vpaddd, vpsrld, vpaddd; b + (A << s)
// and f << s are formed beside them. A limit of 256 cycles a block, 4.0 a
// byte, for about ten vector operations a step where Zen 4 issues four a cycle.
//
// Where the data lives: the four working words and two temporaries in xmm
// registers across all the blocks of a call, the chaining words s0 to s3 too
// on x86-64 (on the stack on 32-bit x86). Each message word is added
// straight from the caller's block by a 4-byte load (no byte past the last
// block is read); nothing is stored but the chaining words, so the kernel
// leaves no copy of message data to wipe. The vector scheduler holds fewer
// steps in flight than the scalar kernel's integer ones, so a load that
// misses the cache stalls this kernel sooner (bytes that another core has
// just written, as the file layer's reader's): each block prefetches the
// block eight on, never past the caller's last. Only VEX and EVEX encodings
// on xmm: the upper halves stay zero, so there is no transition penalty to
// avoid and no vzeroupper is needed, and no core lowers its clock for them.
#include "MD5Internal.h"

#if MD5_KERNEL_AVX512

namespace sumwise {

namespace {

using Lanes = std::uint32_t __attribute__((vector_size(16)));

// The 64 constants, in the order of the steps, from the step lines themselves.
#define FF(a, b, c, d, k, s, n, ac) ac,
#define GG FF
#define HH FF
#define II FF
#define II_LAST FF
alignas(64) constexpr std::uint32_t K[64] = {
#include "MD5StepsAvx512.inc"
};
#undef FF
#undef GG
#undef HH
#undef II
#undef II_LAST

}  // namespace

// The chaining words: xmm registers on x86-64; on 32-bit x86, which has eight
// xmm registers, 4-byte locals on the stack, added as broadcasts. They are
// read and written once a block, off the chain.
#if defined(__x86_64__)
using Chain = Lanes;
#define MD5_CHAIN "=&x"
#define S_ADD(s, dst) V_ADD(V(s), dst)
#define S_SET(src, s) V_OP("vmovdqa", src, V(s))
#else
using Chain = std::uint32_t;
#define MD5_CHAIN "=m"
#define S_ADD(s, dst) V_ADD(V(s) "%{1to4%}", dst)
#define S_SET(src, s) V_OP("vmovd", src, V(s))
#endif

// The template's operands: xmm a, b, c, d (roles rotate, so the macros take
// them as arguments), temporaries f and u, chaining words s0 to s3; the
// block pointer p and the table K.
#define V(name) "%[" #name "]"
#define V_OP(insn, src, dst) insn " " src ", " dst "\n\t"
#define V_OP3(insn, imm, src, dst) insn " $" imm ", " src ", " dst "\n\t"
#define V_OP1(insn, dst) insn " " dst "\n\t"
#define V_ADD(src, dst) "vpaddd " src ", " dst ", " dst "\n\t"

// a += x[k] + ac: A, four steps off the chain. Both are 4-byte broadcasts
// folded into the adds (EVEX {1to4}): the message word from the caller's
// block, the constant from the table K. (A message word formed in a general
// register and moved over is slower, by docs/performance.md.)
#define V_PRE(a, k, n) V_ADD(#k "*4(%[p])%{1to4%}", V(a)) V_ADD(#n "*4(%[K])%{1to4%}", V(a))

// f = FN(b, c, d), the truth table `fn` with c as the destination's bits
// (0xF0), b as the second (0xCC), d as the third (0xAA).
#define V_FN(fn, b, c, d) V_OP("vmovdqa", V(c), V(f)) "vpternlogd $" #fn ", " V(d) ", " V(b) ", " V(f) "\n\t"

// The split rotate: u = b + (A << s) beside the function, then the chain.
#define V_STEP(fn, a, b, c, d, k, s, n, extra)                                       \
    V_PRE(a, k, n) V_OP3("vpslld", #s, V(a), V(u)) V_ADD(V(b), V(u)) extra             \
    V_FN(fn, b, c, d) V_ADD(V(f), V(a)) /* a = A + f */                                \
    V_OP3("vpslld", #s, V(f), V(f)) V_OP3("vpsrld", "(32-" #s ")", V(a), V(a))         \
    V_ADD(V(f), V(u)) V_ADD(V(u), V(a))

// F = (b & c) | (~b & d), G = (b & d) | (c & ~d), H = b ^ c ^ d, I = c ^ (b | ~d).
#define FF(a, b, c, d, k, s, n, ac) V_STEP(0xE2, a, b, c, d, k, s, n, )
#define GG(a, b, c, d, k, s, n, ac) V_STEP(0xD8, a, b, c, d, k, s, n, )
#define HH(a, b, c, d, k, s, n, ac) V_STEP(0x96, a, b, c, d, k, s, n, )
#define II(a, b, c, d, k, s, n, ac) V_STEP(0x2D, a, b, c, d, k, s, n, )

// The block's last step, which updates the chaining word B as well: s1 goes
// into u beside the chain, so the word this step makes is s1's new value.
#define II_LAST(a, b, c, d, k, s, n, ac) V_STEP(0x2D, a, b, c, d, k, s, n, S_ADD(s1, V(u))) S_SET(V(a), s1)

#if defined(__i386__)
// i686 code has no SSE: the xmm operands need it in this function (which runs
// only on cores with AVX-512VL); the rest of the engine is built as it was.
#define MD5_XMM_OPERANDS [[gnu::target("sse2")]]
#else
#define MD5_XMM_OPERANDS
#endif

MD5_XMM_OPERANDS void MD5TransformAvx512(MD5_DigestType& state, const std::byte* blocks, std::size_t count) {
    if (count == 0) return;
    Lanes a, b, c, d, f, u;
    Chain s0, s1, s2, s3;
    const std::byte* p = blocks;
    const std::byte* const end = blocks + count * MD5BlockSize;
    const std::byte* const last = end - MD5BlockSize;
    const std::byte* q;
    // Volatile: its one effect, the store to state, is through a register.
    __asm__ __volatile__(
        V_OP("vmovd", "0(%[state])", V(a)) V_OP("vmovd", "4(%[state])", V(b))
        V_OP("vmovd", "8(%[state])", V(c)) V_OP("vmovd", "12(%[state])", V(d))
        S_SET(V(a), s0) S_SET(V(b), s1) S_SET(V(c), s2) S_SET(V(d), s3)
        ".p2align 5\n"
        "1:\n\t"
        // The block eight on, or the caller's last, into the cache.
        V_OP("lea", "512(%[p])", "%[q]") V_OP("cmp", "%[last]", "%[q]")
        V_OP("cmova", "%[last]", "%[q]") V_OP1("prefetcht0", "(%[q])")
#include "MD5StepsAvx512.inc"
        // II_LAST has folded b into s1; fold in the other three.
        S_ADD(s0, V(a)) S_SET(V(a), s0)
        S_ADD(s2, V(c)) S_SET(V(c), s2)
        S_ADD(s3, V(d)) S_SET(V(d), s3)
        V_OP("add", "$64", "%[p]")
        V_OP("cmp", "%[end]", "%[p]")
        "jne 1b\n\t"
        // The working words are now the chaining words.
        V_OP("vmovd", V(a), "0(%[state])") V_OP("vmovd", V(b), "4(%[state])")
        V_OP("vmovd", V(c), "8(%[state])") V_OP("vmovd", V(d), "12(%[state])")
        : [a] "=&x"(a), [b] "=&x"(b), [c] "=&x"(c), [d] "=&x"(d), [f] "=&x"(f), [u] "=&x"(u),
          [s0] MD5_CHAIN(s0), [s1] MD5_CHAIN(s1), [s2] MD5_CHAIN(s2), [s3] MD5_CHAIN(s3), [p] "+r"(p),
          [q] "=&r"(q)
        : [end] "rm"(end), [last] "rm"(last), [state] "r"(state.data()), [K] "r"(K)
        : "cc", "memory");
}

}  // namespace sumwise

#endif
