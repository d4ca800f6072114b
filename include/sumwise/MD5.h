// MD5 message digest (RFC 1321): create a context, absorb bytes, finish into a
// digest (or release the context unfinished), render a digest as text or as
// its 16 bytes. Pure computation: no I/O. Needs C++20 (std::span).
//
// Not for security. MD5 is broken as a cryptographic hash: different messages
// with the same digest are cheap to make. It is fit only for detecting
// accidental change and for compatibility with formats and tools that use it;
// never for signatures, passwords or keys, nor for integrity against anyone
// who may change the data on purpose.
//
// Threads. Separate contexts may be used on separate threads at once. The
// engine's one mutable global is its choice of block kernel on x86 (which of
// its kernels runs fastest on this core, measured once the process has
// digested 256 KiB): relaxed atomics, safe from any thread, and every kernel
// gives the same digest. One context must not be used by two threads at once: a
// caller that shares one brings its own lock. MD5HeapExhausted() runs on the
// thread whose MD5Init found no room; a replacement may thus run on several
// threads at once.
//
// Names. Everything is in namespace sumwise, so that the header may stand
// beside other MD5 headers (OpenSSL's <openssl/md5.h> has an MD5_CTX too) in
// either order.
//
// Examples, whole (docs/library.md has more; the test LibraryExamples
// compiles these as they stand, in a file of their own):
//     #include <sumwise/MD5.h>
//
//     #include <cstddef>
//     #include <istream>
//     #include <span>
//     #include <string>
//     #include <string_view>
//
//     // A string's digest in its text form, 32 upper-case hexadecimal digits:
//     // HexOfString("abc") == "900150983CD24FB0D6963F7D28E17F72".
//     std::string HexOfString(std::string_view text) {
//         sumwise::MD5_CTX context = sumwise::MD5Init();
//         sumwise::MD5Update(context, std::as_bytes(std::span(text)));  // any size
//         sumwise::MD5_DigestType digest;
//         sumwise::MD5Final(context, digest);  // releases the context
//         char hex[33];                        // the digits and a NUL
//         sumwise::MD5DigestToString(digest, hex);
//         return hex;
//     }
//
//     // A stream read in pieces: the pieces' sizes never change the digest.
//     sumwise::MD5_DigestType DigestOfStream(std::istream& in) {
//         sumwise::MD5_CTX context = sumwise::MD5Init();
//         char piece[4096];
//         do {
//             in.read(piece, sizeof piece);
//             const auto got = static_cast<std::size_t>(in.gcount());
//             sumwise::MD5Update(context, std::as_bytes(std::span(piece, got)));
//         } while (in);
//         sumwise::MD5_DigestType digest;
//         sumwise::MD5Final(context, digest);
//         return digest;
//     }
#pragma once

// Said once, here, rather than as "'std::span' has not been declared" and
// the errors that follow it.
#if defined(__has_include)
#if __has_include(<version>)
#include <version>
#endif
#endif
#if !defined(__cpp_lib_span)
#error "<sumwise/MD5.h> needs C++20 and its <span>: compile with -std=c++20 or a later standard"
#else

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace sumwise {

// A digest value. Its byte form, the 16-byte message digest of RFC 1321, is
// word 0 first and word 3 last, each word least significant byte first.
using MD5_DigestType = std::array<std::uint32_t, 4>;

// Handle of one digest in progress; the record behind it is private to the
// engine. Null means no context.
struct MD5_CTX_RECORD;
using MD5_CTX = MD5_CTX_RECORD*;

// Returns a new, open context. Never returns null: when the heap cannot supply
// the record, MD5HeapExhausted() is called instead, which by default throws
// std::bad_alloc out of MD5Init.
MD5_CTX MD5Init();

// Absorbs all of `data` into `context`, whatever its size. An empty span does
// nothing and does not look at `context` (null is harmless then). The digest
// depends only on the concatenation of the bytes absorbed, never on how they
// were split into calls. Messages of any length are digested correctly: the
// count is 64 bits wide, as RFC 1321 has it.
void MD5Update(MD5_CTX context, std::span<const std::byte> data);

// The same for the first `length` bytes of `data`. A `length` beyond
// data.size() is cut to data.size(): bytes outside the span are never read.
// A length of 0 does nothing and does not look at `context`. The length is
// 32 bits wide, so it takes an argument of a type no wider (an int literal,
// a std::uint32_t, a std::size_t of a 32-bit target); one of a wider type,
// such as a 64-bit std::size_t, does not compile (below): past 4 GiB its
// value would be cut. For a count of any size, pass the span alone,
// MD5Update(context, data.first(count)).
void MD5Update(MD5_CTX context, std::span<const std::byte> data, std::uint32_t length);

// Chosen over the form above for a length of a type wider than 32 bits, to
// fail the compile instead of narrowing.
template <class Length>
    requires(sizeof(Length) > sizeof(std::uint32_t) && (std::is_arithmetic_v<Length> || std::is_enum_v<Length>))
void MD5Update(MD5_CTX, std::span<const std::byte>, Length) {
    static_assert(sizeof(Length) <= sizeof(std::uint32_t),
                  "MD5Update's length is 32 bits: for a wider count, pass the span alone, "
                  "MD5Update(context, data.first(count))");
}

// Pads the message, appends its length in bits, stores the digest in `digest`,
// fills the context record with zero bytes, releases it and sets `context` to
// null. `context` must be an open context from MD5Init.
void MD5Final(MD5_CTX& context, MD5_DigestType& digest);

// Releases a context without finishing it: fills the record with zero bytes,
// as MD5Final does, and releases it. Null does nothing. For a context that
// is given up (an error or an exception between MD5Init and MD5Final), so
// that no message data stays behind; a handle may be tied to a scope with
// it as the deleter of a std::unique_ptr:
//     std::unique_ptr<sumwise::MD5_CTX_RECORD, decltype(&sumwise::MD5Discard)>
//         owner(sumwise::MD5Init(), sumwise::MD5Discard);
// and owner.release() hands the handle on to MD5Final. The caller's copies
// of the handle are not changed, and none may be used again.
void MD5Discard(MD5_CTX context);

// Writes `digest`'s byte form, the 16-byte message digest of RFC 1321, into
// `result`: word 0 first, each word least significant byte first, on a host
// of either byte order. These are the bytes that other MD5 tools and
// libraries give as the digest.
void MD5DigestToBytes(const MD5_DigestType& digest, std::span<std::byte, 16> result);

// Writes the 32 upper-case hexadecimal digits of `digest`'s byte form into
// `result`, two per byte, high half first. Digits that do not fit are dropped;
// a NUL follows the digits only when room remains (so a capacity of exactly 32
// gives the digits with no terminator).
void MD5DigestToString(const MD5_DigestType& digest, std::span<char> result);

// Seam for the program: MD5Init calls this when the heap has no room for a
// context record. It must not return. The library's default (a weak
// definition) throws std::bad_alloc, which leaves nothing allocated; a program
// replaces it by defining sumwise::MD5HeapExhausted itself in one of its own
// object files (the sumwise command ends in its run-time stop instead).
[[noreturn]] void MD5HeapExhausted();

// Many messages at once. A core's vector unit carries one message in each
// lane of a register (4, 8 or 16, by what the core offers), so a batch of
// independent messages is digested several times faster than one after
// another; one or two messages take the single-stream road, at its speed.
// Both run on the caller's thread, in the caller's arrays and a small fixed
// working area: nothing is allocated per message. The engine chooses the
// fastest form this core runs, once, at the first batch.
//
// digests[i] becomes the digest of messages[i], as MD5Init, MD5Update and
// MD5Final would give it. Any count (none included), any lengths, any
// alignment; the messages may overlap or repeat (`digests` must not overlap
// them). When digests.size() != messages.size(), throws
// std::invalid_argument and writes nothing.
void MD5DigestMany(std::span<const std::span<const std::byte>> messages, std::span<MD5_DigestType> digests);

// Absorbs pieces[i] into contexts[i] for every i, exactly as
// MD5Update(contexts[i], pieces[i]) would (a context holding a partial block
// included), at batch speed: for many messages that arrive a piece at a time.
// When the sizes differ, a context is null or the same context stands twice,
// throws std::invalid_argument and absorbs nothing.
void MD5UpdateMany(std::span<const MD5_CTX> contexts, std::span<const std::span<const std::byte>> pieces);

}  // namespace sumwise

#endif  // __cpp_lib_span
