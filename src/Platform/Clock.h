// The local time of day.
#pragma once

#include <cstdint>

// The local time of day as ((hours * 3600 + minutes * 60 + seconds) * 100 +
// hundredths) * 10: 0 at local midnight, rising in steps of 10 to at most
// 86,399,990. POSIX: taken from CLOCK_REALTIME and the system's local time
// zone; the zone is loaded before the first reading is taken, so that
// loading is never inside a measured span; when the time cannot be read, 0.
// Windows: GetLocalTime, milliseconds div 10 as the hundredths.
std::uint32_t MillisecondsSinceMidnight();

// The clock's step in milliseconds: every reading is a multiple of it.
inline constexpr std::uint32_t ClockStep = 10;
