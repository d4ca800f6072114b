// OpenSSL's MD5 header first, then sumwise's: both in one file, both used.
#define OPENSSL_SUPPRESS_DEPRECATED  // MD5_Init and the rest, deprecated in OpenSSL 3
#include <openssl/md5.h>

#include <sumwise/MD5.h>

#include <cstring>
#include <span>
#include <string_view>

bool AgreesWithOpenSSL(std::string_view text) {
    MD5_CTX theirs;
    unsigned char bytes[MD5_DIGEST_LENGTH];
    MD5_Init(&theirs);
    MD5_Update(&theirs, text.data(), text.size());
    MD5_Final(bytes, &theirs);

    sumwise::MD5_CTX ours = sumwise::MD5Init();
    sumwise::MD5Update(ours, std::as_bytes(std::span(text)));
    sumwise::MD5_DigestType digest;
    sumwise::MD5Final(ours, digest);
    // The byte form: word 0 first, each word least significant byte first.
    unsigned char ourBytes[MD5_DIGEST_LENGTH];
    for (std::size_t i = 0; i < sizeof ourBytes; ++i) {
        ourBytes[i] = static_cast<unsigned char>(digest[i / 4] >> (8 * (i % 4)));
    }
    return std::memcmp(bytes, ourBytes, sizeof bytes) == 0;
}
