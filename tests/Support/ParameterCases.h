// The one table of parameter texts: argument words and the text GetParameter
// forms from them in the 80-character buffer (blanks at the front skipped,
// each word followed by one space, empty words dropped, cut at 80, spaces at
// the end dropped). The driver's suite runs it on GetParameter, the command
// suite end to end on the built program.
#pragma once

#include <string>
#include <vector>

namespace ParameterTable {

struct ParameterCase {
    std::vector<std::string> words;
    std::string text;  // the parameter text; NUL-terminated when shorter than the buffer
};

inline const std::vector<ParameterCase> ParameterCases = [] {
    const std::string w79(79, 'w');
    const std::string w80(80, 'v');
    const std::string s78 = std::string(78, 'k');
    return std::vector<ParameterCase>{
        {{}, ""},
        {{" ", "\t", "  \t "}, ""},
        {{""}, ""},
        {{"-sabc"}, "-sabc"},
        {{"-s", "abc"}, "-s abc"},
        {{"a", "", "b"}, "a b"},
        {{"  -t"}, "-t"},
        {{"\t\t -x", "y"}, "-x y"},
        {{"ab  "}, "ab"},
        {{"ab  ", "c"}, "ab   c"},
        {{"ab\t"}, "ab\t"},
        {{"ab", " \t"}, "ab  \t"},
        {{"ab", "  "}, "ab"},
        {{"\xFF\n\x01"}, "\xFF\n\x01"},
        {{w79}, w79},
        {{w80}, w80},
        {{w80 + "xyz"}, w80},
        {{w79, "lost"}, w79},  // the cut falls on the joining space
        {{std::string(40, 'a'), std::string(50, 'b')}, std::string(40, 'a') + " " + std::string(39, 'b')},
        {{std::string(78, 'a'), " ", "q"}, std::string(78, 'a')},
        {{std::string(78, 'a'), " x"}, std::string(78, 'a')},  // cut after two spaces, which go
        // What -s digests: the text after its two characters.
        {{"-s"}, "-s"},
        {{"-sa", "b"}, "-sa b"},                // unquoted blanks: separate words
        {{"-sa   b"}, "-sa   b"},               // quoted blanks: one word
        {{"-sa", "", "b"}, "-sa b"},            // an empty word vanishes
        {{"", "", "-sa"}, "-sa"},
        {{"-s\"hi\""}, "-s\"hi\""},             // quotes kept as they are
        {{"-sab  "}, "-sab"},                   // trailing spaces dropped
        {{"-sab  ", "c"}, "-sab   c"},          // unless another word follows
        {{"-sab\t"}, "-sab\t"},                 // a trailing tab stays
        {{"-sab", "   "}, "-sab"},              // a last word of blanks is dropped
        {{"  -sx"}, "-sx"},                     // blanks at the front go
        {{"-s a"}, "-s a"},                     // a space after -s is digested
        {{"-sline\none"}, "-sline\none"},       // LF digested as LF, shown as CR LF
        {{"-s\x01\x7F\x80\xFF"}, "-s\x01\x7F\x80\xFF"},  // bytes unchanged
        {{"-s" + std::string(77, 'k')}, "-s" + std::string(77, 'k')},
        {{"-s" + s78}, "-s" + s78},             // 80 characters: the whole buffer
        {{"-s" + s78 + "tail"}, "-s" + s78},    // cut at 80
        {{"-s" + std::string(40, 'a'), std::string(50, 'b')},
         "-s" + std::string(40, 'a') + " " + std::string(37, 'b')},
        {{"-s" + std::string(77, 'a'), "lost"}, "-s" + std::string(77, 'a')},  // the cut falls on the space
        {{"-s" + std::string(76, 'a'), "x", "y"}, "-s" + std::string(76, 'a') + " x"},
    };
}();

}  // namespace ParameterTable
