// Files past the 32-bit byte count, end to end. Sparse, so they cost no disk;
// a few bytes are written near the start, around 2^32 and at the end, so that
// a lost or repeated stretch changes the digest. The reference digest is the
// oracle's over the same file.
#include <fcntl.h>
#include <unistd.h>

#include "HardeningTest.h"
#include "Oracle.h"

namespace {

class PastFourGiB : public ScratchDir, public ::testing::WithParamInterface<unsigned long long> {};

TEST_P(PastFourGiB, SparseFileDigestsAsTheReference) {
    const unsigned long long size = GetParam();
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
    EXPECT_EQ(r.out, "MD5(" + file + ") = " + OracleHexOfFile(file) + "\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
}

// 2^32 + 100 bytes, past the 32-bit count; 2^32 - 73, the longest message a
// 32-bit count could still finish.
INSTANTIATE_TEST_SUITE_P(Hardening, PastFourGiB, ::testing::Values((1ull << 32) + 100, 4'294'967'223ull));

}  // namespace
