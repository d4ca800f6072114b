// The clock's form and the argument stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Args.h"
#include "Clock.h"
#include "CommandLine.h"

namespace {

// Cuts to whole hundredths before scaling, to match the clock's steps of ten: 1.239 s after
// midnight gives (1 * 100 + 23) * 10 = 1230.
std::uint32_t UtcMillisecondsSinceMidnight(const timespec& t) {
    return static_cast<std::uint32_t>(((t.tv_sec % 86400) * 100 + t.tv_nsec / 10'000'000) * 10);
}

TEST(Clock, LocalTimeOfDayInStepsOfTen) {
    // The zone is read before the first reading; UTC makes it checkable.
    ::setenv("TZ", "UTC0", 1);
    for (int i = 0; i < 3; ++i) {
        timespec before, after;
        ::clock_gettime(CLOCK_REALTIME, &before);
        const std::uint32_t reading = MillisecondsSinceMidnight();
        ::clock_gettime(CLOCK_REALTIME, &after);
        EXPECT_EQ(reading % 10, 0u);
        // The last step of a day: (86399 * 100 + 99) * 10.
        EXPECT_LE(reading, 86'399'990u);
        // Both bounds are cut to the same step as the reading, so one taken within a single step
        // still lies between them.
        const std::uint32_t low = UtcMillisecondsSinceMidnight(before);
        const std::uint32_t high = UtcMillisecondsSinceMidnight(after);
        if (low <= high) {  // not across midnight
            EXPECT_GE(reading, low);
            EXPECT_LE(reading, high);
        }
    }
}

// Starts the stream afresh on `words` and drains it; the extra read checks that the end is stable.
std::string Stream(const std::vector<const char*>& words) {
    ArgsInit(std::span<const char* const>(words.data(), words.size()));
    std::string stream;
    char ch;
    while (ArgsRead(ch)) stream += ch;
    EXPECT_FALSE(ArgsRead(ch)) << "the end stays the end";
    return stream;
}

struct StreamCase {
    std::vector<const char*> words;
    std::string stream;
};

TEST(Args, EachWordFollowedByOneSpaceEmptyWordsDropped) {
    // A null word is dropped like an empty one, while blanks inside a word are kept: the word " "
    // yields two spaces, its own and the one that follows each word.
    const std::vector<StreamCase> cases = {
        {{}, ""},
        {{"-sabc"}, "-sabc "},
        {{"-s", "abc"}, "-s abc "},
        {{"", "a", "", "", "b", ""}, "a b "},
        {{""}, ""},
        {{nullptr, "x"}, "x "},
        {{"  a\t", " "}, "  a\t   "},
        {{"\xFF\x01", "\n"}, "\xFF\x01 \n "},
    };
    for (const StreamCase& c : cases) EXPECT_EQ(Stream(c.words), c.stream);
}

TEST(Args, CommandLineSkipsTheProgramName) {
    char program[] = "sumwise", x[] = "-x", y[] = "y";
    char* argv[] = {program, x, y, nullptr};
    std::string stream;
    char ch;
    ArgsInit(ProgramWords(3, argv));
    while (ArgsRead(ch)) stream += ch;
    EXPECT_EQ(stream, "-x y ");

    // argv still holds all its words, so the count alone must end the stream; with 0 there is not
    // even a program name to skip.
    ArgsInit(ProgramWords(1, argv));
    EXPECT_FALSE(ArgsRead(ch));
    ArgsInit(ProgramWords(0, argv));
    EXPECT_FALSE(ArgsRead(ch));
}

}  // namespace
