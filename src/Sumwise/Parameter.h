// Forming the parameter text from the argument stream (Args.h).
#pragma once

#include <span>

// Fills `result` with the parameter text read from the argument stream, which
// must have been readied with ArgsInit: blanks (spaces, tabs) at the front are
// skipped, then up to result.size() characters are copied across word
// boundaries (the rest of the stream is left unread), then trailing spaces
// (not tabs) are dropped. A NUL follows the text only when it is shorter than
// result.size(); an empty text is a NUL at result[0]. Never fails.
//
// Entry point for fuzzing: ArgsInit(words) followed by GetParameter(buffer).
void GetParameter(std::span<char> result);
