// The stop line of each stop: the head, the number, its text, two CR LF; the
// error code of stop 4 in eight hexadecimal digits. Shared by every system.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "StopText.h"

namespace {

struct StopLineCase {
    StopNumber number;
    std::uint32_t error;
    std::string line;  // after "#RTS: unhandled exception ", before the two CR LF
};

TEST(StopText, EachStopsNumberAndText) {
    const StopLineCase cases[] = {
        {.number = StopNumber::InvalidLocation, .error = 0, .line = "#3: invalid location"},
        {.number = StopNumber::InvalidLocation, .error = 5, .line = "#3: invalid location"},  // no code
        {.number = StopNumber::UserBreak, .error = 0, .line = "#21: USER BREAK"},
        {.number = StopNumber::HardDeviceError, .error = 5, .line = "#4: IOException.hardDeviceError 00000005H"},
        {.number = StopNumber::HardDeviceError, .error = 30, .line = "#4: IOException.hardDeviceError 0000001EH"},
        {.number = StopNumber::HardDeviceError, .error = 0, .line = "#4: IOException.hardDeviceError 00000000H"},
        {.number = StopNumber::HardDeviceError, .error = 0x7FFFABCD, .line = "#4: IOException.hardDeviceError 7FFFABCDH"},
        {.number = StopNumber::HardDeviceError, .error = 0xFFFFFFFF, .line = "#4: IOException.hardDeviceError FFFFFFFFH"},
    };
    for (const StopLineCase& c : cases) {
        char line[StopLineCapacity + 1];
        line[StopLineCapacity] = '#';
        const std::size_t size = FormatStopLine(std::span<char, StopLineCapacity>(line, StopLineCapacity), c.number,
                                                c.error);
        EXPECT_EQ(std::string(line, size), "#RTS: unhandled exception " + c.line + "\r\n\r\n") << c.line;
        EXPECT_EQ(line[StopLineCapacity], '#') << "wrote past the line";
    }
}

}  // namespace
