/*
 * Views the arguments after argv[0] in place, copying nothing.
 */
#include "CommandLine.h"

#include <cstddef>

std::span<const char* const> ProgramWords(int argc, char** argv) {
    if (argc <= 1 || argv == nullptr) return {};
    return {argv + 1, static_cast<std::size_t>(argc - 1)};
}
