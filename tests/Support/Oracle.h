// The reference digests that tests and fuzzers compare against, from an
// implementation independent of the engine: libcrypto's MD5 (OracleLibcrypto.cpp)
// or, on a target that has no libcrypto, the host's md5sum (OracleProgram.cpp).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// `bytes` as upper-case hexadecimal digits, two a byte, in order.
std::string HexDigits(std::span<const unsigned char> bytes);

// The 32 upper-case hexadecimal digits of the MD5 digest of `bytes`
// ("libcrypto failed" or "oracle failed" if the reference gives none).
std::string OracleHex(std::string_view bytes);
std::string OracleHex(std::span<const std::byte> bytes);
