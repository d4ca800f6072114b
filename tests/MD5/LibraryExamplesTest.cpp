// The examples of docs/library.md and of the public header's opening comment,
// as the build takes them from there (LibraryExamples.cpp), run against the
// RFC 1321 digests and the oracle.
#include <sumwise/MD5.h>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <istream>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include "Oracle.h"
#include "TestFiles.h"
#include "Vectors.h"

using namespace sumwise;

// Defined by the examples: docs/library.md's, then the header's.
std::string Md5Hex(std::string_view text);
std::optional<std::array<std::byte, 16>> Md5OfFile(const std::filesystem::path& path);
std::optional<MD5Hasher> Resume(std::span<const std::byte> checkpoint);
std::string CramMd5Response(std::string_view user, std::string_view secret, std::string_view challenge);
void UseOurHandler();
MD5_DigestType DigestOfString(std::string_view text);
std::optional<MD5_DigestType> DigestOfFile(const std::filesystem::path& path);
std::string DigestText(const MD5_DigestType& digest);
std::array<std::byte, 16> DigestBytes(const MD5_DigestType& digest);
MD5_DigestType DigestOfStreamOrThrow(std::istream& in);
std::string Md5sumOfString(std::string_view text);
std::string HexOfString(std::string_view text);
MD5_DigestType DigestOfStream(std::istream& in);

namespace {

TEST(LibraryExamples, OneCallGivesTheLowerCaseDigits) {
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

// A checkpoint goes on where it was taken; what is no state gives none.
TEST(LibraryExamples, ResumeGoesOnFromACheckpoint) {
    MD5Hasher hasher;
    hasher.Update(std::string_view("ab"));
    std::optional<MD5Hasher> resumed = Resume(hasher.SaveState());
    ASSERT_TRUE(resumed.has_value());
    resumed->Update(std::string_view("c"));
    EXPECT_EQ(DigestText(resumed->Digest()), AbcDigest);
    const std::array<std::byte, 4> garbage{};
    EXPECT_FALSE(Resume(garbage).has_value());
}

// RFC 2195's example.
TEST(LibraryExamples, CramMd5GivesTheRfcResponse) {
    EXPECT_EQ(CramMd5Response("tim", "tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>"),
              "tim b913a602c7eda7a495b4e6e7334d3890");
}

TEST(LibraryExamples, TheHandlerIsSet) {
    const MD5HeapHandler before = MD5SetHeapHandler(nullptr);
    UseOurHandler();
    EXPECT_NE(MD5GetHeapHandler(), nullptr);
    MD5SetHeapHandler(before);
}

TEST(LibraryExamples, StringAndTextFormGiveTheRfcDigests) {
    for (const DigestVector& v : RfcSuite) {
        EXPECT_EQ(DigestText(DigestOfString(v.text)), v.digest) << v.text;
        EXPECT_EQ(HexOfString(v.text), v.digest) << v.text;
        EXPECT_EQ(Md5sumOfString(v.text), MD5DigestHex(DigestOfString(v.text))) << v.text;
    }
}

// Empty, exactly one piece of the header's example, several with a short last one.
TEST(LibraryExamples, StreamReadInPiecesGivesTheDigestOfItsBytes) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{4096}, std::size_t{10003}}) {
        const std::string bytes = Pattern(size);
        std::istringstream in(bytes);
        EXPECT_EQ(DigestText(DigestOfStream(in)), OracleHex(bytes)) << size;
    }
}

TEST(LibraryExamples, BytesAreTheTextFormsPairs) {
    const std::array<std::byte, 16> bytes = DigestBytes(DigestOfString("abc"));
    std::string text;
    for (const std::byte b : bytes) {
        text += "0123456789ABCDEF"[std::to_integer<unsigned>(b) >> 4];
        text += "0123456789ABCDEF"[std::to_integer<unsigned>(b) & 15];
    }
    EXPECT_EQ(text, AbcDigest);
}

// A stream buffer that gives `bytes` and then fails its next read by throwing.
class ThrowingBuffer : public std::streambuf {
public:
    explicit ThrowingBuffer(std::string bytes) : bytes_(std::move(bytes)) {
        setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
    }

protected:
    int_type underflow() override { throw std::runtime_error("the device failed"); }

private:
    std::string bytes_;
};

// The whole stream's digest; then a stream that fails after 10003 bytes,
// whose exception passes through. That the context is then released, wiped,
// MD5HeapTests shows; a leak would fail the sanitizer build.
TEST(LibraryExamples, StreamOrThrowGivesTheDigestOrPassesTheFailureOn) {
    const std::string bytes = Pattern(10003);
    std::istringstream whole(bytes);
    whole.exceptions(std::ios::badbit);
    EXPECT_EQ(DigestText(DigestOfStreamOrThrow(whole)), OracleHex(bytes));

    ThrowingBuffer buffer(bytes);
    std::istream failing(&buffer);
    failing.exceptions(std::ios::badbit);
    EXPECT_THROW(DigestOfStreamOrThrow(failing), std::runtime_error);
}

using LibraryExamplesFile = ScratchDir;

// Empty, exactly one piece (the next read is empty), and several pieces with a
// short last one.
TEST_F(LibraryExamplesFile, FileReadInPiecesGivesTheDigestOfItsBytes) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{65536}, std::size_t{200003}}) {
        const std::string bytes = Pattern(size);
        WriteFile(Path("file"), bytes);
        const std::optional<MD5_DigestType> digest = DigestOfFile(Path("file"));
        ASSERT_TRUE(digest.has_value()) << size;
        EXPECT_EQ(DigestText(*digest), OracleHex(bytes)) << size;
        const std::optional<std::array<std::byte, 16>> byValue = Md5OfFile(Path("file"));
        ASSERT_TRUE(byValue.has_value()) << size;
        EXPECT_EQ(*byValue, DigestBytes(*digest)) << size;
    }
}

// A missing file fails at the open; a directory opens and fails at its first read.
TEST_F(LibraryExamplesFile, NoDigestWhenTheFileCannotBeRead) {
    EXPECT_FALSE(DigestOfFile(Path("missing")).has_value());
    EXPECT_FALSE(DigestOfFile(dir).has_value());
    EXPECT_FALSE(Md5OfFile(Path("missing")).has_value());
    EXPECT_FALSE(Md5OfFile(dir).has_value());
}

}  // namespace
