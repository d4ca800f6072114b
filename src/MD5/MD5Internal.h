// Private to the engine (and to its tests): the context record, the block
// function and the wipe helper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include <sumwise/MD5.h>

namespace sumwise {

inline constexpr std::size_t MD5BlockSize = 64;

struct MD5_CTX_RECORD {
    MD5_DigestType state;        // chaining words A, B, C, D
    std::uint64_t bytecount;     // bytes absorbed, padding and length included
    std::byte buffer[MD5BlockSize];  // first bytecount % 64 bytes are pending
};

// Folds `count` consecutive 64-byte blocks starting at `blocks` into `state`.
// The blocks may stand anywhere in memory, with any alignment. This is the
// engine's one switch point: it picks the fastest kernel built for the host.
void MD5Transform(MD5_DigestType& state, const std::byte* blocks, std::size_t count);

// The portable kernel, in plain C++; every other kernel must agree with it.
void MD5TransformPortable(MD5_DigestType& state, const std::byte* blocks, std::size_t count);

// The x86-64 kernel in GNU extended asm (MD5BlockAmd64.cpp; the engine is
// built by GCC or Clang only); same contract as MD5TransformPortable.
#if defined(__x86_64__)
#define MD5_KERNEL_AMD64 1
void MD5TransformAmd64(MD5_DigestType& state, const std::byte* blocks, std::size_t count);
#else
#define MD5_KERNEL_AMD64 0
#endif

// The kernel for x86 cores with AVX-512VL (MD5BlockAvx512.cpp), on xmm
// registers only, for x86-64 and 32-bit x86; same contract as
// MD5TransformPortable, and runs only where MD5ChooseKernel says the CPU and
// the OS support it.
#if defined(__x86_64__) || defined(__i386__)
#define MD5_KERNEL_AVX512 1
void MD5TransformAvx512(MD5_DigestType& state, const std::byte* blocks, std::size_t count);
#else
#define MD5_KERNEL_AVX512 0
#endif

// The 32-bit x86 kernel (MD5BlockI386.cpp), for i686 Linux and Windows; same
// contract as MD5TransformPortable.
#if defined(__i386__)
#define MD5_KERNEL_I386 1
void MD5TransformI386(MD5_DigestType& state, const std::byte* blocks, std::size_t count);
#else
#define MD5_KERNEL_I386 0
#endif

// What the choice between the x86 kernels rests on, as CPUID and XGETBV
// report it: the highest basic CPUID leaf, CPUID.1:ECX, CPUID.(7,0):EBX, and
// XCR0 (read only where CPUID.1:ECX says the OS enabled XGETBV, else 0).
struct MD5CpuFacts {
    std::uint32_t maxLeaf;
    std::uint32_t leaf1Ecx;
    std::uint32_t leaf7Ebx;
    std::uint64_t xcr0;
};

using MD5BlockFunction = void (*)(MD5_DigestType& state, const std::byte* blocks, std::size_t count);

// The fastest kernel built for this target that `cpu` can run; a pure
// function of its argument (MD5Dispatch.cpp). MD5Transform runs what it
// returns for the host.
MD5BlockFunction MD5ChooseKernel(const MD5CpuFacts& cpu);

// The host's facts (zero on targets without CPUID).
MD5CpuFacts MD5HostCpu();

// Fills `bytes` with zero in a way the optimiser may not remove, even when the
// storage is about to be released or go out of scope.
inline void MD5Wipe(void* bytes, std::size_t size) {
    std::memset(bytes, 0, size);
    // The compiler must assume the asm reads the zeroed memory.
    __asm__ __volatile__("" : : "r"(bytes) : "memory");
}

}  // namespace sumwise
