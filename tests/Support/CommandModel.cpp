/*
 * Predicts what a sumwise run prints from its argument words and compares a real run with that.
 * The words become one parameter text, whose first characters choose the action, and a lookup
 * passed in by the caller answers for file names. The prediction is exact bytes except for the
 * time trial, whose numbers vary, so there only the form of the report is checked.
 */
#include "CommandModel.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "Vectors.h"

// Cutting to the capacity comes before the trailing spaces go: "ab" and "c" with capacity 3 make
// "ab c ", which is cut to "ab " and ends as "ab".
std::string ModelParameter(const std::vector<std::string>& words, std::size_t capacity) {
    std::string stream;
    for (const std::string& word : words) {
        if (word.empty()) continue;
        stream += word;
        stream += ' ';
    }
    // Tabs are skipped only at the front; one at the end stays, so "-" followed by a tab keeps it
    // as the option character.
    const std::size_t start = stream.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    std::string text = stream.substr(start, capacity);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string CrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // A CR is added even where one already stands before the LF: CR LF becomes CR CR LF.
        if (ch == '\n') out += '\r';
        out += ch;
    }
    return out;
}

// The digest covers the text as given, while the shown copy has its line ends widened.
std::string StringLine(std::string_view text) { return StringReport(CrLf(text), OracleHex(text)); }

std::string FileLine(std::string_view name, std::string_view contents) {
    return FileReport(CrLf(name), OracleHex(contents));
}

std::string OpenFailureLine(std::string_view name) { return CrLf(name) + " can't be opened\r\n"; }

std::string StopLine(unsigned number, std::string_view text) {
    return "#RTS: unhandled exception #" + std::to_string(number) + ": " + std::string(text) + "\r\n\r\n";
}

namespace {

// Consumes `prefix` from the front of `text`.
bool Take(std::string_view& text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// Consumes a decimal number with no sign and no leading zero.
bool TakeNumber(std::string_view& text) {
    // Stops after ten digits, enough for any 32-bit value; an eleventh is left in the text and
    // fails the Take that follows.
    std::size_t n = 0;
    while (n < text.size() && n < 10 && text[n] >= '0' && text[n] <= '9') ++n;
    if (n == 0 || (n > 1 && text[0] == '0')) return false;
    text.remove_prefix(n);
    return true;
}

}  // namespace

bool IsTimeTrialReport(std::string_view out) {
    // Each step consumes its part from the front, so their order is the order of the report, and
    // the last test refuses anything after it.
    return Take(out, TrialReportHead) && Take(out, "Time = ") &&
           TakeNumber(out) && Take(out, " milliseconds\r\nSpeed = ") && TakeNumber(out) &&
           Take(out, " Kbytes/second\r\n") && out.empty();
}

ModelFile ModelFileAt(const std::string& path, struct stat& st) {
    ModelFile file;
    if (::stat(path.c_str(), &st) != 0) return file;
    // Whatever exists and is not a directory counts as Regular, devices such as /dev/null
    // included.
    file.kind = S_ISDIR(st.st_mode) ? ModelFile::Directory : ModelFile::Regular;
    return file;
}

std::string ModelFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ModelLookup LookupIn(const std::string& dir) {
    // The directory is captured by value, so the lookup may outlive the argument.
    return [dir](const std::string& name) {
        const std::string path = name.starts_with('/') ? name : dir + "/" + name;
        struct stat st;
        ModelFile file = ModelFileAt(path, st);
        if (file.kind == ModelFile::Regular) file.contents = ModelFileBytes(path);
        return file;
    };
}

ModelRun ModelCommand(const std::vector<std::string>& words, const ModelLookup& lookup) {
    return ModelAction(ModelParameter(words), lookup);
}

ModelRun ModelAction(const std::string& arg, const ModelLookup& lookup) {
    ModelRun run;
    if (arg.empty()) return run;
    if (arg[0] == '-') {
        // A lone "-" yields NUL, which falls to the default case and is shown as one NUL byte.
        const char option = arg.size() > 1 ? arg[1] : '\0';
        switch (option) {
            case 's': run.out = StringLine(arg.substr(2)); break;
            case 't': run.kind = ModelRun::TimeTrial; break;
            case 'x': run.out = SuiteReport; break;
            default: run.out = "Unknown option " + CrLf(std::string(1, option)) + "\r\n"; break;
        }
        return run;
    }
    const ModelFile file = lookup(arg);
    run.out = file.kind == ModelFile::Regular ? FileLine(arg, file.contents) : OpenFailureLine(arg);
    return run;
}

namespace {

std::string Printable(std::string_view bytes) {
    std::string out;
    char hex[5];
    // Unsigned, so that byte E9 prints as \xE9 and is not sign-extended to FFFFFFE9, which would
    // not fit in hex.
    for (unsigned char ch : bytes) {
        if (ch >= 32 && ch < 127 && ch != '\\') {
            out += static_cast<char>(ch);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02X", ch);
            out += hex;
        }
    }
    return out;
}

}  // namespace

// Returns an empty string on a match, otherwise the first difference found; a signal or error text
// is reported ahead of the output because it explains more.
std::string CompareRun(const ModelRun& model, const std::string& out, const std::string& err, int exitCode,
                       int signal) {
    if (signal != 0) return "ended by signal " + std::to_string(signal);
    if (!err.empty()) return "wrote to standard error: " + Printable(err.substr(0, 2000));
    if (exitCode != 0) return "exit status " + std::to_string(exitCode) + ", output " + Printable(out);
    if (model.kind == ModelRun::TimeTrial) {
        return IsTimeTrialReport(out) ? "" : "not a time-trial report: " + Printable(out);
    }
    if (out != model.out) return "output " + Printable(out) + "\n  expected " + Printable(model.out);
    return "";
}
