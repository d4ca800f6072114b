// Shared by the file layers of every system: a file name as the system takes it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

#include "Text.h"

// Copies the characters of `name` up to its first NUL (all of them when it
// holds none) into `path`, followed by a NUL. False when the name is empty or
// does not fit with its NUL: no system would open either.
inline bool CopyFileName(std::span<const char> name, std::span<char> path) {
    const std::span<const char> text = TextOf(name);
    if (text.empty() || text.size() >= path.size()) return false;
    std::copy(text.begin(), text.end(), path.begin());
    path[text.size()] = '\0';
    return true;
}
