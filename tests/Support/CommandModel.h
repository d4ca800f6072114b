// A plain model of what sumwise writes for a list of argument words, built
// from the rules of the command line and the report lines, for tests and
// fuzzers to compare the real program against. Digests come from the oracle
// (Oracle.h), an implementation independent of the engine.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Oracle.h"

inline constexpr std::size_t ModelCapacity = 80;

// The parameter text for `words`: empty words dropped, the rest joined by
// single spaces (each word followed by one space), blanks (space, tab) at the
// front dropped, cut to `capacity` characters, spaces (only spaces) at the end
// dropped.
std::string ModelParameter(const std::vector<std::string>& words, std::size_t capacity = ModelCapacity);

// `text` as the text output writes it: every LF becomes CR LF.
std::string CrLf(std::string_view text);

// The report lines, each with its CR LF.
std::string StringLine(std::string_view text);
std::string FileLine(std::string_view name, std::string_view contents);
std::string OpenFailureLine(std::string_view name);
std::string StopLine(unsigned number, std::string_view text);

// True when `out` is a complete time-trial report: the fixed header and
// digest lines, then "Time = " and "Speed = " lines carrying decimal numbers.
bool IsTimeTrialReport(std::string_view out);

// What a name denotes in the directory the program runs in.
struct ModelFile {
    enum Kind { Missing, Regular, Directory } kind = Missing;
    std::string contents;  // Regular only
};
using ModelLookup = std::function<ModelFile(const std::string& name)>;

// What `path` is, by stat(2), with the record in `st`: Missing where there is
// nothing, a Directory, or else Regular with its contents left to the caller,
// who knows whether they may be read (a FIFO's may not).
ModelFile ModelFileAt(const std::string& path, struct stat& st);

// The bytes of the file at `path`.
std::string ModelFileBytes(const std::string& path);

// Looks names up in the file system: relative names in `dir`.
ModelLookup LookupIn(const std::string& dir);

// What a run on `words` must write and how it must end.
struct ModelRun {
    enum Kind {
        Exact,      // exactly `out`, status 0
        TimeTrial,  // a time-trial report, status 0
    } kind = Exact;
    std::string out;
};
ModelRun ModelCommand(const std::vector<std::string>& words, const ModelLookup& lookup);

// The same for a run whose parameter text is `arg`. A directory is refused at
// the open, like a missing file.
ModelRun ModelAction(const std::string& arg, const ModelLookup& lookup);

// Checks a finished run against the model; returns "" when it matches, else
// a description of the first difference.
std::string CompareRun(const ModelRun& model, const std::string& out, const std::string& err, int exitCode,
                       int signal);
