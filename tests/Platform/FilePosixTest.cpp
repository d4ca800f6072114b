// File input on POSIX: refusals at the open, the reader thread (which,
// when, how it sleeps and wakes, none left after a close), pipes, FIFOs and
// devices, a file that changes while read, a failed read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <dirent.h>
#include <set>
#include <fcntl.h>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "File.h"
#include "FileReading.h"
#include "TestFiles.h"

namespace {

using FileInput = ScratchDir;

TEST_F(FileInput, RefusalsAtTheOpen) {
    WriteFile(dir + "/present", "x");
    const std::vector<std::string> refused = {
        "",                            // no name at all
        dir + "/absent",               // no such file
        dir + "/present/below",        // a file is not a directory
        dir,                           // a directory is refused, always
        std::string(5000, 'n'),        // longer than any path
    };
    for (const std::string& name : refused) {
        File file;
        EXPECT_FALSE(FileOpen(file, Chars(name))) << name.substr(0, 80);
        EXPECT_EQ(file.Handle(), -1);
    }
    struct stat st;
    EXPECT_NE(::stat((dir + "/absent").c_str(), &st), 0) << "an open never creates";
}

// The ids of this process's threads now. A sanitizer's runtime may start a
// thread of its own with the first thread the program starts (ThreadSanitizer
// does): one thread is started and joined first, so that it is there already,
// and is waited for until the kernel no longer lists it.
std::set<std::string> Threads() {
    static const bool warmedUp = [] {
        pid_t id = 0;
        std::thread([&id] { id = ::gettid(); }).join();
        const std::string task = "/proc/self/task/" + std::to_string(id);
        for (int i = 0; i < 1000 && ::access(task.c_str(), F_OK) == 0; ++i) ::usleep(1000);
        return true;
    }();
    (void)warmedUp;
    std::set<std::string> ids;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return ids;
    for (const dirent* entry = ::readdir(tasks); entry != nullptr; entry = ::readdir(tasks)) {
        if (entry->d_name[0] != '.') ids.insert(entry->d_name);
    }
    ::closedir(tasks);
    return ids;
}

// The threads in `now` that are not in `before`.
std::set<std::string> Added(const std::set<std::string>& before, const std::set<std::string>& now) {
    std::set<std::string> added;
    for (const std::string& id : now) {
        if (before.count(id) == 0) added.insert(id);
    }
    return added;
}

// The threads once those beyond `expected` have gone: a joined thread may
// stay listed for a moment while the kernel releases it.
std::set<std::string> ThreadsOnceSettled(const std::set<std::string>& expected) {
    std::set<std::string> now = Threads();
    for (int i = 0; i < 1000 && now != expected; ++i) {
        ::usleep(1000);
        now = Threads();
    }
    return now;
}

// A regular file whose first read fills a buffer gets exactly one reader
// thread, the same one all the way, and none is left after the close; a
// file that fits one read starts none.
TEST_F(FileInput, OneReaderThreadOnlyForARegularFileThatFillsABuffer) {
    const std::set<std::string> before = Threads();
    ASSERT_FALSE(before.empty());
    // The large file is more than the ring holds beyond what the loop reads,
    // so the reader cannot have reached its end and left by the check.
    constexpr std::size_t large = 2 * FileBufferCount * FileBufferSize;
    for (const std::size_t size : {std::size_t{3000}, FileBufferSize - 1, large}) {
        WriteFile(dir + "/f", Pattern(size));
        File file;
        ASSERT_TRUE(FileOpen(file, Chars(dir + "/f")));
        ASSERT_FALSE(ReadPiece(file, 1).empty());
        const std::set<std::string> reader = Added(before, Threads());
        EXPECT_EQ(reader.size(), size > FileBufferSize ? 1u : 0u) << size;
        // Well inside the file.
        for (std::size_t read = 1; read < 16 * FileBufferSize;) {
            const std::size_t got = ReadPiece(file, 1024).size();
            if (got == 0) break;
            read += got;
        }
        if (size > FileBufferSize) {
            EXPECT_EQ(Added(before, Threads()), reader) << "the same reader throughout";
        }
        FileClose(file);
        EXPECT_EQ(ThreadsOnceSettled(before), before) << size << " after the close";
    }
}

// A number from thread `id`'s entry `entry` under /proc/self/task: the
// first number of it, or the one after `label`. 0 when it cannot be read.
std::uint64_t TaskNumber(const std::string& id, const char* entry, const char* label = "") {
    const std::string path = "/proc/self/task/" + id + "/" + entry;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[512] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return 0;
    const char* at = std::strstr(text, label);
    return at == nullptr ? 0 : std::strtoull(at + std::strlen(label), nullptr, 10);
}

// Time on a CPU (ns), and bytes read by read(2) (the file's and /proc's).
std::uint64_t CpuTime(const std::string& id) { return TaskNumber(id, "schedstat"); }
std::uint64_t BytesRead(const std::string& id) { return TaskNumber(id, "io", "rchar: "); }

// While the caller holds back, the reader fills the ring and then sleeps
// until the caller gives buffers back: it spends next to no time on a CPU,
// however long the caller takes. Once the caller moves on, slowly, the
// reader is woken and reads the rest ahead of it.
TEST_F(FileInput, ReaderSleepsWhileTheRingIsFullAndReadsOnOnceWoken) {
    const std::set<std::string> before = Threads();
    const std::string caller = std::to_string(::gettid());
    const std::string content = Pattern(2 * FileBufferCount * FileBufferSize + 5);  // twice the ring
    WriteFile(dir + "/f", content);
    File file;
    ASSERT_TRUE(FileOpen(file, Chars(dir + "/f")));
    std::string bytes;
    const auto take = [&](std::size_t limit) {
        const std::span<const std::byte> piece = ReadPiece(file, limit);
        bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return piece.size();
    };
    ASSERT_EQ(take(1), 1u);
    const std::set<std::string> added = Added(before, Threads());
    ASSERT_EQ(added.size(), 1u);
    const std::string reader = *added.begin();
    ::usleep(200'000);  // the ring is full by now
    const std::uint64_t start = CpuTime(reader);
    if (start == 0 || BytesRead(caller) == 0) GTEST_SKIP() << "no CPU time or bytes read per thread here";
    ::usleep(500'000);
    const std::uint64_t spent = CpuTime(reader) - start;
    EXPECT_LT(spent, 50'000'000u) << "the reader spent " << spent / 1'000'000 << " ms on a CPU in 500 ms";

    // The reader's count is read while it lives, after each buffer: once it
    // has met the end its thread is gone, and its count with it. The caller's
    // own count takes in its reads of these counts, some hundred bytes each.
    const std::uint64_t byCaller = BytesRead(caller);
    const std::uint64_t byReader = BytesRead(reader);
    std::uint64_t readerSeen = byReader;
    take(FileBufferSize - 1);
    while (take(FileBufferSize) > 0) {
        readerSeen = std::max(readerSeen, BytesRead(reader));
        ::usleep(5000);  // a slow digest
    }
    const std::uint64_t callerRead = BytesRead(caller) - byCaller;
    EXPECT_TRUE(bytes == content);
    // A loaded machine may leave the woken reader unscheduled for a while, and
    // the caller then reads on itself; a reader never woken reads nothing, and
    // one woken late leaves most of the rest to the caller.
    const std::uint64_t rest = content.size() - FileBufferCount * FileBufferSize;
    EXPECT_GT(readerSeen - byReader, rest / 4) << "the reader was not woken to read on";
    EXPECT_LT(callerRead, rest / 2) << "the caller read " << callerRead << " bytes of the last " << rest;
    FileClose(file);
}

// One ring, one open file: a second open before the close is the caller's
// bug, and ends the program rather than taking the ring from a reader that
// still fills it.
TEST_F(FileInput, OpenWhileAFileIsOpenAborts) {
    WriteFile(dir + "/f", Pattern(4 * FileBufferSize));
    for (const std::size_t read : {std::size_t{0}, std::size_t{1}}) {
        const ChildResult r = RunChild(Sink::Pipe, [&] {
            File file;
            if (!FileOpen(file, Chars(dir + "/f"))) ::_exit(10);
            if (read > 0 && ReadPiece(file, read).empty()) ::_exit(11);  // with a reader thread
            File other;
            (void)FileOpen(other, Chars(dir + "/f"));
            ::_exit(20);
        });
        EXPECT_EQ(r.signal, SIGABRT) << read;
    }
    // A close lets the next open go ahead, and a refused open holds nothing.
    File file;
    EXPECT_FALSE(FileOpen(file, Chars(dir + "/absent")));
    ASSERT_TRUE(FileOpen(file, Chars(dir + "/f")));
    FileClose(file);
    ASSERT_TRUE(FileOpen(file, Chars(dir + "/f")));
    FileClose(file);
}

// A pipe and a FIFO are read by the calling thread, even when one read fills
// a whole buffer, and even while they are read to the end.
TEST_F(FileInput, NoReaderThreadForAPipeOrAFifo) {
    const std::set<std::string> before = Threads();
    const std::string content = Pattern(5 * FileBufferSize);
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const bool named : {false, true}) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::string name = "/proc/self/fd/" + std::to_string(ends[0]);
        if (named) {
            ::close(ends[0]);
            ::close(ends[1]);
            ends[0] = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer's open finish
            ends[1] = ::open(fifo.c_str(), O_WRONLY);
            name = fifo;
        }
        // Room for the whole content, so that the first read can fill a buffer.
        ASSERT_GE(::fcntl(ends[1], F_SETPIPE_SZ, 1 << 20), static_cast<int>(content.size()));
        ASSERT_EQ(::write(ends[1], content.data(), content.size()), static_cast<ssize_t>(content.size()));
        File file;
        ASSERT_TRUE(FileOpen(file, Chars(name)));
        ::close(ends[1]);
        if (named) ::close(ends[0]);
        const std::span<const std::byte> first = ReadPiece(file, FileBufferSize);
        EXPECT_EQ(first.size(), FileBufferSize) << "one read, the whole buffer";
        EXPECT_EQ(Threads(), before) << (named ? "FIFO" : "pipe");
        std::size_t total = first.size();
        for (auto piece = ReadPiece(file, 1024); !piece.empty(); piece = ReadPiece(file, 1024)) total += piece.size();
        EXPECT_EQ(total, content.size());
        EXPECT_EQ(Threads(), before) << (named ? "FIFO" : "pipe");
        FileClose(file);
        if (!named) ::close(ends[0]);
    }
}

TEST_F(FileInput, CharacterDeviceAndFifo) {
    File null;
    ASSERT_TRUE(FileOpen(null, "/dev/null"));
    EXPECT_EQ(ReadAll(null, 1024), "");
    FileClose(null);

    // A FIFO fed in small, uneven writes by another process.
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string content = Pattern(200000);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        std::size_t done = 0, step = 1;
        while (done < content.size()) {
            const std::size_t n = std::min(step, content.size() - done);
            if (::write(fd, content.data() + done, n) != static_cast<ssize_t>(n)) ::_exit(1);
            done += n;
            step = step * 3 % 5000 + 1;
        }
        ::_exit(0);
    }
    File file;
    ASSERT_TRUE(FileOpen(file, Chars(fifo)));
    EXPECT_EQ(ReadAll(file, 1024), content);
    FileClose(file);
    int status;
    ::waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FileInput, FileThatGrowsOrShrinksWhileRead) {
    const std::string path = dir + "/moving";

    // Grows after the first piece: the new bytes follow.
    WriteFile(path, Pattern(1000));
    File file;
    ASSERT_TRUE(FileOpen(file, Chars(path)));
    ASSERT_EQ(ReadPiece(file, 1024).size(), 1000u);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(::write(fd, "tail", 4), 4);
    ::close(fd);
    EXPECT_EQ(ReadAll(file, 1024), "tail");
    FileClose(file);

    // Shrinks after the first piece: what was read is delivered once, in
    // order, and then the end comes.
    const std::string content = Pattern(300000);
    WriteFile(path, content);
    ASSERT_TRUE(FileOpen(file, Chars(path)));
    ASSERT_EQ(ReadPiece(file, 1024).size(), 1024u);
    ASSERT_EQ(::truncate(path.c_str(), 2000), 0);
    const std::string rest = ReadAll(file, 1024);
    FileClose(file);
    ASSERT_GE(rest.size(), 2000u - 1024u);
    EXPECT_EQ(rest.substr(0, 2000 - 1024), content.substr(1024, 2000 - 1024));
    // Past the cut, the bytes were read before the truncation or raced with
    // it, and a read that races with one may see the cut page's tail already
    // zeroed by the kernel: each byte is the file's or zero, in its place.
    for (std::size_t i = 2000 - 1024; i < rest.size(); ++i) {
        const char expected = content[1024 + i];
        if (rest[i] != expected && rest[i] != '\0') {
            ADD_FAILURE() << "byte " << 1024 + i << " out of place";
            break;
        }
    }
}

// A close before the end stops the reader thread, also one that sleeps with
// the ring full, far from the end: no thread is left, and nothing of the
// first file reaches the next one, which is read ahead as well. A reader left
// alive would wake as the next file's buffers are given back and read on
// from a reused descriptor into its ring.
TEST_F(FileInput, CloseBeforeTheEndThenAnotherFile) {
    constexpr std::size_t Ring = FileBufferCount * FileBufferSize;
    const std::set<std::string> before = Threads();
    const std::string first = Pattern(2 * Ring + 3);
    WriteFile(dir + "/first", first);
    File file;
    ASSERT_TRUE(FileOpen(file, Chars(dir + "/first")));
    const std::span<const std::byte> piece = ReadPiece(file, 1024);
    ASSERT_EQ(piece.size(), 1024u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(piece.data()), piece.size()), first.substr(0, 1024));
    ::usleep(100'000);  // the reader fills the ring and sleeps, as a rule
    FileClose(file);
    EXPECT_EQ(ThreadsOnceSettled(before), before) << "a reader outlived the close";

    std::string second = Pattern(Ring + 700000);
    for (char& c : second) c = static_cast<char>(c ^ 0x5A);
    WriteFile(dir + "/second", second);
    ASSERT_TRUE(FileOpen(file, Chars(dir + "/second")));
    EXPECT_TRUE(ReadAll(file, 1000) == second);
    FileClose(file);
}

// A failed read is handed to the caller with its errno, and again at every
// later read, in place of any bytes; the layer itself goes on (no stop).
TEST_F(FileInput, FailedReadIsReportedWithTheError) {
    // Reading a process's own memory from address 0 fails with EIO.
    File file;
    ASSERT_TRUE(FileOpen(file, "/proc/self/mem"));
    for (int i = 0; i < 2; ++i) {
        const FilePiece piece = FileRead(file, 1024);
        EXPECT_TRUE(piece.status.failed) << i;
        EXPECT_EQ(piece.status.error, EIO) << i;
        EXPECT_TRUE(piece.bytes.empty()) << i;
    }
    FileClose(file);
    EXPECT_EQ(file.Handle(), -1);
}

}  // namespace
