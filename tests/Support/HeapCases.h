// The one table of runs that find the heap exhausted when the digest context
// is created (MD5Init): each ends in stop 3 "invalid location" before any
// part of its report line is written. The driver's suite runs it in process
// (SumwiseMain with the nothrow allocation failing), the hardening suite on
// the real program through the fault shim.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Vectors.h"

namespace HeapTable {

// "@" stands for the path of a small regular file.
struct HeapCase {
    std::vector<std::string> words;
    std::string_view shownFirst;  // written before the context is asked for
};

inline const std::vector<HeapCase> HeapCases = {
    {{"-sabc"}, ""},
    {{"@"}, ""},
    {{"/dev/null"}, ""},
    {{"-x"}, SuiteHeader},
    {{"-t"}, TrialHeader},
};

// What the run writes around the stop line `stop`. On a disk file the
// trial's still open first line is held, and the stop line goes ahead of it.
inline std::string HeapStopOutput(const HeapCase& c, bool toFile, const std::string& stop) {
    const bool held = toFile && !c.shownFirst.empty() && !c.shownFirst.ends_with('\n');
    return held ? stop + std::string(c.shownFirst) : std::string(c.shownFirst) + stop;
}

}  // namespace HeapTable
