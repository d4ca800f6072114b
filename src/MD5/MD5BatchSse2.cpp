// The SSE2 batch kernels: four lanes a register, one group of them on 32-bit
// x86 (eight vector registers), one or two on x86-64. Compiled for SSE2
// (src/MD5/CMakeLists.txt); run only where the batch choice says the CPU has
// it (every x86-64 core does).
#include "MD5BatchInternal.h"

#if MD5_BATCH_X86

#include "MD5BatchX86.h"

namespace sumwise {

void MD5BatchSse2x1(MD5BatchLanes& lanes, std::size_t count) { BatchKernel<Sse2, 1>::Run(lanes, count); }
#if defined(__x86_64__)
void MD5BatchSse2x2(MD5BatchLanes& lanes, std::size_t count) { BatchKernel<Sse2, 2>::Run(lanes, count); }
#endif

}  // namespace sumwise

#endif
