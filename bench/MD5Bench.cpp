// In-process throughput of the digest engine beside other MD5 implementations
// on this machine (libcrypto's EVP, and libgcrypt and Nettle when built in),
// by piece size. Two shapes per size:
//   Message/<impl>/<n>  every iteration digests one whole n-byte message
//                       (create, absorb, finish);
//   Stream/<impl>/<n>   one long message, absorbed in n-byte pieces.
// Kernel/<kernel>/16384 runs the block functions alone, 256 blocks a call.
// bench/engine.sh runs it pinned, with interleaved repetitions, and tabulates.
// Each result carries bytes/s and, where the clock could be calibrated, cycles
// per byte ("cpb"); the calibrated clock is printed in the context header.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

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

#include "MD5.h"
#include "MD5Internal.h"

namespace {

constexpr std::size_t kSizes[] = {64, 1024, 5000, 16384, 1 << 20};

// Source bytes: random, 64-byte aligned, large enough for the largest piece.
const std::byte* Source() {
    static const std::vector<std::byte> bytes = [] {
        std::vector<std::byte> v((1 << 20) + 64);
        std::mt19937 rng(1321);
        for (std::byte& b : v) b = std::byte(rng() & 0xFF);
        return v;
    }();
    const auto address = reinterpret_cast<std::uintptr_t>(bytes.data());
    return bytes.data() + ((64 - address % 64) % 64);
}

// The core clock in Hz, from a chain of dependent one-cycle adds; 0 where
// that cannot be measured.
double ClockHz() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        std::uint64_t n = 20'000'000, x = 0;
        const auto start = std::chrono::steady_clock::now();
        __asm__ volatile(
            ".p2align 5\n"
            "1:\n\t"
            "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
            "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
            "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
            "add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\t"
            "dec %1\n\t"
            "jnz 1b"
            : "+r"(x), "+r"(n));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, 16 * 20e6 / seconds);
    }
    return best;
#else
    return 0;
#endif
}

double hz = 0;

using Clock = std::chrono::steady_clock;

// Records the bytes absorbed since `start`, and the cycles per byte.
void Count(benchmark::State& state, std::size_t size, Clock::time_point start) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(size);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    if (hz > 0) state.counters["cpb"] = seconds * hz / bytes;
}

// --- sumwise's engine ---

void MessageSumwise(benchmark::State& state, std::size_t size) {
    const std::span<const std::byte> data(Source(), size);
    const auto start = Clock::now();
    for (auto _ : state) {
        MD5_CTX context = MD5Init();
        MD5Update(context, data, static_cast<std::uint32_t>(size));
        MD5_DigestType digest;
        MD5Final(context, digest);
        benchmark::DoNotOptimize(digest);
    }
    Count(state, size, start);
}

void StreamSumwise(benchmark::State& state, std::size_t size) {
    const std::span<const std::byte> data(Source(), size);
    MD5_CTX context = MD5Init();
    const auto start = Clock::now();
    for (auto _ : state) {
        MD5Update(context, data, static_cast<std::uint32_t>(size));
        benchmark::ClobberMemory();
    }
    MD5_DigestType digest;
    MD5Final(context, digest);
    benchmark::DoNotOptimize(digest);
    Count(state, size, start);
}

void KernelRun(benchmark::State& state, void (*kernel)(MD5_DigestType&, const std::byte*, std::size_t)) {
    constexpr std::size_t size = 16384;
    MD5_DigestType digest = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    const auto start = Clock::now();
    for (auto _ : state) {
        kernel(digest, Source(), size / MD5BlockSize);
        benchmark::DoNotOptimize(digest);
    }
    Count(state, size, start);
}

// --- libcrypto's EVP interface, with the method fetched once and the context reused ---

struct Evp {
    EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
};

Evp& TheEvp() {
    static Evp evp;
    return evp;
}

void MessageOpenssl(benchmark::State& state, std::size_t size) {
    Evp& evp = TheEvp();
    const std::byte* data = Source();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        EVP_DigestInit_ex2(evp.context, evp.md, nullptr);
        EVP_DigestUpdate(evp.context, data, size);
        EVP_DigestFinal_ex(evp.context, md, &length);
        benchmark::DoNotOptimize(md);
    }
    Count(state, size, start);
}

void StreamOpenssl(benchmark::State& state, std::size_t size) {
    Evp& evp = TheEvp();
    const std::byte* data = Source();
    EVP_DigestInit_ex2(evp.context, evp.md, nullptr);
    const auto start = Clock::now();
    for (auto _ : state) {
        EVP_DigestUpdate(evp.context, data, size);
        benchmark::ClobberMemory();
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(evp.context, md, &length);
    benchmark::DoNotOptimize(md);
    Count(state, size, start);
}

#if BENCH_GCRYPT
void MessageGcrypt(benchmark::State& state, std::size_t size) {
    const std::byte* data = Source();
    unsigned char md[16];
    const auto start = Clock::now();
    for (auto _ : state) {
        gcry_md_hash_buffer(GCRY_MD_MD5, md, data, size);
        benchmark::DoNotOptimize(md);
    }
    Count(state, size, start);
}

void StreamGcrypt(benchmark::State& state, std::size_t size) {
    const std::byte* data = Source();
    gcry_md_hd_t handle;
    gcry_md_open(&handle, GCRY_MD_MD5, 0);
    const auto start = Clock::now();
    for (auto _ : state) {
        gcry_md_write(handle, data, size);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(gcry_md_read(handle, GCRY_MD_MD5));
    gcry_md_close(handle);
    Count(state, size, start);
}
#endif

#if BENCH_NETTLE
void MessageNettle(benchmark::State& state, std::size_t size) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(Source());
    std::uint8_t md[MD5_DIGEST_SIZE];
    const auto start = Clock::now();
    for (auto _ : state) {
        md5_ctx context;
        md5_init(&context);
        md5_update(&context, size, data);
        md5_digest(&context, sizeof md, md);
        benchmark::DoNotOptimize(md);
    }
    Count(state, size, start);
}

void StreamNettle(benchmark::State& state, std::size_t size) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(Source());
    md5_ctx context;
    md5_init(&context);
    const auto start = Clock::now();
    for (auto _ : state) {
        md5_update(&context, size, data);
        benchmark::ClobberMemory();
    }
    std::uint8_t md[MD5_DIGEST_SIZE];
    md5_digest(&context, sizeof md, md);
    benchmark::DoNotOptimize(md);
    Count(state, size, start);
}
#endif

struct Impl {
    const char* name;
    void (*message)(benchmark::State&, std::size_t);
    void (*stream)(benchmark::State&, std::size_t);
};

constexpr Impl kImpls[] = {
    {"sumwise", MessageSumwise, StreamSumwise},
    {"openssl", MessageOpenssl, StreamOpenssl},
#if BENCH_GCRYPT
    {"gcrypt", MessageGcrypt, StreamGcrypt},
#endif
#if BENCH_NETTLE
    {"nettle", MessageNettle, StreamNettle},
#endif
};

// Registered size by size, so that the implementations compared at one size
// run next to each other.
void Register() {
    for (std::size_t size : kSizes) {
        for (const Impl& impl : kImpls) {
            benchmark::RegisterBenchmark(("Message/" + std::string(impl.name) + "/" + std::to_string(size)).c_str(),
                                         impl.message, size);
        }
        for (const Impl& impl : kImpls) {
            benchmark::RegisterBenchmark(("Stream/" + std::string(impl.name) + "/" + std::to_string(size)).c_str(),
                                         impl.stream, size);
        }
    }
    benchmark::RegisterBenchmark("Kernel/portable/16384", KernelRun, &MD5TransformPortable);
#if MD5_KERNEL_AMD64
    benchmark::RegisterBenchmark("Kernel/amd64/16384", KernelRun, &MD5TransformAmd64);
#endif
}

}  // namespace

int main(int argc, char** argv) {
#if BENCH_GCRYPT
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
#endif
    hz = ClockHz();
    char clock[32];
    std::snprintf(clock, sizeof clock, "%.3f GHz", hz / 1e9);
    benchmark::AddCustomContext("core clock (dependent adds)", clock);
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
