// The division of a one-string command line into words: the program name,
// then the words of the argument text. Pure code, so this table runs on every
// target, also where the system divides the words itself.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "CommandLine.h"
#include "CommandLineCases.h"

namespace {

// `text` in brackets, with tabs and bytes outside printable ASCII in <>.
std::string Show(std::string_view text) {
    std::string shown = "[";
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 32 && byte < 127) {
            shown += ch;
        } else {
            shown += '<';
            shown += ch == '\t' ? std::string("TAB") : std::to_string(byte);
            shown += '>';
        }
    }
    shown += ']';
    return shown;
}

TEST(CommandLine, WordsByTheFiveRules) {
    for (const CommandLineTable::SplitCase& c : CommandLineTable::SplitCases) {
        const std::vector<std::string> expected(c.words.begin(), c.words.end());
        EXPECT_EQ(CommandLineWords(c.text), expected) << Show(c.text);
    }
}

TEST(CommandLine, TextEndsAtNul) {
    using namespace std::string_view_literals;
    EXPECT_EQ(CommandLineWords("a \"b\0c\" d"sv), (std::vector<std::string>{"a", "b"}));
}

TEST(CommandLine, ProgramNameQuotedOrToTheFirstBlank) {
    struct Case {
        std::string_view line;
        std::string_view arguments;
    };
    const Case cases[] = {
        {"\"C:\\dir with space\\sumwise.exe\" -sabc", " -sabc"},
        {"\"C:\\dir with space\\sumwise.exe\"-sabc", "-sabc"},  // the name ends at its quote
        {"\"C:\\a\\sumwise.exe\"\"-s\" x", "\"-s\" x"},
        {"\"unclosed name -sabc", ""},
        {"\"\" -x", " -x"},
        {"sumwise.exe -sabc", " -sabc"},
        {"sumwise.exe\t-sabc", "\t-sabc"},
        {"C:\\a\"b c\"\\sumwise.exe -x", " c\"\\sumwise.exe -x"},  // unquoted: quotes are no part of it
        {"sumwise", ""},
        {"", ""},
        {" -x", " -x"},  // an empty name
    };
    for (const Case& c : cases) EXPECT_EQ(ArgumentText(c.line), c.arguments) << Show(c.line);
}

TEST(CommandLine, WholeLineToWords) {
    EXPECT_EQ(CommandLineWords(ArgumentText("\"C:\\Program Files\\sumwise.exe\" -s \"a  b\" \\\"c")),
              (std::vector<std::string>{"-s", "a  b", "\"c"}));
    EXPECT_EQ(CommandLineWords(ArgumentText("sumwise.exe\t\"\"\t")), std::vector<std::string>{});
}

}  // namespace
