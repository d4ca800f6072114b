// No room for a digest context: the driver's seam ends the run in stop 3
// before any part of a report line is written. This binary replaces the
// nothrow allocation that the engine uses, so it stands alone.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CommandModel.h"
#include "HeapCases.h"
#include "Sumwise.h"
#include "TestFiles.h"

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

class HeapExhausted : public ScratchDir {};

TEST_F(HeapExhausted, EndsInInvalidLocation) {
    WriteFile(Path("small"), "abc");
    const std::string small = Path("small");
    const std::string stop = StopLine(3, "invalid location");
    for (const HeapTable::HeapCase& c : HeapTable::HeapCases) {
        std::vector<const char*> words;
        for (const std::string& w : c.words) words.push_back(w == "@" ? small.c_str() : w.c_str());
        for (Sink sink : {Sink::Pipe, Sink::RegularFile}) {
            const ChildResult r = RunChild(sink, [&] {
                heapExhausted = true;
                SumwiseMain(std::span<const char* const>(words.data(), words.size()));
                ::_exit(20);  // not reached
            });
            EXPECT_EQ(r.out, HeapTable::HeapStopOutput(c, sink == Sink::RegularFile, stop)) << c.words[0];
            EXPECT_EQ(r.exitCode, 9);
            EXPECT_EQ(r.err, "");
        }
    }
}

}  // namespace
