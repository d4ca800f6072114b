#include "Clock.h"

#include <ctime>

// The build asks for a 64-bit time_t on 32-bit systems too (_TIME_BITS=64):
// a 32-bit one ends in January 2038, after which clock_gettime fails and
// every reading would be 0.
static_assert(sizeof(std::time_t) >= 8, "time_t must hold times past 2038");

namespace {

bool zoneLoaded = false;

}  // namespace

std::uint32_t MillisecondsSinceMidnight() {
    // Loading the zone reads a file; done lazily so that runs without a
    // trial never pay for it.
    if (!zoneLoaded) {
        ::tzset();
        zoneLoaded = true;
    }
    timespec now;
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
    tm local;
    if (::localtime_r(&now.tv_sec, &local) == nullptr) return 0;
    // A leap second (tm_sec 60) is held at the day's last step.
    const std::uint32_t seconds = local.tm_sec > 59 ? 59u : static_cast<std::uint32_t>(local.tm_sec);
    const auto hundredths = static_cast<std::uint32_t>(now.tv_nsec / 10'000'000);
    return ((static_cast<std::uint32_t>(local.tm_hour) * 3600u + static_cast<std::uint32_t>(local.tm_min) * 60u +
             seconds) * 100u + hundredths) * 10u;
}
