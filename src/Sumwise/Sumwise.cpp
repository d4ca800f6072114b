// The program body: ready the units, form the parameter text, run one action.
//
// Every byte of the output is fixed, because callers compare it byte for
// byte with earlier runs and other systems: CR LF ends every line on every
// system; the parameter text is the first 80 characters of the joined
// arguments; a run ends with status 0 whatever it reported, and a run-time
// stop writes its "#RTS: unhandled exception #N: ..." line and an empty
// line ahead of any held output, then ends with status 9. Nothing goes to
// standard error.
#include "Sumwise.h"

#include <algorithm>
#include <array>

#include <sumwise/MD5.h>

#include "Args.h"
#include "Output.h"
#include "Parameter.h"
#include "Reports.h"
#include "StdOut.h"
#include "Stop.h"
#include "Text.h"
#include "Trial.h"

namespace {

std::array<char, ParameterCapacity> arg{};

// Removes the first two characters of the text in `arg` (it has them).
void DropOptionLetters() {
    const std::span<const char> text = TextOf(arg);
    std::copy(text.begin() + 2, text.end(), arg.begin());
    arg[text.size() - 2] = '\0';
}

}  // namespace

// Overrides the engine's weak default: no room for a context is a run-time stop.
void sumwise::MD5HeapExhausted() { RunTimeStop(StopNumber::InvalidLocation); }

void SumwiseMain(std::span<const char* const> words) {
    StopInit();  // first (on POSIX the program has readied it before any constructor)
    ArgsInit(words);
    StdOutInit();

    GetParameter(arg);
    if (arg[0] == '-') {
        switch (arg[1]) {
        case 's':
            DropOptionLetters();
            MDString(arg);
            break;
        case 't':
            MDTimeTrial();
            break;
        case 'x':
            MDTestSuite();
            break;
        default:
            WriteString("Unknown option ");
            WriteChar(arg[1]);
            WriteLn();
            break;
        }
    } else if (arg[0] != '\0') {
        MDFile(arg);
    }
    StopOnFailure(StdOutFlush());
}
