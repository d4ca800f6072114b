// One process's choice of kernel, for the CHOICES section of bench/engine.sh:
// digests 256 KiB less one block (no choice yet), then times the call whose
// block passes the threshold beside the same call after it. Prints one line:
// the kernel chosen, the choosing call's extra time in microseconds, and two
// calibrations taken afterwards in the same process, each the scalar time
// over the other's (1.05 or more would choose the other): the AVX-512VL
// kernel's ("-" where the host cannot run it) and the scalar kernel against
// itself, a tie, whose spread is the calibration's noise.
#include <chrono>
#include <cstdio>
#include <vector>

#include <sumwise/MD5.h>

#include "MD5Internal.h"

using namespace sumwise;

namespace {

double Ratio(const MD5KernelTimes& times) {
    return static_cast<double>(times.scalar) / static_cast<double>(times.vector);
}

}  // namespace

int main() {
    using Clock = std::chrono::steady_clock;
    const std::vector<std::byte> bytes(MD5ChoiceThreshold);
    MD5_CTX context = MD5Init();
    MD5Update(context, std::span(bytes).first(MD5ChoiceThreshold - MD5BlockSize));
    const auto start = Clock::now();
    MD5Update(context, std::span(bytes).first(MD5BlockSize));  // the choice, and one block
    const auto middle = Clock::now();
    MD5Update(context, std::span(bytes).first(MD5BlockSize));  // one block
    const auto stop = Clock::now();
    MD5_DigestType digest;
    MD5Final(context, digest);

    const MD5BlockFunction chosen = MD5ChosenKernel();
    const char* name = chosen == nullptr ? "none" : chosen == MD5ScalarKernel ? "scalar" : "other";
    double vector = 0;
#if MD5_KERNEL_AVX512
    if (chosen == &MD5TransformAvx512) name = "avx512";
    if (MD5Avx512Runs(MD5HostCpu())) vector = Ratio(MD5TimeKernels(MD5ScalarKernel, &MD5TransformAvx512));
#endif
    const double tie = Ratio(MD5TimeKernels(MD5ScalarKernel, MD5ScalarKernel));
    const double cost = std::chrono::duration<double, std::micro>((middle - start) - (stop - middle)).count();
    if (vector > 0) {
        std::printf("%s %.2f %.4f %.4f\n", name, cost, vector, tie);
    } else {
        std::printf("%s %.2f - %.4f\n", name, cost, tie);
    }
    return 0;
}
