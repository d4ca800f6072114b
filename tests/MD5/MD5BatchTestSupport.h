// The batch table's rows and what its cases share (MD5BatchTest.cpp,
// MD5BatchGuardTest.cpp): each row a way to run a batch, each case checked
// against the single-stream engine.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MD5BatchInternal.h"
#include "MD5TestSupport.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

using Message = std::span<const std::byte>;

// One way to run a batch: through a form (null: the single stream), or
// through the engine's own MD5DigestMany and MD5UpdateMany.
struct BatchRow {
    std::string name;
    const MD5BatchForm* form;
    bool engine;
    const char* missing;  // why this host cannot run it; null where it can
};

inline void PrintTo(const BatchRow& row, std::ostream* os) { *os << row.name; }

#if defined(__x86_64__) || defined(__i386__)
// XCR0 holds all of `bits`, by the test's own CPUID and XGETBV.
inline bool HostSaves(std::uint32_t bits) {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & (1u << 27)) == 0) return false;  // OSXSAVE
    std::uint32_t low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & bits) == bits;
}
#endif

// Why the host cannot run a form's ISA (by its name), or null: the
// compiler's look at the CPU and the test's own at the OS, apart from the
// engine's gates, so that a gate that refused a capable host does not skip
// its rows (and its own test fails).
inline const char* BatchMissing(const std::string& name) {
#if defined(__x86_64__) || defined(__i386__)
    if (name.rfind("Sse2", 0) == 0 && !__builtin_cpu_supports("sse2")) return "needs SSE2";
    if (name.rfind("Avx2", 0) == 0 && !(__builtin_cpu_supports("avx2") && HostSaves(0x06))) {
        return "needs AVX2 with its state saved by the OS, which this host does not offer";
    }
    if (name.rfind("Avx512", 0) == 0 &&
        !(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2") && HostSaves(0xE6))) {
        return "needs AVX-512F with its state saved by the OS, which this host does not offer";
    }
#endif
    static_cast<void>(name);
    return nullptr;
}

inline std::vector<BatchRow> BatchRows() {
    std::vector<BatchRow> rows = {{"Single", nullptr, false, nullptr}};
    const MD5BatchFormList forms = MD5BatchForms();
    for (std::size_t i = 0; i < forms.count; ++i) {
        rows.push_back({forms.forms[i]->name, forms.forms[i], false, BatchMissing(forms.forms[i]->name)});
    }
    rows.push_back({"Engine", nullptr, true, nullptr});
    return rows;
}

inline MD5_DigestType SingleStream(Message message) {
    MD5_CTX context = MD5Init();
    MD5Update(context, message);
    MD5_DigestType digest;
    MD5Final(context, digest);
    return digest;
}

class MD5Batch : public ::testing::TestWithParam<BatchRow> {
protected:
    void SetUp() override {
        if (GetParam().missing != nullptr) GTEST_SKIP() << "skipped: " << GetParam().name << " " << GetParam().missing;
    }

    static void DigestMany(std::span<const Message> messages, std::span<MD5_DigestType> digests) {
        if (GetParam().engine) {
            MD5DigestMany(messages, digests);
        } else {
            MD5DigestManyWith(GetParam().form, messages, digests);
        }
    }

    static void UpdateMany(std::span<const MD5_CTX> contexts, std::span<const Message> pieces) {
        if (GetParam().engine) {
            MD5UpdateMany(contexts, pieces);
        } else {
            MD5UpdateManyWith(GetParam().form, contexts, pieces);
        }
    }

    // The batch gives every message the single stream's digest.
    static void ExpectDigests(const std::vector<Message>& messages, const std::string& what) {
        std::vector<MD5_DigestType> digests(messages.size());
        DigestMany(messages, digests);
        for (std::size_t i = 0; i < messages.size(); ++i) {
            ASSERT_EQ(Hex(digests[i]), Hex(SingleStream(messages[i])))
                << what << ": message " << i << " of " << messages.size() << ", " << messages[i].size() << " bytes";
        }
    }
};
