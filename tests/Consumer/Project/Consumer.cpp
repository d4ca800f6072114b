// A program outside sumwise that uses the installed engine: digests checked
// against RFC 1321's and against OpenSSL's MD5 in the same file, and MD5Init
// on an exhausted heap throwing std::bad_alloc.
//
// The engine comes from the installed tree alone. The expected digests are
// the suites' one copy, Vectors.h, which the build puts on the include path as
// test data; it is standard C++ only and no part of the engine. The installed
// header comes first, so that it must still include every standard header it
// needs itself. OpenSSL's <openssl/md5.h> has an MD5_CTX of its own; it comes
// after sumwise's header here and before it in OpenSSLFirst.cpp.
#include <sumwise/MD5.h>

#define OPENSSL_SUPPRESS_DEPRECATED  // MD5_Init and the rest, deprecated in OpenSSL 3
#include <openssl/md5.h>

#include "Vectors.h"

#include <cstdio>
#include <new>
#include <span>
#include <string>
#include <string_view>

namespace {

bool heapExhausted = false;

}  // namespace

// The engine asks for its context record with the nothrow form.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (heapExhausted) return nullptr;
    try {
        return ::operator new(size);  // paired with the ordinary delete
    } catch (...) {
        return nullptr;
    }
}

namespace {

std::string Digest(std::string_view text) {
    sumwise::MD5_CTX context = sumwise::MD5Init();
    sumwise::MD5Update(context, std::as_bytes(std::span(text)));
    sumwise::MD5_DigestType digest;
    sumwise::MD5Final(context, digest);
    char hex[33];
    sumwise::MD5DigestToString(digest, hex);
    return hex;
}

// OpenSSL's digest of `text` in the same text form, through its own MD5_CTX.
std::string OpenSSLDigest(std::string_view text) {
    MD5_CTX context;
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5_Init(&context);
    MD5_Update(&context, text.data(), text.size());
    MD5_Final(digest, &context);
    std::string hex;
    for (unsigned char byte : digest) {
        hex += "0123456789ABCDEF"[byte >> 4];
        hex += "0123456789ABCDEF"[byte & 15];
    }
    return hex;
}

}  // namespace

// OpenSSLFirst.cpp: the headers the other way round.
bool AgreesWithOpenSSL(std::string_view text);

int main() {
    int failures = 0;
    for (const DigestVector& c : RfcSuite) {
        const std::string digest = Digest(c.text);
        if (digest != c.digest) {
            std::printf("MD5(\"%.*s\") = %s, expected %.*s\n", static_cast<int>(c.text.size()),
                        c.text.data(), digest.c_str(), static_cast<int>(c.digest.size()),
                        c.digest.data());
            ++failures;
        }
        if (OpenSSLDigest(c.text) != digest || !AgreesWithOpenSSL(c.text)) {
            std::printf("MD5(\"%.*s\"): OpenSSL's digest differs\n", static_cast<int>(c.text.size()), c.text.data());
            ++failures;
        }
    }

    heapExhausted = true;
    try {
        sumwise::MD5_CTX context = sumwise::MD5Init();
        sumwise::MD5Discard(context);
        std::printf("MD5Init returned on an exhausted heap\n");
        ++failures;
    } catch (const std::bad_alloc&) {
    }
    heapExhausted = false;

    if (failures == 0) std::printf("%zu digests right, as OpenSSL's, exhausted heap: std::bad_alloc\n", std::size(RfcSuite));
    return failures == 0 ? 0 : 1;
}
