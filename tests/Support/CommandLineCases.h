// The one table of command lines for every target: argument texts as
// the system hands them over in one string, the words they divide into, and
// what sumwise writes for them in a directory holding CommandLineFiles.
// Digests were produced with an independent MD5 (Python's hashlib); the host
// suite checks every expected output against the libcrypto model as well.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Vectors.h"

namespace CommandLineTable {

using namespace std::string_view_literals;

// The rows' report lines that carry digests of RFC 1321's suite.
inline const std::string AbcReport = StringReport("abc", AbcDigest);
// RunCases holds string_views into these strings, so they must stay defined above it: that order
// guarantees they are constructed first, and their storage must not change afterwards.
inline const std::string EmptyStringReport = StringReport("", EmptyDigest);
// Expected for -s"a  ", whose trailing spaces are dropped before the digest.
inline const std::string AReport = StringReport("a", ADigest);
// The file abc holds the bytes "abc", so it shares its digest with AbcReport; the two lines differ
// in that a string is shown in quotes and a file name is not.
inline const std::string AbcFileReport = FileReport("abc", AbcDigest);
inline const std::string EmptyFileReport = FileReport("empty", EmptyDigest);

// Covers the division into words alone; joining them into one parameter and cutting it to length
// belong to RunCases.
struct SplitCase {
    std::string_view text;
    // Empty words do not appear here: -sa "" b yields two words, and "" alone yields none.
    std::vector<std::string_view> words;
};

// Spaces and tabs outside quotes separate words; a newline does not. Quotes may open and close
// inside a word, so ab"c d"e is one word, abc de, and an unclosed quote runs to the end. A
// backslash matters only directly before a quote, where the pair stands for a literal quote.
// Backslashes are not paired up: in a\\"b c" the first stays, the second makes the quote literal,
// and the space then splits the text into a\"b and c.
inline const std::vector<SplitCase> SplitCases = {
    {""sv, {}},
    {"   \t  "sv, {}},
    {"abc"sv, {"abc"sv}},
    {"a b"sv, {"a"sv, "b"sv}},
    {"a   \t b"sv, {"a"sv, "b"sv}},
    {"\ta\t"sv, {"a"sv}},
    {"\"a b\""sv, {"a b"sv}},
    {"ab\"c d\"e"sv, {"abc de"sv}},
    {"\"\""sv, {}},
    {"-sa \"\" b"sv, {"-sa"sv, "b"sv}},
    {"\"unclosed text"sv, {"unclosed text"sv}},
    {"a \"b  c"sv, {"a"sv, "b  c"sv}},
    {"\"a\"\"b\""sv, {"ab"sv}},
    {"\\\"hi\\\""sv, {"\"hi\""sv}},
    {"\"a\\\"b c\""sv, {"a\"b c"sv}},
    {"a\\b"sv, {"a\\b"sv}},
    {"a\\\\b"sv, {"a\\\\b"sv}},
    {"a\\\\\"b c\""sv, {"a\\\"b"sv, "c"sv}},
    {"abc\\"sv, {"abc\\"sv}},
    {"\\\\"sv, {"\\\\"sv}},
    {"\\\""sv, {"\""sv}},
    {"\"\\\""sv, {"\""sv}},
    {"\"\"\"\""sv, {}},
    {"\"\" \"\"  x"sv, {"x"sv}},
    {"\" \""sv, {" "sv}},
    {"\"\t\""sv, {"\t"sv}},
    {"a\"  \""sv, {"a  "sv}},
    {"\"a\"b\"c d\""sv, {"abc d"sv}},
    {"x \"\" y"sv, {"x"sv, "y"sv}},
    {"\\\\\\\\\"a b\""sv, {"\\\\\\\"a"sv, "b"sv}},
    {"a\"\tb\""sv, {"a\tb"sv}},
    {"\351 \303\251\177"sv, {"\351"sv, "\303\251\177"sv}},
    {"ab\""sv, {"ab"sv}},
    {"\"ab\" cd"sv, {"ab"sv, "cd"sv}},
    {"a\\\"\" b\""sv, {"a\" b"sv}},
    {"\"a\nb\"\n"sv, {"a\nb\n"sv}},
    {"\\ \"\\\\\" \\\"\\\""sv, {"\\"sv, "\\\" \"\""sv}},
};

// A file of the working directory (or, with `directory`, a directory).
struct FileEntry {
    std::string_view name;
    // Written byte for byte. The sv suffix keeps the length, so crlf.bin has all its 10 bytes; as
    // a plain C string it would end at the NUL, after 5.
    std::string_view contents;
    // The default lets file rows give two members; for a directory the command suite ignores
    // `contents`.
    bool directory = false;
};

// Rows that expect "can't be opened" rely on names absent from this list, such as missing.txt, so
// adding an entry can change their result.
inline const std::vector<FileEntry> CommandLineFiles = {
    {"abc"sv, "abc"sv},
    {"my file.txt"sv, "my file contents\n"sv},
    {"crlf.bin"sv, "a\r\nb\n\000\032 c\r"sv},
    {"empty"sv, ""sv},
    {"\303\251\344\270\255.txt"sv, "\344\270\255\r\n"sv},
    {"folder"sv, ""sv, true},
};

// Every run ends with status 0. Texts outside ASCII are valid UTF-8, so that on
// Windows they pass the UTF-8 code page of both ends unchanged.
struct RunCase {
    // Arguments only, without the program's name.
    std::string_view text;
    // The whole of standard output, line ends included. It is a view with a length because the row
    // for a lone - expects a NUL in the middle.
    std::string_view out;
};

// The words are joined with single spaces, the result is cut to 80 characters, and trailing spaces
// are then removed. So -s"a  " b becomes -sa   b, with the two quoted spaces and the joining one,
// and shows "a   b". A trailing tab stays. The option counts towards the 80, which leaves 78 for
// the text: the two rows of y differ by one letter yet expect the same line. In the row ending in
// lost, neither that word nor the space before it remains.
inline const std::vector<RunCase> RunCases = {
    {"-sabc"sv, AbcReport},
    {"-s abc"sv,
     "MD5(\" abc\") = 12CFAF7FD98F33BE8038B3D56C18F061\r\n"sv},
    {"-s"sv, EmptyStringReport},
    {"-sa   b"sv,
     "MD5(\"a b\") = 0CC9CD4DD26C5137B675A0D819CB9AB0\r\n"sv},
    {"\"-sa   b\""sv,
     "MD5(\"a   b\") = 74E05AB0D0C58A32782E5BB4249B653D\r\n"sv},
    {"-sa \"\" b"sv,
     "MD5(\"a b\") = 0CC9CD4DD26C5137B675A0D819CB9AB0\r\n"sv},
    {"-S"sv,
     "Unknown option S\r\n"sv},
    {"-"sv,
     "Unknown option \000\r\n"sv},
    {"- x"sv,
     "Unknown option  \r\n"sv},
    {"-s\\\"hi\\\""sv,
     "MD5(\"\"hi\"\") = BB2D1CFCF588274B0CC446B1ED4C44FD\r\n"sv},
    {"-x anything else"sv, SuiteReport},
    {"-xyz"sv, SuiteReport},
    {"my file.txt"sv,
     "MD5(my file.txt) = ACFD874FA39B87ADA268D63052AE2418\r\n"sv},
    {"my   \t file.txt"sv,
     "MD5(my file.txt) = ACFD874FA39B87ADA268D63052AE2418\r\n"sv},
    {"\"my file.txt\""sv,
     "MD5(my file.txt) = ACFD874FA39B87ADA268D63052AE2418\r\n"sv},
    {"\"my \"file.txt"sv,
     "MD5(my file.txt) = ACFD874FA39B87ADA268D63052AE2418\r\n"sv},
    {"-s\"a  \""sv, AReport},
    {"-s\"a  \" b"sv,
     "MD5(\"a   b\") = 74E05AB0D0C58A32782E5BB4249B653D\r\n"sv},
    {"-s\"a\t\""sv,
     "MD5(\"a\t\") = 2828991B1B60E7D1B12940D5C8AAB5D2\r\n"sv},
    {""sv,
     ""sv},
    {"   \t "sv,
     ""sv},
    {"\"\""sv,
     ""sv},
    {"\"\" \"\" \"\""sv,
     ""sv},
    {"missing.txt"sv,
     "missing.txt can't be opened\r\n"sv},
    {"folder"sv,
     "folder can't be opened\r\n"sv},
    {"-syyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"sv,
     "MD5(\"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\") = 97D0659DDFDF3F9493A2FD9AFE133CA9\r\n"sv},
    {"-syyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"sv,
     "MD5(\"yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\") = 97D0659DDFDF3F9493A2FD9AFE133CA9\r\n"sv},
    {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"sv,
     "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz can't be opened\r\n"sv},
    {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"sv,
     "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz can't be opened\r\n"sv},
    {"-swwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww tailtail"sv,
     "MD5(\"wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww tailtai\") = 9356D2CE21EA146E38BAE19CA413EDEC\r\n"sv},
    {"-swwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww lost"sv,
     "MD5(\"wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww\") = 74B5E0C40A27906A548D863E1312A46C\r\n"sv},
    {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"sv,
     "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz can't be opened\r\n"sv},
    {"-s\"a\nb\""sv,
     "MD5(\"a\r\nb\") = 8CDEB44417F3C26826595D5820CF5700\r\n"sv},
    {"-s\"x\r\ny\r\""sv,
     "MD5(\"x\r\r\ny\r\") = CA12D5C89F6717AA2542BFE72721ABDF\r\n"sv},
    {"crlf.bin"sv,
     "MD5(crlf.bin) = 88AB5E5C40AF6328B229CE0588F3689D\r\n"sv},
    {"empty"sv, EmptyFileReport},
    {"-s\\\\\"a b\""sv,
     "MD5(\"\\\"a b\") = BFF360BDE2E210C862EF31CC6B66B913\r\n"sv},
    {"-sa\\b"sv,
     "MD5(\"a\\b\") = 2B28F46E64B4E84814AA8DC22AB1C36D\r\n"sv},
    {"\"-s a \\\"q\\\" b\""sv,
     "MD5(\" a \"q\" b\") = EDA0F2B085DFD8B5090722E7AAA5B194\r\n"sv},
    {"-s\tx"sv,
     "MD5(\" x\") = F6AD5D21EAA32E5B71FA58DF6050314C\r\n"sv},
    {"-s\"unclosed  "sv,
     "MD5(\"unclosed\") = 5DBBD802974831CD78EC4ECD34757D8E\r\n"sv},
    {"abc"sv, AbcFileReport},
    {"\"a\"bc"sv, AbcFileReport},
    {"-s\303\251\344\270\255 \001\177"sv,
     "MD5(\"\303\251\344\270\255 \001\177\") = E7929297B8968FD2C0C0B9FEBB5EED5E\r\n"sv},
    {"\303\251\344\270\255.txt"sv,
     "MD5(\303\251\344\270\255.txt) = 86C7554822FE2D6A00F612C3B846AE5E\r\n"sv},
    {"\"\303\251 \344\270\255.txt\""sv,
     "\303\251 \344\270\255.txt can't be opened\r\n"sv},
};

}  // namespace CommandLineTable
