// Windows command-line fuzzer: for any command line, ArgumentText gives what
// follows the program name and CommandLineWords the words of a plain model of
// the manual's rules (blanks between words skipped, a double quote switches
// quoting and is dropped, \" is one double quote and any other backslash an
// ordinary character, an empty word is dropped, the text ends at a NUL).
// And any word list, quoted as a program would quote it for sumwise.exe,
// divides back into its non-empty words.
//
// Input layout: byte 0 chooses how the word list is quoted (bits 0-1: the
// program name, bits 2-3: the blanks between the words, bit 4: quotes around
// every word or only where needed); the rest is both a whole command line
// and, cut at each NUL byte, the word list.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "CommandLine.h"
#include "FuzzWords.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// The program name: a quoted one through its closing quote (or to the end),
// else up to the first blank.
std::size_t ModelNameLength(std::string_view line) {
    std::size_t n = 0;
    if (!line.empty() && line[0] == '"') {
        n = 1;
        while (n < line.size() && line[n] != '"') ++n;
        return n < line.size() ? n + 1 : n;
    }
    while (n < line.size() && !IsBlank(line[n])) ++n;
    return n;
}

// The text as tokens first (a blank, a quote that switches, or a character of
// a word, \" being the character "), then the words made of them.
std::vector<std::string> ModelWords(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    enum Kind { Blank, Quote, Char };
    struct Token {
        Kind kind;
        char ch;
    };
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
            tokens.push_back({Char, '"'});
            ++i;
        } else if (text[i] == '"') {
            tokens.push_back({Quote, '"'});
        } else {
            tokens.push_back({IsBlank(text[i]) ? Blank : Char, text[i]});
        }
    }
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (const Token& t : tokens) {
        if (t.kind == Blank && !quoted) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else if (t.kind == Quote) {
            quoted = !quoted;
        } else {
            word += t.ch;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// `word` as a program quotes it: in double quotes with each " as \", and the
// closing quote before a run of backslashes at the end, since \" would be a
// quote character; with `always` false, only a word with a blank or a quote,
// or an empty one, is quoted.
std::string Quote(const std::string& word, bool always) {
    if (!always && !word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
    std::size_t end = word.size();
    while (end > 0 && word[end - 1] == '\\') --end;
    std::string quoted = "\"";
    for (std::size_t i = 0; i < end; ++i) quoted += word[i] == '"' ? std::string("\\\"") : std::string(1, word[i]);
    return quoted + "\"" + word.substr(end);
}

void Fail(const char* what, std::string_view line) {
    std::fprintf(stderr, "FuzzCommandLine: %s for a line of %zu bytes\n", what, line.size());
    Check(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);

    // A whole line: the name, then the words of what follows it.
    const std::string_view arguments = ArgumentText(line);
    if (arguments != std::string_view(line).substr(ModelNameLength(line))) Fail("ArgumentText differs", line);
    const std::vector<std::string> words = CommandLineWords(arguments);
    if (words != ModelWords(arguments)) Fail("CommandLineWords differs from the model", line);
    for (const std::string& w : words) {
        if (w.empty() || w.find('\0') != std::string::npos) Fail("an empty word or a NUL in a word", line);
    }
    if (CommandLineWords(line) != ModelWords(line)) Fail("CommandLineWords differs on the whole line", line);

    // A word list, quoted and joined after a program name, comes back.
    static const char* const names[] = {"sumwise.exe", "\"C:\\Program Files\\sumwise\\sumwise.exe\"",
                                        "C:\\tools\\sumwise", "\"\""};
    static const char* const blanks[] = {" ", "\t", "  \t ", " \t"};
    const bool always = (data[0] & 16) != 0;
    std::string built = names[data[0] & 3];
    std::vector<std::string> expected;
    for (const std::string& word : WordsAfterFirstByte(data, size)) {
        built += blanks[(data[0] >> 2) & 3];
        built += Quote(word, always);
        if (!word.empty()) expected.push_back(word);
    }
    if (CommandLineWords(ArgumentText(built)) != expected) Fail("a quoted word list does not come back", built);
    return 0;
}
