// The examples of docs/library.md and of the public header's opening comment,
// as the build takes them from there (LibraryExamples.cpp), run against the
// RFC 1321 digests and the oracle.
#include <sumwise/MD5.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "Oracle.h"
#include "TestFiles.h"
#include "Vectors.h"

using namespace sumwise;

// Defined by the examples: docs/library.md's, then the header's.
MD5_DigestType DigestOfString(std::string_view text);
std::optional<MD5_DigestType> DigestOfFile(const std::filesystem::path& path);
std::string DigestText(const MD5_DigestType& digest);
std::string HexOfString(std::string_view text);
MD5_DigestType DigestOfStream(std::istream& in);

namespace {

TEST(LibraryExamples, StringAndTextFormGiveTheRfcDigests) {
    for (const DigestVector& v : RfcSuite) {
        EXPECT_EQ(DigestText(DigestOfString(v.text)), v.digest) << v.text;
        EXPECT_EQ(HexOfString(v.text), v.digest) << v.text;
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
    }
}

// A missing file fails at the open; a directory opens and fails at its first read.
TEST_F(LibraryExamplesFile, NoDigestWhenTheFileCannotBeRead) {
    EXPECT_FALSE(DigestOfFile(Path("missing")).has_value());
    EXPECT_FALSE(DigestOfFile(dir).has_value());
}

}  // namespace
