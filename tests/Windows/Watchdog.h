// A test that hangs fails by its own name, with every process it started
// ended. Under wine CTest's timeout can end only the wine process it
// started: what that program started (sumwise.exe, a child of its own) runs
// on, unknown to CTest, and may hold an output pipe that the run then waits
// on. The watchdog ends the program and every process it started, one job,
// once one test has run for SUMWISE_TEST_TIMEOUT seconds (set by
// tests/Windows/CMakeLists.txt below CTest's timeout), and says which test.
#pragma once

// Installs the watchdog; call after InitGoogleTest. Does nothing in a death
// test's child or without SUMWISE_TEST_TIMEOUT.
void WatchTests();
