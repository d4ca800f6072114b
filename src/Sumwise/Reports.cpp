/*
 * Turns a string or a file's bytes into one report line. Both paths cut their argument at the
 * first NUL, run MD5Init, MD5Update and MD5Final, and leave the digits to MDPrint. The line is
 * begun only once the digest is complete, so a failed read leaves no partial report.
 */
#include "Reports.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "File.h"
#include "StdOut.h"

using sumwise::MD5_CTX;
using sumwise::MD5_DigestType;
using sumwise::MD5DigestToString;
using sumwise::MD5Final;
using sumwise::MD5Init;
using sumwise::MD5Update;

namespace {

// The characters before the first NUL, or all of them.
std::span<const char> Text(std::span<const char> chars) {
    std::size_t n = 0;
    while (n < chars.size() && chars[n] != '\0') ++n;
    return chars.first(n);
}

}  // namespace

void MDPrint(MD5_DigestType digest) {
    // Filled to the last element with digits and no NUL; WriteString stops at the span's end.
    std::array<char, 32> text;
    MD5DigestToString(digest, text);
    WriteString(text);
}

void MDString(std::span<const char> string) {
    const std::span<const char> text = Text(string);
    MD5_CTX context = MD5Init();
    MD5Update(context, std::as_bytes(text), static_cast<std::uint32_t>(text.size()));
    MD5_DigestType digest;
    MD5Final(context, digest);

    WriteString("MD5(\"");
    WriteString(text);
    WriteString("\") = ");
    MDPrint(digest);
    WriteLn();
}

void MDFile(std::span<const char> filename) {
    const std::span<const char> name = Text(filename);
    File file;
    if (!FileOpen(file, name)) {
        WriteString(name);
        WriteString(" can't be opened");
        WriteLn();
        // Nothing to close: a failed FileOpen keeps no handle.
        return;
    }

    MD5_CTX context = MD5Init();
    // Pieces of up to 1024 bytes, digested in place in the file layer's buffer
    // (FileClose clears it).
    for (auto piece = FileRead(file, 1024); !piece.empty(); piece = FileRead(file, 1024)) {
        // The piece is a view that a later FileRead may overwrite, so it is digested before the
        // next one is asked for.
        MD5Update(context, piece, static_cast<std::uint32_t>(piece.size()));
    }
    MD5_DigestType digest;
    MD5Final(context, digest);
    FileClose(file);

    WriteString("MD5(");
    WriteString(name);
    WriteString(") = ");
    MDPrint(digest);
    WriteLn();
}
