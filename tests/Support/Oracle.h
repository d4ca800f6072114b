// The reference digests that tests and fuzzers compare against: libcrypto's
// MD5, an implementation independent of the engine.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// `bytes` as upper-case hexadecimal digits, two a byte, in order.
std::string HexDigits(std::span<const unsigned char> bytes);

// The 32 upper-case hexadecimal digits of the MD5 digest of `bytes`
// ("libcrypto failed" if libcrypto gives none).
std::string OracleHex(std::string_view bytes);
std::string OracleHex(std::span<const std::byte> bytes);
