// Many messages at once: MD5DigestMany and MD5UpdateMany beside libcrypto's
// single stream, its plain MD5() over the same messages one after another,
// in alternating turns in one process (each side's fastest turn). One line
// a batch shape, tab-separated: the shape's key, sumwise's MB/s, the
// reference's MB/s and the ratio of the two (above 1: sumwise faster); the
// reference is libcrypto's MD5(), except for "1x16MiB-update", where it is
// sumwise's own MD5Init, MD5Update and MD5Final on the same message. Every
// digest is checked against libcrypto's in the first turn.
//
//   Batch [FORM]     FORM: a batch form of the engine's, forced (its name,
//                    as MD5BatchForms() lists it, or "avx2" / "sse2" for the
//                    widest form of that ISA); default: the engine's choice.
//   Batch --forms    the forms this host runs, one a line.
//
// bench/batch.sh runs it pinned, three times, with bench/go/minio.go
// beside it, and tabulates the medians. The shapes, in `kShapes`: 32 x 4 KiB;
// 96 x 64 KiB; 96 x 1 MiB of distinct memory (beyond the last-level cache);
// 16 x 1 MiB streamed through MD5UpdateMany in 64 KiB pieces; 1,024
// messages of lengths log-uniform from 1 B to 64 KiB; 6,144 x 1 KiB;
// 98,304 x 64 B; one message of 16 MiB (also against MD5Update).
#define OPENSSL_SUPPRESS_DEPRECATED  // MD5(): the plain single stream is the yardstick
#include <openssl/md5.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <sumwise/MD5.h>

#include "MD5Internal.h"
#if BENCH_BATCH_FORMS
#include "MD5BatchInternal.h"
#endif

// Qualified where OpenSSL has a name of its own (MD5_CTX).
using namespace sumwise;

namespace {

using Clock = std::chrono::steady_clock;
using Message = std::span<const std::byte>;

// The shared bytes: random, enough for 96 distinct MiB and more.
std::span<const std::byte> Bytes() {
    static const std::vector<std::byte> bytes = [] {
        std::vector<std::byte> v(std::size_t{112} << 20);
        std::uint64_t x = 1321;
        for (std::size_t i = 0; i < v.size(); i += 8) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            std::memcpy(&v[i], &x, 8);
        }
        return v;
    }();
    return bytes;
}

// The log-uniform lengths of 1 B to 64 KiB, from a xorshift64 seeded with 41
// (bench/go/minio.go draws the same).
std::vector<std::size_t> LogUniform(std::size_t count) {
    std::vector<std::size_t> lengths;
    std::uint64_t x = 41;
    for (std::size_t i = 0; i < count; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const double u = static_cast<double>(x >> 11) * 0x1p-53;
        lengths.push_back(static_cast<std::size_t>(std::exp(u * std::log(65536.0))));
    }
    return lengths;
}

// `count` messages of `size` bytes one after another in the shared bytes, or
// the given lengths.
std::vector<Message> Messages(std::size_t count, std::size_t size) {
    std::vector<Message> messages;
    const std::byte* at = Bytes().data();
    for (std::size_t i = 0; i < count; ++i, at += size) messages.emplace_back(at, size);
    return messages;
}
std::vector<Message> Messages(const std::vector<std::size_t>& lengths) {
    std::vector<Message> messages;
    const std::byte* at = Bytes().data();
    for (std::size_t length : lengths) messages.emplace_back(at, length), at += length;
    return messages;
}

struct Shape {
    const char* key;
    std::vector<Message> messages;
    std::size_t piece;  // 0: MD5DigestMany; else MD5UpdateMany in pieces of this size
};

std::vector<Shape> Shapes() {
    std::vector<Shape> shapes;
    shapes.push_back({"32x4KiB", Messages(32, 4096), 0});
    shapes.push_back({"96x64KiB", Messages(96, 65536), 0});
    shapes.push_back({"96x1MiB", Messages(96, 1 << 20), 0});
    shapes.push_back({"16x1MiB-stream", Messages(16, 1 << 20), 65536});
    shapes.push_back({"1024xlog", Messages(LogUniform(1024)), 0});
    shapes.push_back({"6144x1KiB", Messages(6144, 1024), 0});
    shapes.push_back({"98304x64B", Messages(98304, 64), 0});
    shapes.push_back({"1x16MiB", Messages(1, 16 << 20), 0});
    return shapes;
}

#if BENCH_BATCH_FORMS
const MD5BatchForm* gForm = nullptr;  // forced; null: the engine's choice
#endif

void DigestMany(std::span<const Message> messages, std::span<MD5_DigestType> digests) {
#if BENCH_BATCH_FORMS
    if (gForm != nullptr) return MD5DigestManyWith(gForm, messages, digests);
#endif
    MD5DigestMany(messages, digests);
}

void UpdateMany(std::span<const sumwise::MD5_CTX> contexts, std::span<const Message> pieces) {
#if BENCH_BATCH_FORMS
    if (gForm != nullptr) return MD5UpdateManyWith(gForm, contexts, pieces);
#endif
    MD5UpdateMany(contexts, pieces);
}

// One turn of sumwise on the shape.
void Sumwise(const Shape& shape, std::vector<MD5_DigestType>& digests) {
    if (shape.piece == 0) return DigestMany(shape.messages, digests);
    std::vector<sumwise::MD5_CTX> contexts;
    for (std::size_t i = 0; i < shape.messages.size(); ++i) contexts.push_back(MD5Init());
    std::vector<Message> pieces(shape.messages.size());
    for (std::size_t at = 0;; at += shape.piece) {
        bool any = false;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const Message m = shape.messages[i];
            pieces[i] = at < m.size() ? m.subspan(at, std::min(shape.piece, m.size() - at)) : Message{};
            any = any || !pieces[i].empty();
        }
        if (!any) break;
        UpdateMany(contexts, pieces);
    }
    for (std::size_t i = 0; i < contexts.size(); ++i) MD5Final(contexts[i], digests[i]);
}

void Update(const Shape& shape, std::vector<MD5_DigestType>& digests) {
    for (std::size_t i = 0; i < shape.messages.size(); ++i) {
        sumwise::MD5_CTX context = MD5Init();
        MD5Update(context, shape.messages[i]);
        MD5Final(context, digests[i]);
    }
}

void Libcrypto(const Shape& shape, std::vector<std::array<unsigned char, 16>>& digests) {
    for (std::size_t i = 0; i < shape.messages.size(); ++i) {
        const Message m = shape.messages[i];
        MD5(reinterpret_cast<const unsigned char*>(m.data()), m.size(), digests[i].data());
    }
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <class Run>
double Time(Run&& run) {
    const auto start = Clock::now();
    run();
    return Seconds(Clock::now() - start);
}

// Each side's fastest turn, the turns alternating, about 0.3 s a side.
void Measure(const Shape& shape) {
    std::vector<MD5_DigestType> ours(shape.messages.size());
    std::vector<std::array<unsigned char, 16>> theirs(shape.messages.size());
    std::size_t bytes = 0;
    for (const Message m : shape.messages) bytes += m.size();
    const bool againstUpdate = std::strcmp(shape.key, "1x16MiB") == 0;

    double best[3] = {1e9, 1e9, 1e9};  // sumwise, libcrypto, MD5Update
    best[0] = Time([&] { Sumwise(shape, ours); });
    best[1] = Time([&] { Libcrypto(shape, theirs); });
    for (std::size_t i = 0; i < ours.size(); ++i) {
        std::array<std::byte, 16> mine;
        MD5DigestToBytes(ours[i], mine);
        if (std::memcmp(mine.data(), theirs[i].data(), 16) != 0) {
            std::fprintf(stderr, "%s: message %zu: the digest differs from libcrypto's\n", shape.key, i);
            std::exit(1);
        }
    }
    const int turns = std::clamp(static_cast<int>(0.3 / std::max(best[0] + best[1], 1e-6)), 3, 200);
    for (int turn = 0; turn < turns; ++turn) {
        best[0] = std::min(best[0], Time([&] { Sumwise(shape, ours); }));
        best[1] = std::min(best[1], Time([&] { Libcrypto(shape, theirs); }));
        if (againstUpdate) best[2] = std::min(best[2], Time([&] { Update(shape, ours); }));
    }
    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("%s\t%.1f\t%.1f\t%.3f\n", shape.key, mb / best[0], mb / best[1], best[1] / best[0]);
    if (againstUpdate) {
        std::printf("%s-update\t%.1f\t%.1f\t%.3f\n", shape.key, mb / best[0], mb / best[2], best[2] / best[0]);
    }
}

#if BENCH_BATCH_FORMS
bool Runs(const MD5BatchForm* form) {
    const MD5BatchFacts facts = MD5BatchHostFacts();
    const std::string name = form->name;
    if (name.rfind("Avx512", 0) == 0) return MD5BatchAvx512Runs(facts);
    if (name.rfind("Avx2", 0) == 0) return MD5BatchAvx2Runs(facts);
    return MD5BatchBaseRuns(facts);
}

// The form named, or the widest that this host runs of the ISA named
// ("avx2", "sse2"); null where none.
const MD5BatchForm* Named(const std::string& wanted) {
    const MD5BatchFormList list = MD5BatchForms();
    const MD5BatchForm* widest = nullptr;
    for (std::size_t i = 0; i < list.count; ++i) {
        const MD5BatchForm* form = list.forms[i];
        std::string name = form->name, lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == wanted) return form;
        if (lower.rfind(wanted, 0) == 0 && lower.size() > wanted.size() && lower[wanted.size()] == 'x' && Runs(form) &&
            (widest == nullptr || form->lanes > widest->lanes)) {
            widest = form;
        }
    }
    return widest;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--forms") == 0) {
#if BENCH_BATCH_FORMS
        const MD5BatchFormList list = MD5BatchForms();
        for (std::size_t i = 0; i < list.count; ++i) {
            if (Runs(list.forms[i])) std::printf("%s\n", list.forms[i]->name);
        }
#endif
        return 0;
    }
    if (argc == 2) {
#if BENCH_BATCH_FORMS
        gForm = Named(argv[1]);
        if (gForm == nullptr || !Runs(gForm)) {
            std::fprintf(stderr, "no batch form %s that this host runs\n", argv[1]);
            return 2;
        }
#else
        std::fprintf(stderr, "this build has no batch forms to force\n");
        return 2;
#endif
    }
    for (const Shape& shape : Shapes()) Measure(shape);
    return 0;
}
