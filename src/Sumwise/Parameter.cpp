#include "Parameter.h"

#include <cstddef>

#include "Args.h"

void GetParameter(std::span<char> result) {
    const std::size_t capacity = result.size();
    if (capacity == 0) return;

    char ch;
    bool more = ArgsRead(ch);
    while (more && (ch == ' ' || ch == '\t')) more = ArgsRead(ch);
    if (!more) {
        result[0] = '\0';
        return;
    }

    std::size_t n = 0;
    while (more) {
        result[n++] = ch;
        if (n == capacity) break;
        more = ArgsRead(ch);
    }
    if (n < capacity) result[n] = '\0';

    // The stream holds no NUL (words are C strings), so n is the text's length.
    while (n > 0 && result[n - 1] == ' ') --n;
    if (n < capacity) result[n] = '\0';
}
