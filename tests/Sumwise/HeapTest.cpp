// No room for a digest context: the driver's seam ends the run in stop 3
// before any part of a report line is written. This binary replaces the
// nothrow allocation that the engine uses, so it stands alone.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CommandModel.h"
#include "Sumwise.h"
#include "Vectors.h"

namespace {

bool heapExhausted = false;

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (heapExhausted) return nullptr;
    try {
        return ::operator new(size);  // paired with the ordinary delete
    } catch (...) {
        return nullptr;
    }
}

namespace {

struct HeapCase {
    std::vector<const char*> words;
    std::string shownFirstOnAPipe;  // text written before the context is asked for
};

TEST(HeapExhausted, EndsInInvalidLocation) {
    const std::vector<HeapCase> cases = {
        {{"-sabc"}, ""},
        {{"/dev/null"}, ""},
        {{"-x"}, std::string(SuiteHeader)},
        {{"-t"}, std::string(TrialHeader)},
    };
    const std::string stop = StopLine(3, "invalid location");
    for (const HeapCase& c : cases) {
        for (Sink sink : {Sink::Pipe, Sink::RegularFile}) {
            const ChildResult r = RunChild(sink, [&] {
                heapExhausted = true;
                SumwiseMain(std::span<const char* const>(c.words.data(), c.words.size()));
                ::_exit(20);  // not reached
            });
            // In a file the trial's open first line is still held, and the
            // stop line goes ahead of it.
            const bool held = sink == Sink::RegularFile && c.words[0] == std::string("-t");
            EXPECT_EQ(r.out, held ? stop + c.shownFirstOnAPipe : c.shownFirstOnAPipe + stop) << c.words[0];
            EXPECT_EQ(r.exitCode, 9);
            EXPECT_EQ(r.err, "");
        }
    }
}

}  // namespace
