// The x86-64 kernel: RFC 1321, section 3.4, as GNU extended inline assembly;
// the steps and why they are written as they are: MD5StepsX86.h.
//
// Where the data lives: the four working words, one temporary and the four
// chaining words s0 to s3 stay in registers across all the blocks of a call;
// `state` is read once before and written once after. The message words are never
// copied: every step adds its word straight from the caller's block (a memory
// operand), so this kernel leaves no copy of message data to wipe.
#include "MD5Internal.h"

#if MD5_KERNEL_AMD64

#include "MD5StepsX86.h"

#define MD5_S1 MD5_R(s1)

namespace sumwise {

void MD5TransformAmd64(MD5_DigestType& state, const std::byte* blocks, std::size_t count) {
    if (count == 0) return;
    std::uint32_t s0 = state[0], s1 = state[1], s2 = state[2], s3 = state[3];
    std::uint32_t a = s0, b = s1, c = s2, d = s3, t;
    const std::byte* p = blocks;
    const std::byte* const end = blocks + count * MD5BlockSize;
    __asm__(
        ".p2align 5\n"
        "1:\n\t"
#include "MD5StepsX86.inc"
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

}  // namespace sumwise

#endif
