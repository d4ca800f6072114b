// In-process throughput of the digest engine beside other MD5 implementations
// on this machine: libcrypto's EVP MD5, and libgcrypt and Nettle when built in.
//   Message/<impl>/<n>  every iteration digests one whole n-byte message
//                       (create, absorb, finish);
//   Stream/<impl>/<n>   one long message, absorbed in n-byte pieces;
//   Paired/<shape>/<n>  sumwise and libcrypto in alternation, about 64 KiB
//                       each turn, so both see the same clock: "ratio" is
//                       libcrypto's time over ours (above 1: we are faster),
//                       from the fastest turn of each;
//   Cycles/<what>       16 KiB through a block function (every kernel this
//                       host can run, one row each) or one update call,
//                       alternating with a chain of dependent one-cycle adds
//                       of a register, of known length: "cpb" is cycles per
//                       byte, "GHz" the clock that the chain gives (x86 only).
// Plain means (Message, Stream) wander by a few per cent on a shared machine;
// the paired and cycle figures are the ones to compare. bench/engine.sh runs
// everything pinned, with interleaved repetitions, and tabulates the medians.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#if BENCH_GCRYPT
#include <gcrypt.h>
#endif
#if BENCH_NETTLE
#include <nettle/md5.h>
#endif

#include <sumwise/MD5.h>

#include "MD5Internal.h"

using namespace sumwise;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kSizes[] = {64, 1024, 5000, 16384, 1 << 20, 1 << 24};

// Source bytes: random, 64-byte aligned, large enough for the largest piece.
const std::byte* Source() {
    static const std::vector<std::byte> bytes = [] {
        std::vector<std::byte> v((1 << 24) + 64);
        std::mt19937 rng(1321);
        for (std::byte& b : v) b = std::byte(rng() & 0xFF);
        return v;
    }();
    const auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
    return bytes.data() + ((64 - address % 64) % 64);
}

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// One implementation: a whole message at once, or a stream context fed in
// pieces. Stream contexts are opaque pointers.
struct Impl {
    const char* name;
    void (*message)(const std::byte* data, std::size_t size);
    void* (*open)();
    void (*absorb)(void* context, const std::byte* data, std::size_t size);
    void (*close)(void* context);
};

// --- sumwise's engine ---

void SumwiseMessage(const std::byte* data, std::size_t size) {
    MD5_CTX context = MD5Init();
    MD5Update(context, std::span(data, size), static_cast<std::uint32_t>(size));
    MD5_DigestType digest;
    MD5Final(context, digest);
    benchmark::DoNotOptimize(digest);
}
void* SumwiseOpen() { return MD5Init(); }
void SumwiseAbsorb(void* context, const std::byte* data, std::size_t size) {
    MD5Update(static_cast<MD5_CTX>(context), std::span(data, size), static_cast<std::uint32_t>(size));
}
void SumwiseClose(void* context) {
    MD5_CTX handle = static_cast<MD5_CTX>(context);
    MD5_DigestType digest;
    MD5Final(handle, digest);
    benchmark::DoNotOptimize(digest);
}

// --- libcrypto's EVP interface: the method fetched once, contexts reused ---

EVP_MD* EvpMd() {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
}
void OpensslMessage(const std::byte* data, std::size_t size) {
    static EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestInit_ex2(context, EvpMd(), nullptr);
    EVP_DigestUpdate(context, data, size);
    EVP_DigestFinal_ex(context, md, &length);
    benchmark::DoNotOptimize(md);
}
void* OpensslOpen() {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex2(context, EvpMd(), nullptr);
    return context;
}
void OpensslAbsorb(void* context, const std::byte* data, std::size_t size) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context), data, size);
}
void OpensslClose(void* context) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context), md, &length);
    benchmark::DoNotOptimize(md);
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context));
}

#if BENCH_GCRYPT
void GcryptMessage(const std::byte* data, std::size_t size) {
    unsigned char md[16];
    gcry_md_hash_buffer(GCRY_MD_MD5, md, data, size);
    benchmark::DoNotOptimize(md);
}
void* GcryptOpen() {
    gcry_md_hd_t handle;
    gcry_md_open(&handle, GCRY_MD_MD5, 0);
    return handle;
}
void GcryptAbsorb(void* context, const std::byte* data, std::size_t size) {
    gcry_md_write(static_cast<gcry_md_hd_t>(context), data, size);
}
void GcryptClose(void* context) {
    benchmark::DoNotOptimize(gcry_md_read(static_cast<gcry_md_hd_t>(context), GCRY_MD_MD5));
    gcry_md_close(static_cast<gcry_md_hd_t>(context));
}
#endif

#if BENCH_NETTLE
void NettleMessage(const std::byte* data, std::size_t size) {
    md5_ctx context;
    std::uint8_t md[MD5_DIGEST_SIZE];
    md5_init(&context);
    md5_update(&context, size, reinterpret_cast<const std::uint8_t*>(data));
    md5_digest(&context, sizeof md, md);
    benchmark::DoNotOptimize(md);
}
void* NettleOpen() {
    auto* context = new md5_ctx;
    md5_init(context);
    return context;
}
void NettleAbsorb(void* context, const std::byte* data, std::size_t size) {
    md5_update(static_cast<md5_ctx*>(context), size, reinterpret_cast<const std::uint8_t*>(data));
}
void NettleClose(void* context) {
    std::uint8_t md[MD5_DIGEST_SIZE];
    md5_digest(static_cast<md5_ctx*>(context), sizeof md, md);
    benchmark::DoNotOptimize(md);
    delete static_cast<md5_ctx*>(context);
}
#endif

constexpr Impl kSumwise = {"sumwise", SumwiseMessage, SumwiseOpen, SumwiseAbsorb, SumwiseClose};
constexpr Impl kOpenssl = {"openssl", OpensslMessage, OpensslOpen, OpensslAbsorb, OpensslClose};
constexpr Impl kImpls[] = {
    kSumwise,
    kOpenssl,
#if BENCH_GCRYPT
    {"gcrypt", GcryptMessage, GcryptOpen, GcryptAbsorb, GcryptClose},
#endif
#if BENCH_NETTLE
    {"nettle", NettleMessage, NettleOpen, NettleAbsorb, NettleClose},
#endif
};

void Message(benchmark::State& state, const Impl* impl, std::size_t size) {
    const std::byte* data = Source();
    for (auto _ : state) impl->message(data, size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void Stream(benchmark::State& state, const Impl* impl, std::size_t size) {
    const std::byte* data = Source();
    void* context = impl->open();
    for (auto _ : state) {
        impl->absorb(context, data, size);
        benchmark::ClobberMemory();
    }
    impl->close(context);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Whole messages (`stream` false) or pieces of one stream, `turn` of them per
// implementation per iteration, timed turn by turn. The figures come from each
// side's fastest turn: on this shared machine, disturbances (interrupts, the
// clock drifting with the other cores' load) only ever add time. The mean
// ratio is reported as well.
void Paired(benchmark::State& state, bool stream, std::size_t size) {
    const std::byte* data = Source();
    const std::size_t turn = std::max<std::size_t>(1, 65536 / size);
    const Impl* impls[2] = {&kSumwise, &kOpenssl};
    void* contexts[2] = {impls[0]->open(), impls[1]->open()};
    double total[2] = {0, 0}, best[2] = {1e9, 1e9};
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            const auto start = Clock::now();
            for (std::size_t n = 0; n < turn; ++n) {
                if (stream) {
                    impls[i]->absorb(contexts[i], data, size);
                } else {
                    impls[i]->message(data, size);
                }
            }
            benchmark::ClobberMemory();
            const double seconds = Seconds(start, Clock::now());
            total[i] += seconds;
            best[i] = std::min(best[i], seconds);
        }
    }
    for (int i = 0; i < 2; ++i) impls[i]->close(contexts[i]);
    const double bytes = static_cast<double>(turn * size);
    state.counters["ratio"] = best[1] / best[0];
    state.counters["ratio_mean"] = total[1] / total[0];
    state.counters["sumwise_MBps"] = bytes / best[0] / 1e6;
    state.counters["openssl_MBps"] = bytes / best[1] / 1e6;
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define BENCH_CYCLES 1

constexpr std::size_t kChainLoops = 4096;  // 16 dependent steps each

// The chains' other operand, read from memory: no core can know its value
// when it renames the chain. A chain of adds of an immediate is no clock:
// recent Intel cores run several such adds a cycle.
volatile std::uint32_t gChainOperand = 0x9E3779B9u;

// 16 x kChainLoops dependent adds of a register, one cycle each on every x86
// core: 65536 cycles.
void Chain() {
    std::uintptr_t n = kChainLoops;
    std::uint32_t x = 0;
    const std::uint32_t y = gChainOperand;
    __asm__ volatile(
        ".p2align 5\n"
        "1:\n\t"
        "add %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\t"
        "add %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\t"
        "add %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\t"
        "add %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\tadd %2, %0\n\t"
        "dec %1\n\t"
        "jnz 1b"
        : "+r"(x), "+r"(n)
        : "r"(y));
}

// The same chain of 32-bit multiplies, 3 cycles each on current Intel and
// AMD cores: the check that the add chain is a clock.
void MultiplyChain() {
    std::uintptr_t n = kChainLoops;
    std::uint32_t x = 1;
    const std::uint32_t y = gChainOperand;
    __asm__ volatile(
        ".p2align 5\n"
        "1:\n\t"
        "imul %2, %0\n\timul %2, %0\n\timul %2, %0\n\timul %2, %0\n\t"
        "imul %2, %0\n\timul %2, %0\n\timul %2, %0\n\timul %2, %0\n\t"
        "imul %2, %0\n\timul %2, %0\n\timul %2, %0\n\timul %2, %0\n\t"
        "imul %2, %0\n\timul %2, %0\n\timul %2, %0\n\timul %2, %0\n\t"
        "dec %1\n\t"
        "jnz 1b"
        : "+r"(x), "+r"(n)
        : "r"(y));
}

// One run of `chain`, in seconds.
double TimeOf(void (*chain)()) {
    const auto start = Clock::now();
    chain();
    return Seconds(start, Clock::now());
}

using Work = void (*)(void* context, const std::byte* data, std::size_t size);

struct KernelRun {
    void (*kernel)(MD5_DigestType&, const std::byte*, std::size_t);
    MD5_DigestType state;
};

void KernelWork(void* context, const std::byte* data, std::size_t size) {
    auto* run = static_cast<KernelRun*>(context);
    run->kernel(run->state, data, size / MD5BlockSize);
    benchmark::DoNotOptimize(run->state);
}

// 16 KiB of `work` per turn, then the add chain; cycles per byte from the
// ratio of the fastest turn of each ("cpb"), and from the median turn of
// `work` over the fastest chain ("cpb_median"). The two part where something
// beside this thread takes a share of the core for much of the time, as a
// busy sibling hyperthread on the host can: the vector kernel then loses far
// more than the scalar ones, which the fastest turn alone does not show.
void Cycles(benchmark::State& state, Work work, void* context) {
    constexpr std::size_t size = 16384;
    const std::byte* data = Source();
    double chain = 1e9;
    std::vector<double> turns;
    for (auto _ : state) {
        const auto start = Clock::now();
        work(context, data, size);
        const auto middle = Clock::now();
        Chain();
        const auto stop = Clock::now();
        turns.push_back(Seconds(start, middle));
        chain = std::min(chain, Seconds(middle, stop));
    }
    const auto median = turns.begin() + static_cast<std::ptrdiff_t>(turns.size() / 2);
    std::nth_element(turns.begin(), median, turns.end());
    const double perByte = (16.0 * kChainLoops) / size / chain;
    state.counters["cpb"] = *std::min_element(turns.begin(), turns.end()) * perByte;
    state.counters["cpb_median"] = *median * perByte;
    state.counters["GHz"] = 16.0 * kChainLoops / chain / 1e9;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void CyclesKernel(benchmark::State& state, MD5BlockFunction kernel) {
    KernelRun run = {kernel, {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u}};
    Cycles(state, KernelWork, &run);
}

void CyclesUpdate(benchmark::State& state, const Impl* impl) {
    void* context = impl->open();
    Cycles(state, impl->absorb, context);
    impl->close(context);
}

#endif

// The engine's kernels, one Cycles row each where this host can run it.
struct KernelRow {
    const char* name;
    MD5BlockFunction kernel;  // null where not built
    bool runs;                // whether this host's CPU (and OS) can run it
};

const std::vector<KernelRow>& Kernels() {
    static const std::vector<KernelRow> rows = [] {
        std::vector<KernelRow> v = {{"portable", &MD5TransformPortable, true}};
#if MD5_KERNEL_AMD64
        v.push_back({"amd64", &MD5TransformAmd64, true});
#endif
#if MD5_KERNEL_AVX512
        v.push_back({"avx512", &MD5TransformAvx512, MD5Avx512Runs(MD5HostCpu())});
#endif
#if MD5_KERNEL_I386
        v.push_back({"i386", &MD5TransformI386, true});
#endif
        return v;
    }();
    return rows;
}

// The name of the kernel the engine chose in this process, once a first
// message has taken it past the threshold, as a user's first large input
// does.
const char* ChosenKernel() {
    SumwiseMessage(Source(), 1 << 20);
    const MD5BlockFunction chosen = MD5ChosenKernel();
    for (const KernelRow& row : Kernels()) {
        if (row.kernel == chosen) return row.name;
    }
    return "?";
}

// Registered size by size, so that the implementations compared at one size
// run next to each other.
void Register() {
    char name[64];
    for (std::size_t size : kSizes) {
        for (const Impl& impl : kImpls) {
            std::snprintf(name, sizeof name, "Message/%s/%zu", impl.name, size);
            benchmark::RegisterBenchmark(name, Message, &impl, size);
        }
        for (const Impl& impl : kImpls) {
            std::snprintf(name, sizeof name, "Stream/%s/%zu", impl.name, size);
            benchmark::RegisterBenchmark(name, Stream, &impl, size);
        }
        std::snprintf(name, sizeof name, "Paired/Message/%zu", size);
        benchmark::RegisterBenchmark(name, Paired, false, size);
        std::snprintf(name, sizeof name, "Paired/Stream/%zu", size);
        benchmark::RegisterBenchmark(name, Paired, true, size);
    }
#if BENCH_CYCLES
    for (const KernelRow& row : Kernels()) {
        if (!row.runs) continue;
        std::snprintf(name, sizeof name, "Cycles/%s", row.name);
        benchmark::RegisterBenchmark(name, CyclesKernel, row.kernel);
    }
    benchmark::RegisterBenchmark("Cycles/sumwise-update", CyclesUpdate, &kSumwise);
    benchmark::RegisterBenchmark("Cycles/openssl-update", CyclesUpdate, &kOpenssl);
#endif
}

}  // namespace

int main(int argc, char** argv) {
#if BENCH_GCRYPT
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
#endif
    char text[32];
#if BENCH_CYCLES
    // The clock once, for the context header: the add chain, and the multiply
    // chain's time over it (3 where the add chain is a clock).
    double adds = 1e9, multiplies = 1e9;
    for (int i = 0; i < 200; ++i) {
        adds = std::min(adds, TimeOf(Chain));
        multiplies = std::min(multiplies, TimeOf(MultiplyChain));
    }
    std::snprintf(text, sizeof text, "%.3f GHz", 16.0 * kChainLoops / adds / 1e9);
    benchmark::AddCustomContext("core clock (dependent adds, at start)", text);
    std::snprintf(text, sizeof text, "%.2f", multiplies / adds);
    benchmark::AddCustomContext("multiply chain / add chain (3 expected)", text);
#endif
    benchmark::AddCustomContext("kernel chosen by the engine", ChosenKernel());
#if MD5_KERNEL_AVX512
    // The engine's calibration once more, as it saw the kernels: scalar time
    // over vector time, 1.05 or more choosing the vector kernel.
    if (MD5Avx512Runs(MD5HostCpu())) {
        const MD5KernelTimes times = MD5TimeKernels(MD5ScalarKernel, &MD5TransformAvx512);
        std::snprintf(text, sizeof text, "%.3f", static_cast<double>(times.scalar) / static_cast<double>(times.vector));
        benchmark::AddCustomContext("calibration: scalar / avx512 time", text);
    }
#endif
    std::string rows;
    for (const KernelRow& row : Kernels()) {
        if (!row.runs) continue;
        if (!rows.empty()) rows += ' ';
        rows += row.name;
    }
    benchmark::AddCustomContext("kernels this host runs", rows);
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
