// The step macros of the two x86 kernels (MD5BlockAmd64.cpp, MD5BlockI386.cpp):
// RFC 1321, section 3.4, as lines of a GNU extended asm template, baseline
// instructions only (no BMI, no vector units). Private to those two files.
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
// The template's operands: the working words a, b, c, d (their roles rotate
// from step to step, so the step macros take them as arguments), the
// temporary t and the block pointer p, all registers; the message words are
// memory operands at p, so no kernel copies message data. The chaining word
// s1 is named by MD5_S1, which each kernel defines: a register on x86-64, a
// memory operand on 32-bit x86, which has too few registers to keep it.
#pragma once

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
    MD5_OP("movl", MD5_S1, MD5_T) MD5_OP("addl", MD5_R(b), MD5_T) /* t = s1 + b */ \
    MD5_OP("addl", MD5_T, MD5_R(a)) MD5_OP("movl", MD5_R(a), MD5_S1)
