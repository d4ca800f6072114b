// Files past the 32-bit byte count, end to end. Sparse, so they cost no disk;
// a few bytes are written near the start, around 2^32 and at the end, so that
// a lost or repeated stretch changes the digest. The expected digests are
// md5sum's of the same files, taken once: an oracle run over 4 GiB again on
// every target would double the test's time for nothing.
#include <fcntl.h>
#include <unistd.h>

#include "HardeningTest.h"

namespace {

struct LongFile {
    unsigned long long size;
    const char* digest;
};

void PrintTo(const LongFile& c, std::ostream* os) { *os << c.size; }

class PastFourGiB : public ScratchDir, public ::testing::WithParamInterface<LongFile> {};

TEST_P(PastFourGiB, SparseFileDigestsAsTheReference) {
    const unsigned long long size = GetParam().size;
    const std::string file = Path("sparse");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    // Eight-byte marks, none past the end: one straddles 2^32 where the file reaches past it.
    for (unsigned long long at : {0ull, 1000ull, (1ull << 32) - 100, (1ull << 32) - 4, size - 8}) {
        if (at + 8 > size) continue;
        std::string mark = "mark@" + std::to_string(at);
        mark.resize(8, '#');
        ASSERT_EQ(::pwrite(fd, mark.data(), 8, static_cast<off_t>(at)), 8);
    }
    ::close(fd);
    ASSERT_EQ(std::filesystem::file_size(file), size);

    const CommandResult r = RunCommand(kSumwise, {file});
    EXPECT_EQ(r.out, "MD5(" + file + ") = " + GetParam().digest + "\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
}

// 2^32 + 100 bytes, past the 32-bit count; 2^32 - 73, the longest message a
// 32-bit count could still finish.
INSTANTIATE_TEST_SUITE_P(Hardening, PastFourGiB,
                         ::testing::Values(LongFile{(1ull << 32) + 100, "B100B92542A95AE6D58AF5CF06CB509D"},
                                           LongFile{4'294'967'223ull, "E9D8F5A4F6EBEA157972C671834359AB"}),
                         [](const auto& info) { return std::to_string(info.param.size); });

}  // namespace
