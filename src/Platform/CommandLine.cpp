/*
 * Splits a command line in two stages: ArgumentText returns a view into the caller's string, still
 * starting with any blank after the program name, and CommandLineWords skips such blanks and
 * copies the words out.
 */
#include "CommandLine.h"

std::string_view ArgumentText(std::string_view commandLine) {
    std::size_t end = 0;
    if (!commandLine.empty() && commandLine[0] == '"') {
        end = commandLine.find('"', 1);
        // For "a b" c the closing quote is found at 4, so end becomes 5 and " c" is left.
        end = end == std::string_view::npos ? commandLine.size() : end + 1;
    } else {
        end = commandLine.find_first_of(" \t");
        if (end == std::string_view::npos) end = commandLine.size();
    }
    return commandLine.substr(end);
}

std::vector<std::string> CommandLineWords(std::string_view text) {
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
    std::vector<std::string> words;
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i == text.size()) return words;
        std::string word;
        bool quoted = false;
        while (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
            // The bound on i + 1 leaves a backslash at the very end to be copied as an ordinary
            // character.
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
                word += '"';
                i += 2;
            } else if (text[i] == '"') {
                quoted = !quoted;
                ++i;
            } else {
                word += text[i++];
            }
        }
        // A bare "" gets here with no characters, but i has moved past it, so the loop still
        // advances.
        if (!word.empty()) words.push_back(std::move(word));
    }
}
