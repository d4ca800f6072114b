// The Windows suites' main: GoogleTest's, with the watchdog.
#include <gtest/gtest.h>

#include "Watchdog.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    WatchTests();
    return RUN_ALL_TESTS();
}
