// Text output: the bytes that reach standard output, and when they reach it.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>

#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "HeldOutput.h"
#include "StdOut.h"
#include "Stop.h"
#include "TestFiles.h"

namespace {

struct OutputCase {
    const char* name;
    void (*write)();
    std::string expected;
};

const std::vector<OutputCase> OutputCases = {
    {.name = "plain", .write = [] { StopIfFailed(StdOutWrite("abc")); }, .expected = "abc"},
    {.name = "lf inside a string", .write = [] { StopIfFailed(StdOutWrite("a\nb\n")); }, .expected = "a\r\nb\r\n"},
    {.name = "cr alone unchanged", .write = [] { StopIfFailed(StdOutWrite("a\rb\r\n")); }, .expected = "a\rb\r\r\n"},
    {.name = "end of line", .write = [] { StopIfFailed(StdOutWriteLn()); }, .expected = "\r\n"},
    {.name = "lf as a character", .write = [] { StopIfFailed(StdOutWriteChar('\n')); }, .expected = "\r\n"},
    {.name = "nul as a character", .write = [] { StopIfFailed(StdOutWriteChar('\0')); }, .expected = std::string(1, '\0')},
    {.name = "byte 255 as a character", .write = [] { StopIfFailed(StdOutWriteChar('\xFF')); }, .expected = "\xFF"},
    {.name = "string stops at nul",
     .write = [] {
         static const char text[] = {'a', 'b', '\0', 'c', 'd'};
         StopIfFailed(StdOutWrite(text));
     },
     .expected = "ab"},
    {.name = "string without nul is written whole",
     .write = [] {
         static const char text[] = {'x', 'y', 'z'};
         StopIfFailed(StdOutWrite(text));
     },
     .expected = "xyz"},
    {.name = "empty string", .write = [] { StopIfFailed(StdOutWrite("")); }, .expected = ""},
    {.name = "long text across many buffer fills",
     .write = [] {
         std::string text;
         for (int i = 0; i < 700; ++i) text += (i % 7 == 0) ? '\n' : static_cast<char>('a' + i % 26);
         StopIfFailed(StdOutWrite(Chars(text)));
     },
     .expected = [] {
         std::string text;
         for (int i = 0; i < 700; ++i) text += (i % 7 == 0) ? std::string("\r\n") : std::string(1, static_cast<char>('a' + i % 26));
         return text;
     }()},
    {.name = "lf falling on the last place of the buffer",
     .write = [] {
         StopIfFailed(StdOutWrite(Chars(std::string(255, 'q'))));
         StopIfFailed(StdOutWriteLn());
         StopIfFailed(StdOutWrite("r"));
     },
     .expected = std::string(255, 'q') + "\r\nr"},
};

TEST(StdOut, WritesTheSameBytesToAPipeAndToAFile) {
    for (const OutputCase& c : OutputCases) {
        for (Sink sink : {Sink::Pipe, Sink::RegularFile}) {
            const ChildResult r = RunChild(sink, [&] {
                StdOutInit();
                c.write();
            });
            EXPECT_EQ(r.out, c.expected) << c.name << (sink == Sink::Pipe ? " (pipe)" : " (file)");
            EXPECT_EQ(r.exitCode, 0) << c.name;
            EXPECT_EQ(r.err, "") << c.name;
        }
    }
}

// The child checks what has reached the file after each step and exits with
// the number of the first step that went wrong.
TEST(StdOut, RegularFileHoldsUpTo256BytesUntilAnEndOfLine) {
    const ChildResult r = RunChild(Sink::RegularFile, [] {
        StdOutInit();
        auto size = [] {
            struct stat st;
            ::fstat(STDOUT_FILENO, &st);
            return st.st_size;
        };
        StopIfFailed(StdOutWrite(Chars(std::string(255, 'a'))));
        if (size() != 0) ::_exit(11);
        StopIfFailed(StdOutWriteChar('b'));  // fills the buffer: written out
        if (size() != 256) ::_exit(12);
        StopIfFailed(StdOutWrite("cd"));
        if (size() != 256) ::_exit(13);
        StopIfFailed(StdOutWrite("e\nf"));  // a write with an end of line in it
        if (size() != 256 + 6) ::_exit(14);
        StopIfFailed(StdOutWriteChar('g'));
        if (size() != 256 + 6) ::_exit(15);
        StopIfFailed(StdOutFlush());
        if (size() != 256 + 7) ::_exit(16);
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string(255, 'a') + "bcde\r\nfg");
}

TEST(StdOut, PipeReceivesEveryWriteAtOnce) {
    const ChildResult r = RunChild(Sink::Pipe, [] {
        // A pipe of the child's own, so that it can see what has arrived.
        int own[2];
        if (::pipe(own) != 0) ::_exit(10);
        ::dup2(own[1], STDOUT_FILENO);
        StdOutInit();
        auto pending = [&] {
            int n = -1;
            ::ioctl(own[0], FIONREAD, &n);
            return n;
        };
        StopIfFailed(StdOutWrite("MD5 time trial ..."));
        if (pending() != 18) ::_exit(11);
        StopIfFailed(StdOutWriteChar('x'));
        if (pending() != 19) ::_exit(12);
        StopIfFailed(StdOutWriteLn());
        if (pending() != 21) ::_exit(13);
    });
    EXPECT_EQ(r.exitCode, 0);
}

// A non-blocking pipe that fills up is waited on, never a failed write. The
// child writes into a small pipe of its own that a slow grandchild empties
// into the real standard output.
TEST(StdOut, NonBlockingPipeIsWaitedOn) {
    const std::string chunk = std::string(250, 'n') + "\n";
    constexpr int Chunks = 400;  // 100 KB through a 4 KB pipe
    const ChildResult r = RunChild(Sink::Pipe, [&] {
        int small[2];
        if (::pipe(small) != 0) ::_exit(10);
        ::fcntl(small[1], F_SETPIPE_SZ, 4096);
        const pid_t relay = ::fork();
        if (relay == 0) {
            ::close(small[1]);
            char piece[512];
            ssize_t n;
            while ((n = ::read(small[0], piece, sizeof piece)) > 0) {
                if (::write(STDOUT_FILENO, piece, static_cast<std::size_t>(n)) != n) ::_exit(1);
                ::usleep(50);
            }
            ::_exit(0);
        }
        ::close(small[0]);
        ::dup2(small[1], STDOUT_FILENO);
        ::close(small[1]);
        ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
        StdOutInit();
        for (int i = 0; i < Chunks; ++i) StopIfFailed(StdOutWrite(Chars(chunk)));
        ::close(STDOUT_FILENO);
        int status;
        ::waitpid(relay, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 11);
    });
    EXPECT_EQ(r.exitCode, 0) << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
    std::string expected;
    for (int i = 0; i < Chunks; ++i) expected += std::string(250, 'n') + "\r\n";
    EXPECT_TRUE(r.out == expected) << "got " << r.out.size() << " bytes";
}

// A failed write is the caller's to handle: each call reports it with its
// errno and returns at once, and what was not written stays held, for the
// stop to write after its line; the rest of the call's text is dropped. The
// child exits with the number of the first check that went wrong.
TEST(StdOut, FailedWriteIsReportedToTheCaller) {
    const ChildResult pipe = RunChild(Sink::Pipe, [] {
        int dead[2];
        if (::pipe(dead) != 0) ::_exit(10);
        ::close(dead[0]);
        ::dup2(dead[1], STDOUT_FILENO);
        StopInit();  // SIGPIPE ignored: the write fails with EPIPE
        StdOutInit();
        const IoStatus status = StdOutWrite("xy");
        if (!status.failed || status.error != EPIPE) ::_exit(11);
        if (HeldOutputRest().size() != 2) ::_exit(12);
        if (StdOutFlush().error != EPIPE) ::_exit(13);
        ::_exit(0);
    });
    EXPECT_EQ(pipe.exitCode, 0);
    EXPECT_EQ(pipe.out, "");

    // A regular file past the file-size limit: the hold fills, and its
    // write fails (EFBIG) in the middle of a call.
    const ChildResult file = RunChild(Sink::RegularFile, [] {
        StopInit();  // SIGXFSZ ignored
        StdOutInit();
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_FSIZE, &none) != 0) ::_exit(10);
        if (StdOutWrite(Chars(std::string(255, 'a'))).failed) ::_exit(11);
        const IoStatus status = StdOutWrite("bcd");
        if (!status.failed || status.error != EFBIG) ::_exit(12);
        if (HeldOutputRest().size() != HeldOutputCapacity) ::_exit(13);
        if (!StdOutFlush().failed) ::_exit(14);
        ::_exit(0);
    });
    EXPECT_EQ(file.exitCode, 0);
    EXPECT_EQ(file.out, "");
}

}  // namespace
