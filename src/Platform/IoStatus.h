// What a call of the file or output layer gave: done, or failed with the
// system's error code. The layers never end the run for a failure: they
// report it, and their caller (the driver) decides what follows.
#pragma once

struct [[nodiscard]] IoStatus {
    bool failed = false;
    int error = 0;  // when failed: errno; Windows: GetLastError
};
