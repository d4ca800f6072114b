// Hostile command lines and file names, end to end: the output must be
// exactly what the command-line model and the report lines give.
#include "HardeningTest.h"

namespace {

std::string Shown(const std::vector<std::string>& words) {
    std::string shown;
    for (const std::string& w : words) shown += "[" + (w.size() > 60 ? w.substr(0, 60) + "..." : w) + "]";
    return shown;
}

class BadInput : public ScratchDir {
protected:
    // Runs the program in the scratch directory and compares with the model.
    void Expect(const std::vector<std::string>& words) {
        CommandOptions options;
        options.cwd = dir;
        const CommandResult r = RunCommand(kSumwiseStatic, words, options);
        EXPECT_EQ(CompareRun(ModelCommand(words, LookupIn(dir)), r.out, r.err, r.exitCode, r.signal), "")
            << Shown(words);
    }
};

// Concatenation that steers clear of a false -Wrestrict in GCC 12's
// operator+(const char*, std::string&&).
std::string Cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out.append(p);
    return out;
}

std::vector<std::string> ManyWords(const std::string& first, std::size_t count) {
    std::vector<std::string> words{first};
    for (std::size_t i = 0; i < count; ++i) words.push_back(Cat({"w", std::to_string(i)}));
    return words;
}

TEST_F(BadInput, LongAndManyWords) {
    const std::string big(100 * 1024, 'k');
    const std::vector<std::vector<std::string>> cases = {
        ManyWords("-s", 10'000),
        ManyWords("name", 10'000),
        ManyWords("", 10'000),
        {Cat({"-s", big})},
        {big},
        {"-s", big, "tail"},
        {std::string(10'000, ' '), std::string(10'000, '\t'), "-x"},
        std::vector<std::string>(10'000, ""),
        std::vector<std::string>(10'000, " "),
        {"-s", std::string(78, 'q')},
        {Cat({"-s", std::string(200, '\n')})},
        {"-"},
        {"-", "x"},
        {" ", "\t", "", "-x"},
        {"-s\t"},
        {"-s", "", "", "a", "", "b", ""},
    };
    for (const auto& words : cases) Expect(words);
}

// Every byte but NUL, inside a string, at its end, and alone after the option
// (where blanks at the end of the text are at stake).
TEST_F(BadInput, EveryByteInAString) {
    for (int b = 1; b < 256; ++b) {
        const std::string ch(1, static_cast<char>(b));
        Expect({Cat({"-sa", ch, "z"})});
        Expect({Cat({"-s", ch})});
        Expect({"-s", ch});
        Expect({Cat({"-", ch})});
    }
}

// Every byte that a file name may hold (all but NUL and '/'), inside and at
// the front and end of the name; each file holds its own name and the byte.
TEST_F(BadInput, EveryByteInAFileName) {
    for (int b = 1; b < 256; ++b) {
        if (b == '/') continue;
        const std::string ch(1, static_cast<char>(b));
        for (const std::string& name : {Cat({"f", ch, "g"}), Cat({ch, "lead"}), Cat({"trail", ch})}) {
            WriteFile(Path(name), Cat({name, ch}));
            Expect({name});
            Expect({Cat({"missing", name})});
        }
    }
}

}  // namespace
