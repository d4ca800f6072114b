/*
 * Splits the process's own command line, ignoring the arguments passed in.
 */
#include "CommandLine.h"

#include <windows.h>

namespace {

// Owns the characters `pointers` refers to, so the next call invalidates an earlier result.
std::vector<std::string> words;
std::vector<const char*> pointers;

}  // namespace

std::span<const char* const> ProgramWords(int, char**) {
    const char* line = ::GetCommandLineA();
    words = CommandLineWords(ArgumentText(line != nullptr ? line : ""));
    pointers.clear();
    for (const std::string& word : words) pointers.push_back(word.c_str());
    return pointers;
}
