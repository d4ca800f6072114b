/*
 * Runs the engine on fixed inputs: short strings for the suite, 25,000,000 bytes for the trial.
 * The suite goes through MDString, while the trial calls the engine itself so that it can time it.
 * The two clock readings pass through TrialElapsed, then TrialSpeed.
 */
#include "Trial.h"

#include <array>
#include <cstddef>

#include <sumwise/MD5.h>

#include "Clock.h"
#include "Output.h"
#include "Reports.h"
#include "Text.h"

using sumwise::MD5_CTX;
using sumwise::MD5_DigestType;
using sumwise::MD5Final;
using sumwise::MD5Init;
using sumwise::MD5Update;

namespace {

constexpr std::uint32_t TrialBlockLength = 5000;
constexpr std::uint32_t TrialBlockCount = 5000;
constexpr std::uint32_t MillisecondsPerDay = 86'400'000;

// NUL-terminated, each in an array of the longest one's size.
constexpr char TestStrings[][81] = {
    "",
    "a",
    "abc",
    "message digest",
    "abcdefghijklmnopqrstuvwxyz",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
};

}  // namespace

void MDTestSuite() {
    WriteString("MD5 test suite:");
    WriteLn();
    // Each element is a whole 81-character array; MDString cuts it at the first NUL, so the
    // padding is not digested.
    for (const auto& string : TestStrings) MDString(string);
}

void MDTimeTrial() {
    WriteString("MD5 time trial. Digesting ");
    WriteCard(TrialBlockCount);
    WriteChar(' ');
    WriteCard(TrialBlockLength);
    WriteString("-byte blocks ...");

    std::array<std::byte, TrialBlockLength> block;
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::byte>(i % 256);

    // Only engine calls lie between the two readings; filling the block or writing text there
    // would count as digesting time.
    const std::uint32_t startTime = MillisecondsSinceMidnight();
    MD5_CTX context = MD5Init();
    for (std::uint32_t i = 0; i < TrialBlockCount; ++i) MD5Update(context, block, TrialBlockLength);
    MD5_DigestType digest;
    MD5Final(context, digest);
    const std::uint32_t endTime = MillisecondsSinceMidnight();

    const std::uint32_t elapsed = TrialElapsed(startTime, endTime);
    WriteString(" done");
    WriteLn();
    WriteString("Digest = ");
    MDPrint(digest);
    WriteLn();
    WriteString("Time = ");
    WriteCard(elapsed);
    WriteString(" milliseconds");
    WriteLn();
    WriteString("Speed = ");
    WriteCard(TrialSpeed(elapsed));
    WriteString(" Kbytes/second");
    WriteLn();
}

// A digit at a time, as ever: on a pipe each is a write of its own.
void WriteCard(std::uint32_t value) {
    char digits[DecimalCapacity];
    const std::size_t count = FormatDecimal(digits, value);
    for (std::size_t i = 0; i < count; ++i) WriteChar(digits[i]);
}

void WriteHex1(std::uint8_t value) { WriteChar(HexDigit(value)); }

std::uint32_t TrialElapsed(std::uint32_t start, std::uint32_t end) {
    if (end >= start) return end - start;
    // Start 86,399,990 and end 20 give 10 + 20 = 30 ms.
    return MillisecondsPerDay - start + end;
}

std::uint32_t SpeedFormula(std::uint32_t elapsed) {
    const std::uint64_t e = elapsed;
    // Adding e before dividing by 2e rounds halves up: e = 4 gives 48,828,128 / 8 = 6,103,516, for
    // 6,103,515.5. In 32 bits, 2e would wrap to 0 at e = 2^31.
    return static_cast<std::uint32_t>((48'828'124u + e) / (2 * e));
}

// Replacing 0 also keeps SpeedFormula from dividing by zero.
std::uint32_t TrialSpeed(std::uint32_t elapsed) { return SpeedFormula(elapsed == 0 ? ClockStep : elapsed); }
