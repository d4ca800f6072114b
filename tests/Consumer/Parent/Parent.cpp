// The parent's program: sumwise's engine beside the parent's own MD5,
// Platform and sumwise. <MD5.h> is the parent's; sumwise's header is reached only as
// <sumwise/MD5.h>, and the engine's private header not at all.
#include <MD5.h>
#include <sumwise/MD5.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#ifndef PARENT_OWN_MD5_H
#error "<MD5.h> is not the parent's own"
#endif
#if __has_include("MD5Internal.h") || __has_include(<MD5Internal.h>)
#error "the engine's private header is reachable"
#endif

int ParentColumns();
int ParentSums();

// An unused parameter: a warning under -Wextra, which the parent does not ask
// for, so it fails the -Werror build only if sumwise's warnings reached here.
int Checked(int failures, int unused) { return failures; }

int main() {
    const std::string_view text = "abc";
    sumwise::MD5_CTX context = sumwise::MD5Init();
    sumwise::MD5Update(context, std::as_bytes(std::span(text)));
    sumwise::MD5_DigestType digest;
    sumwise::MD5Final(context, digest);
    char hex[33];
    sumwise::MD5DigestToString(digest, hex);

    int failures = 0;
    if (std::string(hex) != "900150983CD24FB0D6963F7D28E17F72") {
        std::printf("MD5(\"abc\") = %s\n", hex);
        ++failures;
    }
    if (ParentRounds() != 4 || ParentColumns() != 80 || ParentSums() != 2) {
        std::printf("the parent's own MD5, Platform and sumwise are not the ones linked\n");
        ++failures;
    }
    if (failures == 0) std::printf("MD5(\"abc\") = %s beside the parent's MD5, Platform and sumwise\n", hex);
    return Checked(failures, 0) == 0 ? 0 : 1;
}
