// The argument reader: the argument stream that the parameter text is formed
// from. The stream is the argument words in order, each followed by exactly
// one space; empty words are dropped and add nothing, not even the space.
// Bytes come as they are, with no conversion.
#pragma once

#include <span>

// Readies the reader on `words`, each a NUL-terminated string (a null pointer
// counts as an empty word). May be called again at any time to start a new
// stream: the entry point for drivers and fuzzers that supply their own words.
// The strings must stay alive while the stream is read.
void ArgsInit(std::span<const char* const> words);

// Stores the next character of the stream in `ch` and returns true, or
// returns false at the end of the stream (and from then on).
bool ArgsRead(char& ch);
