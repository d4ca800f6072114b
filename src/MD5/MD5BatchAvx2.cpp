// The AVX2 batch kernels: eight lanes a register, one group of them on
// 32-bit x86 (eight vector registers), one or two on x86-64. Compiled for
// AVX2 (src/MD5/CMakeLists.txt); run only where the batch choice says the CPU
// has it and the OS saves its state.
#include "MD5BatchInternal.h"

#if MD5_BATCH_X86

#include "MD5BatchX86.h"

namespace sumwise {

void MD5BatchAvx2x1(MD5BatchLanes& lanes, std::size_t count) { BatchKernel<Avx2, 1>::Run(lanes, count); }
#if defined(__x86_64__)
void MD5BatchAvx2x2(MD5BatchLanes& lanes, std::size_t count) { BatchKernel<Avx2, 2>::Run(lanes, count); }
#endif

}  // namespace sumwise

#endif
