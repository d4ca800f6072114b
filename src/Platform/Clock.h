// The local time of day.
#pragma once

#include <cstdint>

// Readies the clock (once; later calls do nothing).
void ClockInit();

// The local time of day as ((hours * 3600 + minutes * 60 + seconds) * 100 +
// hundredths) * 10: 0 at local midnight, rising in steps of 10 to at most
// 86,399,990. Taken from CLOCK_REALTIME and the system's local time zone;
// the zone is loaded before the first reading is taken, so that loading is
// never inside a measured span. When the time cannot be read, 0.
std::uint32_t MillisecondsSinceMidnight();
