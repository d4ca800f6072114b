// Scratch files for GoogleTest suites: a fresh directory per test, file
// contents written in one go, and bulk bytes to fill them with.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// A fresh, empty directory `dir`, removed with all it holds when the test ends.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sumwise-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
    std::string Path(std::string_view name) const { return dir + "/" + std::string(name); }
    std::string dir;
};

// Writes `contents` to `path`, replacing it; a failure fails the test.
inline void WriteFile(const std::string& path, std::string_view contents) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size())) << path;
    ::close(fd);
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
