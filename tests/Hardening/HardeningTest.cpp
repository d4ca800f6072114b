/*
 * Helpers that put exact bytes on disk and make repeatable data of a given length.
 */
#include "HardeningTest.h"

#include <fstream>

void WriteFile(const std::string& path, std::string_view contents) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    // A failure here returns from this helper only; the calling test runs on.
    ASSERT_TRUE(file.good()) << path;
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t x = 0x12345678;
    for (char& b : bytes) {
        x = x * 1103515245u + 12345u;
        // Keeps bits 23 to 30, since the low bits of this generator repeat quickly: bit 0 merely
        // alternates.
        b = static_cast<char>(x >> 23);
    }
    return bytes;
}
