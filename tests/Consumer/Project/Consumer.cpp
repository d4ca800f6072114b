// A program outside sumwise that uses the installed engine: digests checked
// against RFC 1321's, and MD5Init on an exhausted heap throwing std::bad_alloc.
//
// The engine comes from the installed tree alone. The expected digests are
// the suites' one copy, Vectors.h, which the build puts on the include path as
// test data; it is standard C++ only and no part of the engine. The installed
// header comes first, so that it must still include every standard header it
// needs itself.
#include <sumwise/MD5.h>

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
    MD5_CTX context = MD5Init();
    MD5Update(context, std::as_bytes(std::span(text)), static_cast<std::uint32_t>(text.size()));
    MD5_DigestType digest;
    MD5Final(context, digest);
    char hex[33];
    MD5DigestToString(digest, hex);
    return hex;
}

}  // namespace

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
    }

    heapExhausted = true;
    try {
        MD5Init();
        std::printf("MD5Init returned on an exhausted heap\n");
        ++failures;
    } catch (const std::bad_alloc&) {
    }
    heapExhausted = false;

    if (failures == 0) std::printf("%zu digests right, exhausted heap: std::bad_alloc\n", std::size(RfcSuite));
    return failures == 0 ? 0 : 1;
}
