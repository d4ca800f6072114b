// The x86-64 block kernel on its own: against the worked blocks, the portable
// kernel and libcrypto, from any source alignment and for any block count.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "MD5Internal.h"
#include "MD5TestSupport.h"

namespace {

#if MD5_KERNEL_AMD64

TEST(MD5KernelAmd64, KnownBlocks) { ExpectKnownBlocks(&MD5TransformAmd64); }

// Random blocks from random chaining words (all ones among them, so that the
// sums wrap), at every offset within a word pair, for counts 0, 1 and many.
TEST(MD5KernelAmd64, AgreesWithThePortableKernel) {
    std::mt19937 rng(4);
    auto word = [&rng] { return static_cast<std::uint32_t>(rng()); };
    const auto data = RandomBytes(rng, 100 * MD5BlockSize + 8);
    for (std::size_t count : {0, 1, 2, 3, 7, 64, 100}) {
        for (std::size_t offset = 0; offset < 8; ++offset) {
            MD5_DigestType portable = {word(), word(), word(), word()};
            if (offset == 0) portable = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
            MD5_DigestType kernel = portable;
            MD5TransformPortable(portable, data.data() + offset, count);
            MD5TransformAmd64(kernel, data.data() + offset, count);
            ASSERT_EQ(kernel, portable) << count << " blocks at offset " << offset;
        }
    }
}

// Every message length 0 to 300, padded here as RFC 1321 says and run through
// the kernel alone from a misaligned copy; the digest bytes must be libcrypto's.
TEST(MD5KernelAmd64, PaddedMessagesMatchLibcrypto) {
    std::mt19937 rng(1321);
    for (std::size_t size = 0; size <= 300; ++size) {
        const auto message = RandomBytes(rng, size);
        const std::size_t blocks = (size + 8) / MD5BlockSize + 1;
        const std::size_t offset = 1 + size % 7;
        std::vector<std::byte> padded(offset + blocks * MD5BlockSize);
        std::byte* block = padded.data() + offset;
        if (size > 0) std::memcpy(block, message.data(), size);
        block[size] = std::byte{0x80};
        const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
        for (std::size_t i = 0; i < 8; ++i) {
            block[blocks * MD5BlockSize - 8 + i] = std::byte(bits >> (8 * i) & 0xFF);
        }

        MD5_DigestType state = kInitialState;
        MD5TransformAmd64(state, block, blocks);
        unsigned char ours[16];
        for (std::size_t i = 0; i < 16; ++i) ours[i] = static_cast<unsigned char>(state[i / 4] >> (8 * (i % 4)));

        unsigned char theirs[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        ASSERT_EQ(EVP_Digest(message.data(), size, theirs, &length, EVP_md5(), nullptr), 1);
        ASSERT_EQ(length, 16u);
        EXPECT_EQ(std::memcmp(ours, theirs, 16), 0) << "length " << size;
    }
}

#else

TEST(MD5KernelAmd64, NotBuiltForThisHost) { GTEST_SKIP() << "the x86-64 kernel is not built here"; }

#endif

}  // namespace
