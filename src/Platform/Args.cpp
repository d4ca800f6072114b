#include "Args.h"

#include <cstddef>

namespace {

std::span<const char* const> words;
std::size_t word = 0;      // the word being read
std::size_t position = 0;  // the next character in it

}  // namespace

void ArgsInit(std::span<const char* const> list) {
    words = list;
    word = 0;
    position = 0;
}

bool ArgsRead(char& ch) {
    for (;;) {
        if (word >= words.size()) return false;
        const char* text = words[word];
        if (text == nullptr || (position == 0 && text[0] == '\0')) {
            ++word;  // an empty word: no characters, no space
            continue;
        }
        if (text[position] != '\0') {
            ch = text[position++];
            return true;
        }
        // The space that follows every word.
        ++word;
        position = 0;
        ch = ' ';
        return true;
    }
}
