#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sumwise/MD5.h>

#include "MD5TestSupport.h"
#include "Vectors.h"

using namespace sumwise;

namespace {

TEST(MD5, RfcSuite) {
    for (const DigestVector& v : RfcSuite) EXPECT_EQ(DigestOf(v.text), v.digest) << '"' << v.text << '"';
}

TEST(MD5, InitThenFinalIsTheEmptyDigest) {
    MD5_CTX context = MD5Init();
    MD5_DigestType digest;
    MD5Final(context, digest);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(Hex(digest), EmptyDigest);
}

TEST(MD5, AbcDigestWords) {
    MD5_CTX context = MD5Init();
    MD5Update(context, AsBytes("abc"), 3);
    MD5_DigestType digest;
    MD5Final(context, digest);
    EXPECT_EQ(digest, AbcWords);
}

TEST(MD5, MillionAs) {
    const std::string message(1'000'000, 'a');
    EXPECT_EQ(DigestOf(message), "7707D6AE4E027C70EEA2A935C2296F21");
    // The same in 5000 pieces of 200 bytes, most of them starting mid-block.
    EXPECT_EQ(DigestInPieces(AsBytes(message), std::vector<std::size_t>(5000, 200)),
              "7707D6AE4E027C70EEA2A935C2296F21");
}

TEST(MD5, LengthBeyondTheArrayIsCutToIt) {
    // Only the first `length` bytes count...
    MD5_CTX context = MD5Init();
    MD5Update(context, AsBytes("abcdefgh"), 3);
    MD5_DigestType digest;
    MD5Final(context, digest);
    EXPECT_EQ(Hex(digest), AbcDigest);

    // ...and never more than the span holds.
    context = MD5Init();
    MD5Update(context, AsBytes("abcdefgh").first(3), 200);
    MD5Final(context, digest);
    EXPECT_EQ(Hex(digest), AbcDigest);
}

TEST(MD5, ZeroLengthTouchesNothing) {
    MD5Update(nullptr, AsBytes("abc"), 0);  // must not look at the handle
    MD5Update(nullptr, {}, 5);              // nothing to absorb either
    MD5_CTX context = MD5Init();
    MD5Update(context, AsBytes("abc"), 0);
    MD5_DigestType digest;
    MD5Final(context, digest);
    EXPECT_EQ(Hex(digest), EmptyDigest);
}

// A released handle is null: finishing it again, or feeding it, is a
// caller's bug, which ends the program at once rather than touch nothing.
// abort() is SIGABRT on POSIX and exit status 3 with the Windows C runtime.
#if defined(_WIN32)
const auto Aborted = ::testing::ExitedWithCode(3);
#else
const auto Aborted = ::testing::KilledBySignal(SIGABRT);
#endif

TEST(MD5DeathTest, ReleasedHandleAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MD5_CTX context = MD5Init();
    MD5_DigestType digest;
    MD5Final(context, digest);
    EXPECT_EXIT(MD5Final(context, digest), Aborted, "") << "a second MD5Final";
    EXPECT_EXIT(MD5Update(context, AsBytes("abc"), 3), Aborted, "") << "MD5Update after MD5Final";
}

}  // namespace
