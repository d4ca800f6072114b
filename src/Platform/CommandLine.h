// The argument words of the command line. Where the system hands the program
// its command line as one string (Windows), the program divides it itself;
// elsewhere the words are argv as the system delivers it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The argument words of this process, NUL-terminated and alive for the whole
// run, in order, without the program name. POSIX: argv[1] to argv[argc - 1].
// Windows: `argc` and `argv` are ignored (the C runtime divides the line by
// rules of its own); the words are those of GetCommandLineA, divided by
// CommandLineWords.
std::span<const char* const> ProgramWords(int argc, char** argv);

// The argument text of a whole command line: what follows the program name.
// A name that begins with a double quote runs to the next double quote (or
// to the end when none follows); otherwise it runs to the first space or tab.
std::string_view ArgumentText(std::string_view commandLine);

// Divides `text` into words, scanning it from left to right:
//   1. spaces and tabs before a word are skipped;
//   2. a word runs to the next space or tab outside double quotes, or to the
//      end of the text, and that blank is not part of it;
//   3. a double quote switches quoting on or off and is not part of the word;
//      every word starts with quoting off, and an unclosed quote lasts to the
//      end of the text;
//   4. a backslash immediately followed by a double quote stands for one
//      double quote of the word and does not switch quoting; any other
//      backslash is an ordinary character;
//   5. a word that ends up with no characters is dropped.
// Bytes are taken as they are; the text ends at its end (or at a NUL).
std::vector<std::string> CommandLineWords(std::string_view text);
