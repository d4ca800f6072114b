// The run-time stop: its line, its place ahead of held output, SIGINT.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "CommandModel.h"
#include "StdOut.h"
#include "Stop.h"

namespace {

struct IOCase {
    int error;
    const char* text;
};

TEST(Stop, IOStopShowsTheErrorAsEightHexDigits) {
    const std::vector<IOCase> cases = {
        {5, "IOException.hardDeviceError 00000005H"},
        {30, "IOException.hardDeviceError 0000001EH"},
        {0, "IOException.hardDeviceError 00000000H"},
        {0x7FFFABCD, "IOException.hardDeviceError 7FFFABCDH"},
        {-1, "IOException.hardDeviceError FFFFFFFFH"},
    };
    for (const IOCase& c : cases) {
        const ChildResult r = RunChild(Sink::Pipe, [&] {
            StopInit();
            StdOutInit();
            RunTimeStopIO(c.error);
        });
        EXPECT_EQ(r.out, StopLine(4, c.text)) << c.error;
        EXPECT_EQ(r.exitCode, 9);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Stop, StopLineGoesAheadOfHeldOutput) {
    for (Sink sink : {Sink::Pipe, Sink::RegularFile}) {
        const ChildResult r = RunChild(sink, [] {
            StopInit();
            StdOutInit();
            StopIfFailed(StdOutWrite("line one\n"));
            StopIfFailed(StdOutWrite("half a line"));
            RunTimeStop(StopNumber::InvalidLocation);
        });
        // On a pipe nothing is ever held; in a file the open line is.
        const std::string stop = StopLine(3, "invalid location");
        EXPECT_EQ(r.out, sink == Sink::Pipe ? "line one\r\nhalf a line" + stop
                                            : "line one\r\n" + stop + "half a line");
        EXPECT_EQ(r.exitCode, 9);
    }
}

TEST(Stop, InterruptEndsInUserBreak) {
    for (Sink sink : {Sink::Pipe, Sink::RegularFile}) {
        const ChildResult r = RunChild(sink, [] {
            StopInit();
            StdOutInit();
            StopIfFailed(StdOutWrite("held"));
            ::raise(SIGINT);
            ::_exit(20);  // not reached
        });
        const std::string stop = StopLine(21, "USER BREAK");
        EXPECT_EQ(r.out, sink == Sink::Pipe ? "held" + stop : stop + "held");
        EXPECT_EQ(r.exitCode, 9);
        EXPECT_EQ(r.signal, 0);
    }
}

struct DeferCase {
    const char* name;
    void (*body)();  // after "held" is written
    std::string shown;  // the output besides the stop line, "held" included
};

// A SIGINT inside StopDefer/StopResume is held until the outermost
// StopResume, which stops at once: the text changed meanwhile is whole, and
// nothing after that StopResume runs, even when no more output follows.
const std::vector<DeferCase> DeferCases = {
    {.name = "output inside",
     .body = [] {
         StopDefer();
         ::raise(SIGINT);
         StopIfFailed(StdOutWrite(" and more"));  // still written: the break waits
         StopResume();
     },
     .shown = "held and more"},
    {.name = "nested",
     .body = [] {
         StopDefer();
         StopDefer();
         ::raise(SIGINT);
         StopIfFailed(StdOutWrite(" inner"));
         StopResume();
         StopIfFailed(StdOutWrite(" outer"));  // the inner StopResume is not the end of the change
         StopResume();
         StopIfFailed(StdOutWrite(" after"));
     },
     .shown = "held inner outer"},
    {.name = "no output after",
     .body = [] {
         StopDefer();
         ::raise(SIGINT);
         StopResume();
         ::_exit(0);  // a break that StopResume misses ends here, status 0
     },
     .shown = "held"},
};

TEST(Stop, InterruptDuringOutputWaitsUntilTheOutputIsWhole) {
    for (const DeferCase& c : DeferCases) {
        for (Sink sink : {Sink::Pipe, Sink::RegularFile}) {
            const ChildResult r = RunChild(sink, [&] {
                StopInit();
                StdOutInit();
                StopIfFailed(StdOutWrite("held"));
                c.body();
                ::_exit(20);  // not reached
            });
            const std::string stop = StopLine(21, "USER BREAK");
            EXPECT_EQ(r.out, sink == Sink::Pipe ? c.shown + stop : stop + c.shown) << c.name;
            EXPECT_EQ(r.exitCode, 9) << c.name;
        }
    }
}

// A break in the run's last instant, after the final flush, still ends it
// in stop 21: the flush's deferred stretch is over by then.
TEST(Stop, InterruptAfterTheFinalFlushEndsInUserBreak) {
    for (Sink sink : {Sink::Pipe, Sink::RegularFile}) {
        const ChildResult r = RunChild(sink, [] {
            StopInit();
            StdOutInit();
            StopIfFailed(StdOutWrite("held"));
            StopIfFailed(StdOutFlush());
            ::raise(SIGINT);
            ::_exit(0);  // a break that the flush left deferred ends here, status 0
        });
        EXPECT_EQ(r.out, "held" + StopLine(21, "USER BREAK"));
        EXPECT_EQ(r.exitCode, 9);
        EXPECT_EQ(r.signal, 0);
    }
}

TEST(Stop, ClosedPipeIsAStopNotADeathBySignal) {
    const ChildResult r = RunChild(Sink::Pipe, [] {
        int dead[2];
        if (::pipe(dead) != 0) ::_exit(10);
        ::close(dead[0]);
        ::dup2(dead[1], STDOUT_FILENO);
        ::signal(SIGPIPE, SIG_DFL);
        StopInit();
        StdOutInit();
        StopIfFailed(StdOutWrite("x"));
        ::_exit(20);  // not reached
    });
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 9);
    EXPECT_EQ(r.err, "");
}

}  // namespace
