/*
 * Turns the local time of day into milliseconds, cut to tens: 987 ms counts as 980.
 */
#include "Clock.h"

#include <windows.h>

std::uint32_t MillisecondsSinceMidnight() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    const std::uint32_t seconds = now.wHour * 3600u + now.wMinute * 60u + (now.wSecond > 59 ? 59u : now.wSecond);
    return (seconds * 100u + now.wMilliseconds / 10u) * 10u;
}
