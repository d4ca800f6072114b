// Shared by the file layers of every system: a file name as the system takes it.
#pragma once

#include <cstddef>
#include <span>

// Copies the characters of `name` up to its first NUL (all of them when it
// holds none) into `path`, followed by a NUL. False when the name is empty or
// does not fit with its NUL: no system would open either.
inline bool CopyFileName(std::span<const char> name, std::span<char> path) {
    std::size_t size = 0;
    while (size < name.size() && name[size] != '\0') {
        if (size + 1 >= path.size()) return false;
        path[size] = name[size];
        ++size;
    }
    if (size == 0) return false;
    path[size] = '\0';
    return true;
}
