// The engine's one switch between block-function kernels.
//
// On x86-64 the kernel is chosen at run time, once: MD5Transform calls through
// a pointer that starts out (constant-initialised, so before any static
// initialiser runs, in a static program as in a DLL-less Windows one) at
// Resolve, which asks the CPU, stores the choice and runs it. Threads that
// race into Resolve all compute the same choice and store the same pointer;
// the pointer is atomic, so that race is benign, and a relaxed load is a
// plain load. The cost: one indirect call per MD5Transform, none per block.
// Elsewhere there is nothing to choose and MD5Transform calls its one kernel.
#include <atomic>

#include "MD5Internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace sumwise {

MD5BlockFunction MD5ChooseKernel([[maybe_unused]] const MD5CpuFacts& cpu) {
#if MD5_KERNEL_AVX512
    constexpr std::uint32_t osxsave = 1u << 27;  // CPUID.1:ECX: XGETBV enabled by the OS
    // XCR0: the OS saves SSE (1), AVX (2), opmask (5) and the upper zmm state (6, 7);
    // without all of them an EVEX instruction faults, even on xmm.
    constexpr std::uint64_t xcr0 = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7);
    constexpr std::uint32_t avx512 = (1u << 16) | (1u << 31);  // CPUID.(7,0):EBX: AVX-512F, AVX-512VL
    if (cpu.maxLeaf >= 7 && (cpu.leaf1Ecx & osxsave) != 0 && (cpu.xcr0 & xcr0) == xcr0 &&
        (cpu.leaf7Ebx & avx512) == avx512) {
        return &MD5TransformAvx512;
    }
#endif
#if MD5_KERNEL_AMD64
    return &MD5TransformAmd64;
#elif MD5_KERNEL_I386
    return &MD5TransformI386;
#else
    return &MD5TransformPortable;
#endif
}

MD5CpuFacts MD5HostCpu() {
    MD5CpuFacts cpu = {};
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    cpu.maxLeaf = static_cast<std::uint32_t>(__get_cpuid_max(0, nullptr));
    if (cpu.maxLeaf >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) cpu.leaf1Ecx = ecx;
    if (cpu.maxLeaf >= 7 && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) cpu.leaf7Ebx = ebx;
    if ((cpu.leaf1Ecx & (1u << 27)) != 0) {
        std::uint32_t low, high;  // XGETBV in asm, which needs no compiler flag
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        cpu.xcr0 = (static_cast<std::uint64_t>(high) << 32) | low;
    }
#endif
    return cpu;
}

#if MD5_KERNEL_AVX512

namespace {

void Resolve(MD5_DigestType& state, const std::byte* blocks, std::size_t count);

constinit std::atomic<MD5BlockFunction> gKernel{&Resolve};

void Resolve(MD5_DigestType& state, const std::byte* blocks, std::size_t count) {
    const MD5BlockFunction kernel = MD5ChooseKernel(MD5HostCpu());
    gKernel.store(kernel, std::memory_order_relaxed);
    kernel(state, blocks, count);
}

}  // namespace

void MD5Transform(MD5_DigestType& state, const std::byte* blocks, std::size_t count) {
    gKernel.load(std::memory_order_relaxed)(state, blocks, count);
}

#else

void MD5Transform(MD5_DigestType& state, const std::byte* blocks, std::size_t count) {
    MD5ChooseKernel({})(state, blocks, count);
}

#endif

}  // namespace sumwise
