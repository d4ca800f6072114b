// File input on every system: every byte delivered once and in order, in
// pieces no larger than asked for, 0 only at the end; the name; the clearing
// at the close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "File.h"
#include "FileReading.h"
#include "TestFiles.h"

namespace {

// The rest of the ring as the layer releases it: how many times, and how many
// of its bytes were not zero then. It is taken zeroed here, so that the bytes
// counted are those the file left, not those of the heap's earlier use.
constexpr std::size_t RingSize = (FileBufferCount - 1) * FileBufferSize;
std::size_t ringsReleased = 0;
std::size_t ringBytesLeft = 0;
bool ringRefused = false;      // the ring is not to be had
std::size_t ringsRefused = 0;  // how many times it was asked for then

}  // namespace

// Both on the single-object forms, which the array forms call by default.
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    if (ringRefused && size == RingSize) {
        ++ringsRefused;
        return nullptr;
    }
    void* p = ::operator new(size, alignment, std::nothrow);
    if (p != nullptr && size == RingSize) std::memset(p, 0, size);
    return p;
}

void operator delete[](void* p, std::size_t size, std::align_val_t alignment) noexcept {
    if (size == RingSize) {
        ++ringsReleased;
        const auto* bytes = static_cast<const std::byte*>(p);
        ringBytesLeft += static_cast<std::size_t>(
            std::count_if(bytes, bytes + size, [](std::byte b) { return b != std::byte{0}; }));
    }
    ::operator delete(p, alignment);
}

namespace {

using FileInput = ScratchDir;

// The sizes from one buffer on cross the hand-over to the reader thread, and
// those around the ring's size its wrap.
TEST_F(FileInput, DeliversEveryByteOnceForAnySize) {
    constexpr std::size_t B = FileBufferSize, Ring = FileBufferCount * FileBufferSize;
    const std::vector<std::size_t> sizes = {0,     1,     1023,      1024,   1025,     B - 1, B,       B + 1,
                                            2 * B, 2 * B + 7, 600001, Ring - 1, Ring,  Ring + 1, 2 * Ring + 3};
    const std::vector<std::size_t> pieces = {7, 1024, 200000};  // across buffer ends, and ending at them
    for (std::size_t size : sizes) {
        const std::string content = Pattern(size);
        WriteFile(dir + "/f", content);
        for (std::size_t piece : pieces) {
            File file;
            ASSERT_TRUE(FileOpen(file, Chars(dir + "/f"))) << size;
            EXPECT_EQ(ReadAll(file, piece), content) << size << " in pieces of " << piece;
            FileClose(file);
            EXPECT_EQ(file.Handle(), -1);
        }
    }
}

TEST_F(FileInput, NameIsTheTextUpToItsFirstNul) {
    WriteFile(dir + "/ab", "x");
    const std::string full = dir + "/ab";
    File file;
    // Without a NUL every character counts.
    ASSERT_TRUE(FileOpen(file, std::span<const char>(full.data(), full.size())));
    FileClose(file);
    const std::string withTail = full + std::string(1, '\0') + "junk";
    ASSERT_TRUE(FileOpen(file, std::span<const char>(withTail.data(), withTail.size())));
    FileClose(file);
    // A cut name is another name.
    EXPECT_FALSE(FileOpen(file, std::span<const char>(full.data(), full.size() - 1)));
    EXPECT_EQ(file.Handle(), -1);
}

// Once the end has been delivered it stays the end, even when the file grows
// afterwards: read alone (small) and read ahead by a thread (large).
TEST_F(FileInput, TheEndStaysTheEndWhenTheFileGrows) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, 3 * FileBufferSize + 5}) {
        const std::string path = dir + "/grows";
        WriteFile(path, Pattern(size));
        File file;
        ASSERT_TRUE(FileOpen(file, Chars(path)));
        std::size_t total = 0;
        for (auto piece = ReadPiece(file, 1024); !piece.empty(); piece = ReadPiece(file, 1024)) total += piece.size();
        ASSERT_EQ(total, size);
        WriteFile(path, "more", true);
        EXPECT_TRUE(ReadPiece(file, 1024).empty()) << size;
        EXPECT_TRUE(ReadPiece(file, FileBufferSize).empty()) << size;
        FileClose(file);
    }
}

TEST_F(FileInput, OpenNeitherTruncatesNorWrites) {
    WriteFile(dir + "/keep", "contents");
    File file;
    ASSERT_TRUE(FileOpen(file, Chars(dir + "/keep")));
    EXPECT_EQ(ReadAll(file, 1024), "contents");
    FileClose(file);
    File again;
    ASSERT_TRUE(FileOpen(again, Chars(dir + "/keep")));
    EXPECT_EQ(ReadAll(again, 1024), "contents");
    FileClose(again);
}

// With no memory for the rest of the ring, a large file is read by the
// caller in buffer 0 alone: every byte once, the ring asked for once per
// file, and nothing to release at the close.
TEST_F(FileInput, WithoutTheRingTheCallerReadsEveryByte) {
    constexpr std::size_t B = FileBufferSize, Ring = FileBufferCount * FileBufferSize;
    for (const std::size_t size : {B + 1, 3 * B + 7, Ring + 1}) {
        const std::string content = Pattern(size);
        WriteFile(dir + "/f", content);
        for (const std::size_t piece : {std::size_t{1024}, std::size_t{200000}}) {
            const std::size_t released = ringsReleased, refused = ringsRefused;
            ringRefused = true;
            File file;
            ASSERT_TRUE(FileOpen(file, Chars(dir + "/f"))) << size;
            EXPECT_EQ(ReadAll(file, piece), content) << size << " in pieces of " << piece;
            FileClose(file);
            ringRefused = false;
            EXPECT_EQ(ringsRefused, refused + 1) << size << " in pieces of " << piece;
            EXPECT_EQ(ringsReleased, released) << size << " in pieces of " << piece;
        }
    }
}

TEST_F(FileInput, CloseClearsEveryBuffer) {
    WriteFile(dir + "/f", Pattern(1 << 20));
    File file;
    ASSERT_TRUE(FileOpen(file, Chars(dir + "/f")));
    std::vector<std::span<const std::byte>> first;  // views into buffer 0, which outlives the close
    const std::size_t released = ringsReleased;
    // The file's first FileBufferSize bytes are buffer 0's (the ring's
    // buffers may lie anywhere, below it too).
    std::size_t offset = 0;
    for (auto piece = ReadPiece(file, 4096); !piece.empty(); piece = ReadPiece(file, 4096)) {
        if (offset < FileBufferSize) first.push_back(piece);
        offset += piece.size();
    }
    const std::size_t leftBefore = ringBytesLeft;
    FileClose(file);
    std::size_t nonZero = 0;
    for (const auto view : first) {
        for (const std::byte b : view) nonZero += b != std::byte{0};
    }
    EXPECT_EQ(nonZero, 0u);
    EXPECT_EQ(ringsReleased, released + 1) << "the rest of the ring is released at the close";
    EXPECT_EQ(ringBytesLeft, leftBefore) << "and cleared before";
}

}  // namespace
