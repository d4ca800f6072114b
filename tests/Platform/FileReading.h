// Reading a whole file through the file layer, for the file suites.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>

#include "File.h"

// The next bytes of `file`, at most `limit`; a failed read fails the test.
inline std::span<const std::byte> ReadPiece(File& file, std::size_t limit) {
    const FilePiece piece = FileRead(file, limit);
    EXPECT_FALSE(piece.status.failed) << "a read failed, error " << piece.status.error;
    return piece.bytes;
}

// Reads `file` to its end in pieces of `piece` bytes, checking each count.
inline std::string ReadAll(File& file, std::size_t piece) {
    std::string bytes;
    for (;;) {
        const std::span<const std::byte> got = ReadPiece(file, piece);
        EXPECT_LE(got.size(), piece);
        if (got.empty()) break;
        bytes.append(reinterpret_cast<const char*>(got.data()), got.size());
    }
    EXPECT_EQ(ReadPiece(file, piece).size(), 0u) << "the end stays the end";
    return bytes;
}
