// The parent's program: the public header under the parent's strict
// warnings, every procedure of it called.
#include <sumwise/MD5.h>

#include <cstdio>
#include <span>
#include <string_view>

int main() {
    const std::string_view text = "abc";
    sumwise::MD5_CTX context = sumwise::MD5Init();
    sumwise::MD5Update(context, std::as_bytes(std::span(text)), 2);
    sumwise::MD5Update(context, std::as_bytes(std::span(text)).subspan(2));
    sumwise::MD5_DigestType digest;
    sumwise::MD5Final(context, digest);
    char hex[33];
    sumwise::MD5DigestToString(digest, hex);
    std::printf("MD5(\"abc\") = %s\n", hex);
    return std::string_view(hex) == "900150983CD24FB0D6963F7D28E17F72" ? 0 : 1;
}
