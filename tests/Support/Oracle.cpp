/*
 * Writes bytes as upper-case hexadecimal, high half first (0x4F gives "4F"), and passes byte spans
 * on to the string_view OracleHex.
 */
#include "Oracle.h"

std::string HexDigits(std::span<const unsigned char> bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (unsigned char b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

std::string OracleHex(std::span<const std::byte> bytes) {
    return OracleHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
