// Kernel fuzzer: every block kernel built for this host, and the engine's
// dispatch, folds any whole blocks into any chaining state exactly as the
// portable kernel does. The blocks start at any alignment and end exactly at
// the end of their allocation, so that AddressSanitizer sees any read past
// the last block by C++ code; a second copy ends where an unreadable page
// begins, so that a read past it faults in assembly too. The AVX-512VL kernel
// runs where this file's own look at the CPU and the OS (not the engine's)
// says it can.
//
// Input layout: bytes 0 to 15 are the chaining words A, B, C, D (little
// endian; missing bytes are zero), byte 16 the offset of the blocks from a
// 64-byte boundary (mod 64), and the rest the blocks: as many whole blocks of
// 64 bytes as it holds, none included.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "MD5Internal.h"

#if MD5_KERNEL_AVX512
#include <cpuid.h>
#endif

using namespace sumwise;

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

struct Kernel {
    const char* name;
    MD5BlockFunction run;
};

#if MD5_KERNEL_AVX512
// AVX-512F and AVX-512VL as the compiler's runtime reports them, and the OS
// saving SSE, AVX, opmask and upper zmm state (XCR0 bits 1, 2, 5, 6, 7),
// read here with XGETBV once CPUID says the OS enabled it.
bool HostRunsAvx512() {
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512vl")) return false;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_OSXSAVE) == 0) return false;
    std::uint32_t low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr std::uint32_t saved = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7);
    return (low & saved) == saved;
}
#endif

std::vector<Kernel> HostKernels() {
    std::vector<Kernel> kernels;
#if MD5_KERNEL_AMD64
    kernels.push_back({"Amd64", &MD5TransformAmd64});
#endif
#if MD5_KERNEL_I386
    kernels.push_back({"I386", &MD5TransformI386});
#endif
#if MD5_KERNEL_AVX512
    if (HostRunsAvx512()) kernels.push_back({"Avx512", &MD5TransformAvx512});
#endif
    kernels.push_back({"Dispatched", &MD5Transform});
    return kernels;
}

const std::vector<Kernel>& Kernels() {
    static const std::vector<Kernel> kernels = HostKernels();
    return kernels;
}

// The end of a readable stretch of GuardedBytes that an unreadable page follows.
constexpr std::size_t GuardedBytes = 1 << 20;
std::byte* GuardedEnd() {
    static std::byte* const end = [] {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        void* map = ::mmap(nullptr, GuardedBytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        Check(map != MAP_FAILED);
        std::byte* const guard = static_cast<std::byte*>(map) + GuardedBytes;
        Check(::mprotect(guard, page, PROT_NONE) == 0);
        return guard;
    }();
    return end;
}

// Every kernel on `count` blocks at `blocks` from `start` gives `expected`.
void CheckKernels(const MD5_DigestType& start, const std::byte* blocks, std::size_t count,
                  const MD5_DigestType& expected, const char* where) {
    for (const Kernel& k : Kernels()) {
        MD5_DigestType state = start;
        k.run(state, blocks, count);
        if (state != expected) {
            std::fprintf(stderr, "FuzzKernel: %s differs from Portable on %zu blocks %s\n", k.name, count, where);
            Check(false);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::fprintf(stderr, "FuzzKernel: against Portable:");
    for (const Kernel& k : Kernels()) std::fprintf(stderr, " %s", k.name);
    std::fprintf(stderr, "\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[17] = {};
    std::memcpy(head, data, std::min(size, sizeof head));
    MD5_DigestType start;
    for (int i = 0; i < 4; ++i) {
        start[i] = static_cast<std::uint32_t>(head[4 * i]) | static_cast<std::uint32_t>(head[4 * i + 1]) << 8 |
                   static_cast<std::uint32_t>(head[4 * i + 2]) << 16 | static_cast<std::uint32_t>(head[4 * i + 3]) << 24;
    }
    const std::size_t offset = head[16] % 64;
    const std::size_t count = size > sizeof head ? (size - sizeof head) / MD5BlockSize : 0;
    const std::size_t bytes = count * MD5BlockSize;

    // The blocks end where the allocation ends; nothing follows them.
    const std::size_t allocated = offset + bytes;
    std::byte* base = static_cast<std::byte*>(::operator new(allocated, std::align_val_t{64}));
    std::byte* blocks = base + offset;
    if (bytes > 0) std::memcpy(blocks, data + sizeof head, bytes);

    MD5_DigestType expected = start;
    MD5TransformPortable(expected, blocks, count);
    CheckKernels(start, blocks, count, expected, "off a 64-byte boundary by the input's offset");
    ::operator delete(base, std::align_val_t{64});

    if (bytes <= GuardedBytes) {
        std::byte* const guarded = GuardedEnd() - bytes;
        if (bytes > 0) std::memcpy(guarded, data + sizeof head, bytes);
        MD5_DigestType portable = start;
        MD5TransformPortable(portable, guarded, count);
        Check(portable == expected);
        CheckKernels(start, guarded, count, expected, "before an unreadable page");
    }
    return 0;
}
