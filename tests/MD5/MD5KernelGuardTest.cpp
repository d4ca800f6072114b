// The kernel table's case that needs the system's memory map (POSIX only):
// a block function reads no byte past the caller's last block.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "MD5TestSupport.h"

namespace {

// The blocks end where a page that may not be read begins, so a kernel that
// reads past them (a load of the next block ahead, say) faults; no blocks
// stand right at the page and must not be touched at all.
TEST_P(MD5Kernel, ReadsNothingPastTheLastBlock) {
    const BlockTransform kernel = GetParam().transform;
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    constexpr std::size_t maxCount = 9;
    const std::size_t readable = (maxCount * MD5BlockSize + page - 1) / page * page;
    void* map = mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* const guard = static_cast<std::byte*>(map) + readable;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);

    std::mt19937 rng(21);
    const auto bytes = RandomBytes(rng, maxCount * MD5BlockSize);
    std::memcpy(guard - bytes.size(), bytes.data(), bytes.size());
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, maxCount}) {
        const std::byte* blocks = guard - count * MD5BlockSize;
        EXPECT_EQ(After(kernel, kInitialState, blocks, count), After(&MD5TransformPortable, kInitialState, blocks, count))
            << count << " blocks";
    }
    munmap(map, readable + page);
}

}  // namespace
