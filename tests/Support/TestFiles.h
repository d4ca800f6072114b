// Scratch files for GoogleTest suites on every system: a fresh directory per
// test, file contents written in one go, and bulk bytes to fill them with.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

// A fresh, empty directory `dir`, removed with all it holds when the test ends.
// Its path is canonical, as the system gives back an open file's name.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::canonical(std::filesystem::temp_directory_path(), error);
        ASSERT_FALSE(error) << error.message();
        std::random_device random;
        for (int attempt = 0; attempt < 100 && dir.empty(); ++attempt) {
            const std::filesystem::path candidate = base / ("sumwise-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate, error)) dir = candidate.string();
        }
        ASSERT_FALSE(dir.empty()) << "no scratch directory under " << base.string();
    }
    void TearDown() override {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
    std::string Path(std::string_view name) const { return dir + "/" + std::string(name); }
    std::string dir;
};

// Writes `contents` to `path`, replacing it, or adds them at its end; a
// failure fails the test.
inline void WriteFile(const std::string& path, std::string_view contents, bool append = false) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.close();
    ASSERT_TRUE(out.good()) << path;
}

// Bytes 0..size-1 of a fixed, non-repeating-looking pattern.
inline std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t x = 0x12345678;
    for (char& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<char>(x >> 23);
    }
    return bytes;
}

// The characters of `text`, as a span without a terminator.
inline std::span<const char> Chars(const std::string& text) { return {text.data(), text.size()}; }
