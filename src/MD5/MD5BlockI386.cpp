// The 32-bit x86 kernel (i686 Linux, i686 Windows): RFC 1321, section 3.4, as
// GNU extended inline assembly; the steps and why they are written as they
// are: MD5StepsX86.h. Each step is the x86-64 kernel's, instruction for
// instruction, so the chain is as short: 4.5 cycles a byte.
//
// Where the data lives: 32-bit x86 has seven registers besides esp. The four
// working words, the temporary and the block pointer take six, so the kernel
// still builds where the seventh, ebp, is the frame pointer (-O0,
// -fno-omit-frame-pointer). ebx may be one of the six under PIC too: GCC
// (since 5) and Clang hold the GOT pointer in any register, and this function
// needs none, so ebx is an ordinary callee-saved register here, saved by the
// prologue. The chaining words s0 to s3 and the end pointer are locals
// on the stack (memory operands): they are read and written once a block, off
// the chain, and a memory operand of an add costs no more on the chain than a
// register. The message words are never copied: every step adds its word
// straight from the caller's block, 64 bytes at p and no byte past the last
// block, so this kernel leaves no copy of message data to wipe. The template
// pushes and calls nothing, so the stack stays as the ABI left it.
#include "MD5Internal.h"

#if MD5_KERNEL_I386

#include "MD5StepsX86.h"

#define MD5_S1 "%[s1]"

namespace sumwise {

void MD5TransformI386(MD5_DigestType& state, const std::byte* blocks, std::size_t count) {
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
        MD5_OP("addl", "%[s0]", MD5_R(a)) MD5_OP("movl", MD5_R(a), "%[s0]")
        MD5_OP("addl", "%[s2]", MD5_R(c)) MD5_OP("movl", MD5_R(c), "%[s2]")
        MD5_OP("addl", "%[s3]", MD5_R(d)) MD5_OP("movl", MD5_R(d), "%[s3]")
        MD5_OP("addl", "$64", "%[p]")
        MD5_OP("cmpl", "%[end]", "%[p]")
        "jne 1b"
        : [a] "+r"(a), [b] "+r"(b), [c] "+r"(c), [d] "+r"(d), [t] "=&r"(t), [p] "+r"(p),
          [s0] "+m"(s0), [s1] "+m"(s1), [s2] "+m"(s2), [s3] "+m"(s3)
        : [end] "m"(end)
        : "cc", "memory");
    state = {s0, s1, s2, s3};
}

}  // namespace sumwise

#endif
