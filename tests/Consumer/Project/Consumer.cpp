// A program outside sumwise that uses the installed engine: digests checked
// against RFC 1321's, and MD5Init on an exhausted heap throwing std::bad_alloc.
#include <sumwise/MD5.h>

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

struct Case {
    std::string_view text;
    std::string_view digest;
};

constexpr Case cases[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

}  // namespace

int main() {
    int failures = 0;
    for (const Case& c : cases) {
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

    if (failures == 0) std::printf("%zu digests right, exhausted heap: std::bad_alloc\n", std::size(cases));
    return failures == 0 ? 0 : 1;
}
