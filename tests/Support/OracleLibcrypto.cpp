// The reference digest from libcrypto's EVP MD5.
#include <openssl/evp.h>

#include "Oracle.h"

std::string OracleHex(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &size, EVP_md5(), nullptr) != 1) return "libcrypto failed";
    return HexDigits(std::span<const unsigned char>(md, size));
}
