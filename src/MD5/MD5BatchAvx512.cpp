// The AVX-512F batch kernels: sixteen lanes a register, vpternlogd for each
// step's function and vprold for its rotate; one group of them on 32-bit x86
// (eight vector registers), one, two or three on x86-64, where the groups'
// chains run side by side. Compiled for AVX-512F (src/MD5/CMakeLists.txt);
// run only where the batch choice says the CPU has it and the OS saves its
// state.
#include "MD5BatchInternal.h"

#if MD5_BATCH_X86

// GCC 12 reports the undefined register behind _mm512_rol_epi32 and
// _mm512_zextsi256_si512 as maybe used uninitialized; GCC 13 no longer does.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "MD5BatchX86.h"

namespace sumwise {

void MD5BatchAvx512x1(MD5BatchLanes& lanes, std::size_t count) { BatchKernel<Avx512, 1>::Run(lanes, count); }
#if defined(__x86_64__)
void MD5BatchAvx512x2(MD5BatchLanes& lanes, std::size_t count) { BatchKernel<Avx512, 2>::Run(lanes, count); }
void MD5BatchAvx512x3(MD5BatchLanes& lanes, std::size_t count) { BatchKernel<Avx512, 3>::Run(lanes, count); }
#endif

}  // namespace sumwise

#endif
