/*
 * Turns a text or a file's bytes into one report line through the engine's init, update and final
 * calls. Both paths finish the digest before they write the first character, so nothing needs
 * taking back if reading stops midway. MDPrint then supplies the digits.
 */
#include "Reports.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "File.h"
#include "Output.h"
#include "Text.h"

using sumwise::MD5_CTX;
using sumwise::MD5_DigestType;
using sumwise::MD5DigestToString;
using sumwise::MD5Final;
using sumwise::MD5Init;
using sumwise::MD5Update;

void MDPrint(MD5_DigestType digest) {
    // Sized for the digits alone: WriteString needs no NUL, since it also stops at the end of the
    // span.
    std::array<char, 32> text;
    MD5DigestToString(digest, text);
    WriteString(text);
}

void MDString(std::span<const char> string) {
    const std::span<const char> text = TextOf(string);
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
    const std::span<const char> name = TextOf(filename);
    File file;
    if (!FileOpen(file, name)) {
        WriteString(name);
        WriteString(" can't be opened");
        WriteLn();
        return;
    }

    MD5_CTX context = MD5Init();
    // Pieces of up to 1024 bytes, digested in place in the file layer's buffer
    // (FileClose clears it). A failed read is the stop, with no line.
    for (;;) {
        const FilePiece piece = FileRead(file, 1024);
        StopOnFailure(piece.status);
        // An empty piece without a failure is the end of the file; an empty file digests zero
        // bytes.
        if (piece.bytes.empty()) break;
        MD5Update(context, piece.bytes, static_cast<std::uint32_t>(piece.bytes.size()));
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
