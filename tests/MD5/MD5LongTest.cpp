// A span past the 32-bit byte count absorbed in one call. The span is zero
// pages mapped without backing store, so it costs no memory; a few bytes are
// written near the start, around 2^32 and at the end, so that a lost or
// repeated stretch changes the digest. The expected digest is md5sum's of the
// same bytes, taken once: an oracle run over 4 GiB again on every target,
// under an emulator too, would double the test's time for nothing.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "MD5TestSupport.h"

namespace {

TEST(MD5Long, SpanPastFourGiBInOneCall) {
    if constexpr (sizeof(std::size_t) < 8) {
        GTEST_SKIP() << "a span past 4 GiB needs a 64-bit address space";
    } else {
        // Past 2^32 by a block and a few bytes, so that a length cut to 32 bits
        // would leave 100 bytes, and the last block is a partial one.
        const std::size_t size = (std::size_t{1} << 32) + 100;
        void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(mapped, MAP_FAILED);
        const std::span<std::byte> bytes(static_cast<std::byte*>(mapped), size);
        for (std::size_t at : {std::size_t{0}, std::size_t{1000}, (std::size_t{1} << 32) - 4, size - 8}) {
            const std::string mark = "mark" + std::to_string(at % 10000);
            std::memcpy(bytes.data() + at, mark.data(), std::min<std::size_t>(mark.size(), 8));
        }

        MD5_CTX context = MD5Init();
        MD5Update(context, bytes);
        MD5_DigestType digest;
        MD5Final(context, digest);
        EXPECT_EQ(Hex(digest), "5248542391AE7A976DE300899A493B5F");
        ::munmap(mapped, size);
    }
}

}  // namespace
