// Whole-command fuzzer: the real sumwise binary on any argument words never
// crashes and writes exactly what the command model gives (for the directory,
// the open-failure line), with status 0, and nothing on standard error. The
// program runs as a child process, since a run-time stop ends the process it
// runs in.
//
// Input layout: bit 0 of byte 0 sends standard output to a regular file
// instead of a pipe; the rest is the words, each ended by a NUL byte. Every
// '/' in a word becomes '_', so that a file name can only name an entry of
// the scratch directory the program runs in, which holds a few files and a
// directory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CommandModel.h"
#include "FuzzWords.h"
#include "RunCommand.h"

namespace {

char scratch[] = "/tmp/sumwise-fuzz-XXXXXX";  // plain storage: still valid in atexit handlers

void RemoveScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

const std::string& ScratchDir() {
    static const std::string dir = [] {
        if (::mkdtemp(scratch) == nullptr) std::abort();
        const std::string d = scratch;
        const std::pair<const char*, std::string> files[] = {
            {"abc", "abc"},         {"empty", ""},
            {"a b", "two words"},   {"x\ty", "tab\r\n"},
            {"l\nf", std::string(3000, '\n')}, {"-", "dash"},
        };
        for (const auto& [name, contents] : files) std::ofstream(d + "/" + name, std::ios::binary) << contents;
        std::filesystem::create_directory(d + "/dir");
        std::atexit(RemoveScratch);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::vector<std::string> words = WordsAfterFirstByte(data, size);
    for (std::string& word : words) {
        for (char& ch : word) {
            if (ch == '/') ch = '_';
        }
    }
    CommandOptions options;
    options.cwd = ScratchDir();
    options.out = (data[0] & 1) != 0 ? Out::File : Out::Pipe;
    // The leak check at exit costs the child about half its run time; the one
    // allocation the program makes is checked under memcheck in CI instead.
    options.env = {"ASAN_OPTIONS=detect_leaks=0"};
    const CommandResult r = RunCommand(SUMWISE_BINARY, words, options);
    const std::string difference =
        CompareRun(ModelCommand(words, LookupIn(ScratchDir())), r.out, r.err, r.exitCode, r.signal);
    if (!difference.empty()) {
        std::fprintf(stderr, "sumwise differs from the model: %s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
