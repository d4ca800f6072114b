#include "Oracle.h"

#include <openssl/evp.h>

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

std::string OracleHex(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &size, EVP_md5(), nullptr) != 1) return "libcrypto failed";
    return HexDigits(std::span<const unsigned char>(md, size));
}

std::string OracleHex(std::span<const std::byte> bytes) {
    return OracleHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
