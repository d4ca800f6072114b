// The batch table's case that needs the system's memory map (POSIX only):
// no lane reads a byte past the end of its message.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "MD5BatchTestSupport.h"

namespace {

// Every message ends where a page that may not be read begins: lengths 0 to
// 130, and whole blocks (nothing left for the tail), so that a kernel or a
// tail that read past a message's end faults.
TEST_P(MD5Batch, ReadsNothingPastAMessage) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    constexpr std::size_t longest = 640;
    const std::size_t readable = (longest + page - 1) / page * page;
    void* map = mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* const guard = static_cast<std::byte*>(map) + readable;
    ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
    std::mt19937 rng(7);
    const auto bytes = RandomBytes(rng, longest);
    std::memcpy(guard - longest, bytes.data(), longest);

    std::vector<Message> messages;
    for (std::size_t n = 0; n <= 130; ++n) messages.push_back(Message(guard - n, n));
    for (std::size_t blocks = 1; blocks <= 10; ++blocks) messages.push_back(Message(guard - 64 * blocks, 64 * blocks));
    ExpectDigests(messages, "ending at an unreadable page");
    munmap(map, readable + page);
}

}  // namespace
