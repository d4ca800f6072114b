#include "Watchdog.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The program and the processes it starts are one job, which the watchdog
// ends as a whole: a child that holds the output pipe would keep CTest waiting.
HANDLE job = nullptr;
DWORD limitMs = 0;
HANDLE started = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);  // a test began or ended
volatile LONG running = 0;
char name[512];  // the running test's, formatted before the watchdog may need it

void Say(const char* text) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

DWORD WINAPI Watch(void* ready) {
    ::SetEvent(ready);
    for (;;) {
        const bool inTest = running != 0;
        if (::WaitForSingleObject(started, inTest ? limitMs : INFINITE) == WAIT_TIMEOUT && running != 0) {
            Say(name);
            if (job != nullptr) ::TerminateJobObject(job, 3);
            ::TerminateProcess(::GetCurrentProcess(), 3);
        }
    }
}

class Listener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override {
        std::snprintf(name, sizeof name, "\n[  TIMEOUT ] %s.%s did not end within %lu s\n", test.test_suite_name(),
                      test.name(), static_cast<unsigned long>(limitMs / 1000));
        ::InterlockedExchange(&running, 1);
        ::SetEvent(started);
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        ::InterlockedExchange(&running, 0);
        ::SetEvent(started);
    }
};

}  // namespace

void WatchTests() {
    const char* seconds = std::getenv("SUMWISE_TEST_TIMEOUT");
    if (seconds == nullptr || std::atol(seconds) <= 0 || !GTEST_FLAG_GET(internal_run_death_test).empty()) return;
    limitMs = static_cast<DWORD>(std::atol(seconds)) * 1000;
    // Killed on its close too: the program's end, or its being ended from
    // outside, ends whatever it left running.
    job = ::CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job == nullptr ||
        !::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !::AssignProcessToJobObject(job, ::GetCurrentProcess())) {
        if (job != nullptr) ::CloseHandle(job);
        job = nullptr;  // the program alone, then
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new Listener);
    // Running before the first test: a program that ends while the thread
    // is still being started can end with another status than its own
    // under wine.
    const HANDLE ready = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE watch = ::CreateThread(nullptr, 0, Watch, ready, 0, nullptr);
    if (watch != nullptr) ::WaitForSingleObject(ready, INFINITE);
    ::CloseHandle(watch);
    ::CloseHandle(ready);
}
