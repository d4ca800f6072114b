#include <gtest/gtest.h>

#include <array>
#include <string>

#include "MD5.h"
#include "MD5Internal.h"
#include "MD5TestSupport.h"

namespace {

struct Vector {
    const char* message;
    const char* digest;
};

// RFC 1321, appendix A.5.
constexpr Vector kRfcSuite[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

TEST(MD5, RfcSuite) {
    for (const Vector& v : kRfcSuite) EXPECT_EQ(DigestOf(v.message), v.digest) << '"' << v.message << '"';
}

TEST(MD5, InitThenFinalIsTheEmptyDigest) {
    MD5_CTX context = MD5Init();
    MD5_DigestType digest;
    MD5Final(context, digest);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(Hex(digest), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(MD5, AbcDigestWords) {
    MD5_CTX context = MD5Init();
    MD5Update(context, AsBytes("abc"), 3);
    MD5_DigestType digest;
    MD5Final(context, digest);
    EXPECT_EQ(digest, (MD5_DigestType{0x98500190u, 0xB04FD23Cu, 0x7D3F96D6u, 0x727FE128u}));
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
    EXPECT_EQ(Hex(digest), "900150983CD24FB0D6963F7D28E17F72");

    // ...and never more than the span holds.
    context = MD5Init();
    MD5Update(context, AsBytes("abcdefgh").first(3), 200);
    MD5Final(context, digest);
    EXPECT_EQ(Hex(digest), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(MD5, ZeroLengthTouchesNothing) {
    MD5Update(nullptr, AsBytes("abc"), 0);  // must not look at the handle
    MD5Update(nullptr, {}, 5);              // nothing to absorb either
    MD5_CTX context = MD5Init();
    MD5Update(context, AsBytes("abc"), 0);
    MD5_DigestType digest;
    MD5Final(context, digest);
    EXPECT_EQ(Hex(digest), "D41D8CD98F00B204E9800998ECF8427E");
}

// Each kernel on its own, from the initial chaining words.
TEST(MD5Transform, KnownBlocks) {
    for (MD5Kernel kernel : {&MD5TransformPortable, &MD5Transform}) ExpectKnownBlocks(kernel);
}

// A block that drives every step's sums past 2^32 must wrap silently; a
// misaligned source must not matter.
TEST(MD5Transform, KernelsAgreeOnAnyBlocksAnywhere) {
    std::array<std::byte, 64 * 9 + 3> data;
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::byte(i < 64 ? 0xFF : (i * 131 + 7) & 0xFF);
    for (std::size_t offset = 0; offset < 4; ++offset) {
        MD5_DigestType portable = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        MD5_DigestType dispatched = portable;
        MD5TransformPortable(portable, data.data() + offset, 9);
        MD5Transform(dispatched, data.data() + offset, 9);
        EXPECT_EQ(portable, dispatched) << "offset " << offset;
    }
}

}  // namespace
