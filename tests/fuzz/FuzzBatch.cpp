// Batch fuzzer: MD5DigestMany and MD5UpdateMany, through every batch form
// this host runs (by this file's own look at the CPU and the OS, not the
// engine's), the single stream and the engine's own choice, give what the
// portable kernel gives message by message. Each message stands in an
// allocation of its own that ends where it ends, so that AddressSanitizer
// sees any read past a message.
//
// Input layout: byte 0 picks the way to run (modulo their count), byte 1
// the mode (even: digests; odd: updates, in two calls, the first of each
// stream's bytes cut where byte 1 / 2 says, modulo its length); then three
// bytes a message, as many as the input holds (at most 300): its length
// (two bytes, little endian, modulo 6000) and its offset from a 64-byte
// boundary (modulo 64). The messages' bytes are the input's, over and over.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "MD5BatchInternal.h"

#if MD5_BATCH_X86
#include <cpuid.h>
#endif

using namespace sumwise;

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

#if MD5_BATCH_X86
bool HostSaves(std::uint32_t bits) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_OSXSAVE) == 0) return false;
    std::uint32_t low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & bits) == bits;
}
#endif

bool HostRuns(const char* name) {
#if MD5_BATCH_X86
    const auto is = [name](const char* isa) { return std::strncmp(name, isa, std::strlen(isa)) == 0; };
    if (is("Avx512")) return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2") && HostSaves(0xE6);
    if (is("Avx2")) return __builtin_cpu_supports("avx2") && HostSaves(0x06);
    if (is("Sse2")) return __builtin_cpu_supports("sse2");
#endif
    static_cast<void>(name);
    return true;
}

// A way to run a batch: a form (null: the single stream) or the engine's.
struct Way {
    const char* name;
    const MD5BatchForm* form;
    bool engine;
};

std::vector<Way> HostWays() {
    std::vector<Way> ways = {{"Single", nullptr, false}, {"Engine", nullptr, true}};
    const MD5BatchFormList forms = MD5BatchForms();
    for (std::size_t i = 0; i < forms.count; ++i) {
        if (HostRuns(forms.forms[i]->name)) ways.push_back({forms.forms[i]->name, forms.forms[i], false});
    }
    return ways;
}

const std::vector<Way>& Ways() {
    static const std::vector<Way> ways = HostWays();
    return ways;
}

// The portable kernel's digest of `message`, padded here.
MD5_DigestType Reference(std::span<const std::byte> message) {
    MD5_DigestType state = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    const std::size_t whole = message.size() / MD5BlockSize;
    MD5TransformPortable(state, message.data(), whole);
    std::byte tail[2 * MD5BlockSize] = {};
    const std::size_t rest = message.size() % MD5BlockSize;
    if (rest != 0) std::memcpy(tail, message.data() + whole * MD5BlockSize, rest);
    tail[rest] = std::byte{0x80};
    const std::size_t blocks = rest < 56 ? 1 : 2;
    const std::uint64_t bits = static_cast<std::uint64_t>(message.size()) << 3;
    for (std::size_t i = 0; i < 8; ++i) tail[blocks * MD5BlockSize - 8 + i] = static_cast<std::byte>(bits >> (8 * i));
    MD5TransformPortable(state, tail, blocks);
    return state;
}

// One message in an allocation of its own that ends where it ends.
struct Placed {
    std::byte* base;
    std::span<const std::byte> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::fprintf(stderr, "FuzzBatch: against Portable:");
    for (const Way& w : Ways()) std::fprintf(stderr, " %s", w.name);
    std::fprintf(stderr, "\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const Way& way = Ways()[data[0] % Ways().size()];
    const bool update = (data[1] & 1) != 0;
    const std::size_t count = std::min<std::size_t>((size - 2) / 3, 300);

    std::vector<Placed> placed;
    std::vector<std::span<const std::byte>> messages;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* record = data + 2 + 3 * i;
        const std::size_t length = (record[0] | record[1] << 8) % 6000;
        const std::size_t offset = record[2] % 64;
        auto* base = static_cast<std::byte*>(::operator new(offset + length, std::align_val_t{64}));
        for (std::size_t j = 0; j < length; ++j) base[offset + j] = static_cast<std::byte>(data[(i + j) % size]);
        placed.push_back({base, {base + offset, length}});
        messages.push_back(placed.back().bytes);
    }

    if (!update) {
        std::vector<MD5_DigestType> digests(count);
        if (way.engine) {
            MD5DigestMany(messages, digests);
        } else {
            MD5DigestManyWith(way.form, messages, digests);
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (digests[i] != Reference(messages[i])) {
                std::fprintf(stderr, "FuzzBatch: %s differs on message %zu of %zu (%zu bytes)\n", way.name, i, count,
                             messages[i].size());
                Check(false);
            }
        }
    } else {
        std::vector<MD5_CTX> contexts(count);
        for (MD5_CTX& context : contexts) context = MD5Init();
        std::vector<std::span<const std::byte>> firsts, seconds;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t cut = messages[i].empty() ? 0 : (data[1] / 2 + 7 * i) % (messages[i].size() + 1);
            firsts.push_back(messages[i].first(cut));
            seconds.push_back(messages[i].subspan(cut));
        }
        for (const auto* pieces : {&firsts, &seconds}) {
            if (way.engine) {
                MD5UpdateMany(contexts, *pieces);
            } else {
                MD5UpdateManyWith(way.form, contexts, *pieces);
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            MD5_DigestType digest;
            MD5Final(contexts[i], digest);
            if (digest != Reference(messages[i])) {
                std::fprintf(stderr, "FuzzBatch: %s's updates differ on stream %zu of %zu (%zu bytes)\n", way.name, i,
                             count, messages[i].size());
                Check(false);
            }
        }
    }
    for (const Placed& p : placed) ::operator delete(p.base, std::align_val_t{64});
    return 0;
}
