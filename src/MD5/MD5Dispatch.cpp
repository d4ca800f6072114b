// The engine's one switch between block-function kernels.
//
// On x86 the kernel is chosen at run time, once, by what the core measures:
// MD5Transform calls through the pointer gChoice.kernel, which starts out
// (constant-initialised, so before any static initialiser runs, in a static
// program as in a Windows one) at Counting. Counting runs the scalar kernel
// and counts the blocks; the call that brings the count to
// MD5ChoiceThreshold reads the CPU facts, times the candidates the facts
// allow and stores the winner, so that from then on MD5Transform is one
// indirect call straight into it, with no count and no check. A short input
// (`-sabc`) thus issues no CPUID at all. Elsewhere there is nothing to choose
// and MD5Transform calls its one kernel.
#include <algorithm>
#include <array>
#include <atomic>
#include <limits>

#include "MD5Internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace sumwise {

bool MD5Avx512Runs([[maybe_unused]] const MD5CpuFacts& cpu) {
#if MD5_KERNEL_AVX512
    constexpr std::uint32_t osxsave = 1u << 27;  // CPUID.1:ECX: XGETBV enabled by the OS
    // XCR0: the OS saves SSE (1), AVX (2), opmask (5) and the upper zmm state (6, 7);
    // without all of them an EVEX instruction faults, even on xmm.
    constexpr std::uint64_t xcr0 = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7);
    constexpr std::uint32_t avx512 = (1u << 16) | (1u << 31);  // CPUID.(7,0):EBX: AVX-512F, AVX-512VL
    return cpu.maxLeaf >= 7 && (cpu.leaf1Ecx & osxsave) != 0 && (cpu.xcr0 & xcr0) == xcr0 &&
           (cpu.leaf7Ebx & avx512) == avx512;
#else
    return false;
#endif
}

MD5BlockFunction MD5ChooseKernel(const MD5CpuFacts& cpu, const MD5KernelTimes& times, std::uint64_t digested) {
#if MD5_KERNEL_AVX512
    // The margin keeps a near-tie, where the timing's noise could go either
    // way, on the scalar kernel, which no neighbour's vector load slows down.
    if (digested >= MD5ChoiceThreshold && MD5Avx512Runs(cpu) && times.vector != 0 &&
        times.vector * 105 <= times.scalar * 100) {
        return &MD5TransformAvx512;
    }
#else
    static_cast<void>(cpu), static_cast<void>(times), static_cast<void>(digested);
#endif
    return MD5ScalarKernel;
}

MD5CpuFacts MD5HostCpu() {
    MD5CpuFacts cpu = {};
#if defined(__x86_64__) || defined(__i386__)
    // Three CPUIDs, each an exit to the hypervisor in a virtual machine
    // (about 3.3 us here): __get_cpuid and __get_cpuid_count would each
    // issue one more to check the leaf against the maximum again.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // GCC's cpuid.h returns unsigned here, Clang's int.
    cpu.maxLeaf = static_cast<std::uint32_t>(__get_cpuid_max(0, nullptr));
    if (cpu.maxLeaf >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        cpu.leaf1Ecx = ecx;
    }
    if (cpu.maxLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        cpu.leaf7Ebx = ebx;
    }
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

// The time-stamp counter, once every earlier instruction has completed
// (LFENCE), so that a turn's last block is inside its time. Runs only on
// cores with AVX-512, which have both instructions; asm needs no flag.
std::uint64_t Ticks() {
    std::uint32_t low, high;
    __asm__ __volatile__("lfence\n\trdtsc" : "=a"(low), "=d"(high) : : "memory");
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

}  // namespace

MD5KernelTimes MD5TimeKernels(MD5BlockFunction scalar, MD5BlockFunction vector) {
    // Zero bytes: the transform's time does not depend on its data.
    constexpr std::size_t blocks = 16;
    const std::array<std::byte, blocks * MD5BlockSize> data = {};
    MD5_DigestType state = {};
    const MD5BlockFunction kernels[2] = {scalar, vector};
    std::uint64_t best[2] = {std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()};
    for (int turn = 0; turn < 4; ++turn) {
        for (std::size_t i = 0; i < 2; ++i) {
            const std::uint64_t start = Ticks();
            kernels[i](state, data.data(), blocks);
            // A turn that moved to a core whose counter is behind wraps to a
            // huge time and is never the fastest.
            best[i] = std::min(best[i], Ticks() - start);
        }
    }
    return {best[0], best[1]};
}

MD5BlockFunction MD5KernelFor(MD5KernelChoice& choice, std::size_t blocks, const MD5ChoiceProbes& probes) {
    constexpr std::size_t thresholdBlocks = MD5ChoiceThreshold / MD5BlockSize;
    // A plain load and store rather than an atomic add, which costs a locked
    // instruction a call: two threads that race here lose a count, which
    // only delays the choice.
    const std::size_t counted = choice.blocks.load(std::memory_order_relaxed);
    if (counted < thresholdBlocks) {
        const std::size_t total = counted + blocks;  // no wrap: blocks <= SIZE_MAX / 64
        choice.blocks.store(total, std::memory_order_relaxed);
        if (total < thresholdBlocks) return MD5ScalarKernel;
    }
    // Past the threshold: one caller chooses, the others meanwhile go on
    // with the scalar kernel.
    if (choice.choosing.load(std::memory_order_relaxed) || choice.choosing.exchange(true, std::memory_order_relaxed)) {
        return MD5ScalarKernel;
    }
    const MD5CpuFacts cpu = probes.cpu();
    const MD5KernelTimes times =
        MD5Avx512Runs(cpu) ? probes.time(MD5ScalarKernel, &MD5TransformAvx512) : MD5KernelTimes{};
    const MD5BlockFunction kernel = MD5ChooseKernel(cpu, times, MD5ChoiceThreshold);
    choice.kernel.store(kernel, std::memory_order_relaxed);
    return kernel;
}

namespace {

void Counting(MD5_DigestType& state, const std::byte* blocks, std::size_t count);

constinit MD5KernelChoice gChoice = {&Counting, 0, false};

void Counting(MD5_DigestType& state, const std::byte* blocks, std::size_t count) {
    MD5KernelFor(gChoice, count, {&MD5HostCpu, &MD5TimeKernels})(state, blocks, count);
}

}  // namespace

void MD5Transform(MD5_DigestType& state, const std::byte* blocks, std::size_t count) {
    gChoice.kernel.load(std::memory_order_relaxed)(state, blocks, count);
}

MD5BlockFunction MD5ChosenKernel() {
    const MD5BlockFunction kernel = gChoice.kernel.load(std::memory_order_relaxed);
    return kernel == &Counting ? nullptr : kernel;
}

#else

void MD5Transform(MD5_DigestType& state, const std::byte* blocks, std::size_t count) {
    MD5ScalarKernel(state, blocks, count);
}

MD5BlockFunction MD5ChosenKernel() { return MD5ScalarKernel; }

#endif

}  // namespace sumwise
