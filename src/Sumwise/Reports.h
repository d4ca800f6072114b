// Digests turned into report lines on standard output.
#pragma once

#include <span>

#include <sumwise/MD5.h>

// Writes the 32 upper-case hexadecimal digits of `digest`; no end of line.
void MDPrint(sumwise::MD5_DigestType digest);

// Digests the characters of `string` up to its first NUL (all of them when it
// holds none) and writes the string report line:
//   MD5("<string>") = <digest> CR LF
// `string` is never changed.
void MDString(std::span<const char> string);

// Digests every byte of the file named by the characters of `filename` up to
// its first NUL (all when none) and writes the file report line
//   MD5(<filename>) = <digest> CR LF
// or, when the file cannot be opened (a directory included), the open-failure
// line
//   <filename> can't be opened CR LF
// The file is read in pieces of up to 1024 bytes and closed before the line is
// written. A failed read ends the program in run-time stop 4.
void MDFile(std::span<const char> filename);
