// Shared by the hardening suites: where the program and the fault shim are,
// and a scratch directory per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "CommandModel.h"
#include "RunCommand.h"

inline const std::string kSumwise = SUMWISE_BINARY;
inline const std::string kFaultShim = SUMWISE_FAULT_SHIM;

// A fresh, empty directory, removed when the test ends.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/sumwise-hard-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string Path(std::string_view name) const { return dir + "/" + std::string(name); }
    std::string dir;
};

// Writes `contents` to `path`, replacing it.
void WriteFile(const std::string& path, std::string_view contents);

// Bytes 0..size-1 of a fixed, non-repeating-looking pattern.
std::string Pattern(std::size_t size);
