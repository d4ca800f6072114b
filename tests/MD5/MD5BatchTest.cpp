// Many messages at once: MD5DigestMany and MD5UpdateMany against the
// single-stream engine.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "MD5TestSupport.h"
#include "Vectors.h"

namespace {

using Message = std::span<const std::byte>;

MD5_DigestType SingleStream(Message message) {
    MD5_CTX context = MD5Init();
    MD5Update(context, message);
    MD5_DigestType digest;
    MD5Final(context, digest);
    return digest;
}

void ExpectDigests(const std::vector<Message>& messages) {
    std::vector<MD5_DigestType> digests(messages.size());
    MD5DigestMany(messages, digests);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        ASSERT_EQ(Hex(digests[i]), Hex(SingleStream(messages[i]))) << "message " << i << " of " << messages.size()
                                                                    << ", " << messages[i].size() << " bytes";
    }
}

TEST(MD5Batch, EveryLengthTo300) {
    std::mt19937 rng(41);
    const auto bytes = RandomBytes(rng, 300);
    std::vector<Message> messages;
    for (std::size_t n = 0; n <= 300; ++n) messages.push_back(Message(bytes).first(n));
    ExpectDigests(messages);
    ExpectDigests({});
    ExpectDigests({messages[3]});
}

TEST(MD5Batch, RfcSuite) {
    std::vector<Message> messages;
    for (int round = 0; round < 9; ++round) {
        for (const DigestVector& v : RfcSuite) messages.push_back(AsBytes(v.text));
    }
    std::vector<MD5_DigestType> digests(messages.size());
    MD5DigestMany(messages, digests);
    for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(Hex(digests[i]), RfcSuite[i % std::size(RfcSuite)].digest);
}

TEST(MD5Batch, SizeMismatchWritesNothing) {
    const std::vector<Message> messages(3, AsBytes("abc"));
    std::vector<MD5_DigestType> digests(2, MD5_DigestType{1, 2, 3, 4});
    EXPECT_THROW(MD5DigestMany(messages, digests), std::invalid_argument);
    for (const auto& d : digests) EXPECT_EQ(d, (MD5_DigestType{1, 2, 3, 4}));
}

TEST(MD5Batch, UpdateManyErrorsAbsorbNothing) {
    MD5_CTX a = MD5Init(), b = MD5Init();
    MD5Update(a, AsBytes("ab"));
    const std::vector<Message> two(2, AsBytes("c")), one(1, AsBytes("c"));
    EXPECT_THROW(MD5UpdateMany(std::vector<MD5_CTX>{a, b}, one), std::invalid_argument);
    EXPECT_THROW(MD5UpdateMany(std::vector<MD5_CTX>{a, nullptr}, two), std::invalid_argument);
    EXPECT_THROW(MD5UpdateMany(std::vector<MD5_CTX>{b, a, b}, std::vector<Message>(3, AsBytes("c"))),
                 std::invalid_argument);
    MD5UpdateMany(std::vector<MD5_CTX>{a}, std::vector<Message>{AsBytes("c")});
    MD5_DigestType digest;
    MD5Final(a, digest);
    EXPECT_EQ(Hex(digest), AbcDigest);
    MD5Final(b, digest);
    EXPECT_EQ(Hex(digest), EmptyDigest);
}

}  // namespace
