// MD5 message digest (RFC 1321): a digest held by value (MD5Hasher) or in one
// call (MD5Digest); a context behind a handle: create it, absorb bytes, finish
// into a digest (or release the context unfinished); a digest's text and its
// 16 bytes; a saved state that goes on in Go's crypto/md5 and back; HMAC-MD5.
// Pure computation: no I/O. Needs C++20 (std::span).
//
// Not for security. MD5 is broken as a cryptographic hash: different messages
// with the same digest are cheap to make. It is fit only for detecting
// accidental change and for compatibility with formats and tools that use it;
// never for signatures, passwords or keys, nor for integrity against anyone
// who may change the data on purpose.
//
// Threads. Separate contexts may be used on separate threads at once. The
// engine's choice of block kernel on x86 (which of its kernels runs fastest
// on this core, measured once the process has digested 256 KiB) and of batch
// kernel (at the first batch) are relaxed atomics, safe from any thread, and
// every kernel gives the same digest. One context must not be used by two threads at once: a
// caller that shares one brings its own lock; so must one MD5Hasher's. The
// handler of an exhausted heap runs on the thread whose MD5Init found no
// room; it may thus run on several threads at once.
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
//     // A string's digest in one call, as md5sum writes it, in lower case:
//     // Md5sumOfString("abc") == "900150983cd24fb0d6963f7d28e17f72".
//     std::string Md5sumOfString(std::string_view text) {
//         return sumwise::MD5DigestHex(sumwise::MD5Digest(text));
//     }
//
//     // The same through a context, in the command's text form, 32
//     // upper-case hexadecimal digits:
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
#include <string>
#include <string_view>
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
// the record, the handler of an exhausted heap is called instead (see
// MD5SetHeapHandler below), which by default throws std::bad_alloc out of
// MD5Init. A handle that is dropped leaks its record.
//
// Misuse ends the program. A null context given to a call that needs one
// (MD5Update with bytes, MD5Final), or a context already released by MD5Final
// or MD5Discard (a copy of the handle, used again), ends the program with
// std::abort after one line on standard error that names the call and the
// fault ("sumwise::MD5Final: the context is null", "...: the context was
// released already"); it never digests into freed memory, and a record is
// never released twice. The check reads the record's mark, which the release
// leaves behind; once a later MD5Init has taken the same memory, a stale
// handle names that new context and cannot be told from it.
[[nodiscard]] MD5_CTX MD5Init();

// Absorbs all of `data` into `context`, whatever its size. An empty span does
// nothing and does not look at `context` (null is harmless then). The digest
// depends only on the concatenation of the bytes absorbed, never on how they
// were split into calls. Messages of any length are digested correctly: the
// count is 64 bits wide, as RFC 1321 has it.
void MD5Update(MD5_CTX context, std::span<const std::byte> data);

// The same for the first `length` bytes of `data`. A `length` beyond
// data.size() is cut to data.size(): bytes outside the span are never read.
// A length of 0 does nothing and does not look at `context`. The length is
// 32 bits wide, so it takes an integer of a type no wider (an int literal,
// a std::uint32_t, a std::size_t of a 32-bit target); any other type does not
// compile (below): one wider than 32 bits, such as a 64-bit std::size_t or
// __int128, whose value past 4 GiB would be cut; bool, a character type or
// floating point, which would be a count by accident; a class such as
// std::atomic. For a count of any size, pass the span alone,
// MD5Update(context, data.first(count)).
void MD5Update(MD5_CTX context, std::span<const std::byte> data, std::uint32_t length);

// What the 32-bit form above takes as its length: an integer of at most 32
// bits that is neither bool nor a character type, or an unscoped enumeration
// of that size.
template <class Length>
inline constexpr bool MD5LengthFits =
    sizeof(Length) <= sizeof(std::uint32_t) &&
    ((std::is_integral_v<Length> && !std::is_same_v<Length, bool> && !std::is_same_v<Length, char> &&
      !std::is_same_v<Length, signed char> && !std::is_same_v<Length, unsigned char> &&
      !std::is_same_v<Length, wchar_t> && !std::is_same_v<Length, char8_t> &&
      !std::is_same_v<Length, char16_t> && !std::is_same_v<Length, char32_t>) ||
     (std::is_enum_v<Length> && std::is_convertible_v<Length, std::uint32_t>));

// Chosen over the form above for a length of any other type, to fail the
// compile instead of converting it.
template <class Length>
    requires(!MD5LengthFits<std::remove_cvref_t<Length>>)
void MD5Update(MD5_CTX, std::span<const std::byte>, const Length&) {
    static_assert(MD5LengthFits<std::remove_cvref_t<Length>>,
                  "MD5Update's length is 32 bits: for a wider count, pass the span alone, "
                  "MD5Update(context, data.first(count))");
}

// Pads the message, appends its length in bits, stores the digest in `digest`,
// fills the context record with zero bytes, releases it and sets `context` to
// null. `context` must be an open context from MD5Init (above, for misuse).
void MD5Final(MD5_CTX& context, MD5_DigestType& digest);

// Releases a context without finishing it: fills the record with zero bytes,
// as MD5Final does, and releases it. Null does nothing. For a context that
// is given up (an error or an exception between MD5Init and MD5Final), so
// that no message data stays behind; a handle may be tied to a scope with
// it as the deleter of a std::unique_ptr:
//     std::unique_ptr<sumwise::MD5_CTX_RECORD, decltype(&sumwise::MD5Discard)>
//         owner(sumwise::MD5Init(), sumwise::MD5Discard);
// and owner.release() hands the handle on to MD5Final. The caller's copies
// of the handle are not changed, and none may be used again: a second
// MD5Discard or MD5Final of the same record ends the program (above).
void MD5Discard(MD5_CTX context);

// ---- Digests held by value ----------------------------------------------
//
// The forms below need no handle and no heap: MD5Hasher is a digest in
// progress held by value, MD5Digest a whole message's digest in one call.
// They run on the same engine as the contexts above and give the same digests.

// A digest's size in bytes, the size of the blocks MD5 works on, and the size
// of a saved state (MD5Hasher::SaveState).
inline constexpr std::size_t MD5DigestSize = 16;
inline constexpr std::size_t MD5BlockSize = 64;
inline constexpr std::size_t MD5StateSize = 92;

// The engine's state of one digest in progress, shared by the context record
// and MD5Hasher. Its fields are the engine's: callers never read or write them.
struct MD5State {
    MD5_DigestType state;             // chaining words A, B, C, D
    std::uint64_t bytecount;          // bytes absorbed
    std::byte buffer[MD5BlockSize];   // the first bytecount % 64 bytes are pending
};

// A digest in progress, held by value: no heap, 88 bytes, made and copied as
// cheaply as that. A copy is a fork: both go on alone. A moved-from hasher is
// reset, as new. Update absorbs any number of bytes; Digest gives the digest
// of the bytes absorbed so far and leaves the hasher as it was, so more bytes
// may follow. The digest depends only on the concatenation of the bytes.
//
// It wipes itself when destroyed, as MD5Final and MD5Discard wipe a context's
// record: it holds up to 63 message bytes, and for a keyed use (MD5Hmac) its
// chaining words stand for the key. So it is not trivially destructible, nor
// trivially copyable, though a copy is a plain copy of its bytes; Reset wipes
// the pending bytes too.
//
// Threads: separate hashers may be used on separate threads at once; the
// const calls (Digest, SaveState) of one hasher may run on several threads
// at once; Update, Reset and assignment need the hasher to themselves.
class MD5Hasher {
public:
    // A hasher that has absorbed nothing.
    constexpr MD5Hasher() noexcept
        : state_{{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u}, 0, {}} {}
    MD5Hasher(const MD5Hasher&) noexcept = default;
    MD5Hasher& operator=(const MD5Hasher&) noexcept = default;
    MD5Hasher(MD5Hasher&& other) noexcept;
    MD5Hasher& operator=(MD5Hasher&& other) noexcept;
    ~MD5Hasher();

    // Absorbs all of `data`, whatever its size. Messages of any length are
    // digested correctly: the count is 64 bits wide, as RFC 1321 has it.
    void Update(std::span<const std::byte> data) noexcept;
    void Update(std::span<const unsigned char> data) noexcept { Update(std::as_bytes(data)); }
    void Update(std::string_view text) noexcept { Update(std::as_bytes(std::span(text.data(), text.size()))); }

    // The digest of the bytes absorbed so far; the hasher is unchanged.
    [[nodiscard]] MD5_DigestType Digest() const noexcept;
    // The same as its 16 bytes (MD5DigestBytes).
    [[nodiscard]] std::array<std::byte, MD5DigestSize> DigestBytes() const noexcept;

    // Back to a hasher that has absorbed nothing; the pending bytes are wiped.
    void Reset() noexcept;

    // The state, in the layout of Go's crypto/md5 (MarshalBinary), so that a
    // digest begun here may go on in Go and back, or later in another process:
    // the 4 bytes "md5" 0x01, the four chaining words each big-endian, the
    // 64-byte block buffer (the pending bytes, then zeros), and the count of
    // bytes absorbed, a big-endian 64-bit number.
    //
    // The state is not a digest and no secret: its buffer holds the message's
    // last count % 64 bytes as they are, and with the chaining words anyone
    // may go on with the message. Nothing in it is authenticated: a state that
    // was changed loads as well as the one that was saved, and gives another
    // digest. Keep it as you would keep the message, and protect it where it
    // travels as you would protect the message.
    [[nodiscard]] std::array<std::byte, MD5StateSize> SaveState() const noexcept;

    // A hasher that goes on from a state that SaveState (or Go's MarshalBinary)
    // wrote. Throws std::invalid_argument for anything that is not such a
    // state: a size other than 92 bytes, another magic or version, bytes other
    // than zeros after the pending ones; no hasher is made from it then.
    [[nodiscard]] static MD5Hasher LoadState(std::span<const std::byte> state);

private:
    friend struct MD5HasherAccess;  // the engine's batch forms (MD5UpdateMany)
    MD5State state_;
};

// The digest of `data`, in one call: no heap, no handle.
[[nodiscard]] MD5_DigestType MD5Digest(std::span<const std::byte> data) noexcept;
[[nodiscard]] inline MD5_DigestType MD5Digest(std::span<const unsigned char> data) noexcept {
    return MD5Digest(std::as_bytes(data));
}
[[nodiscard]] inline MD5_DigestType MD5Digest(std::string_view text) noexcept {
    return MD5Digest(std::as_bytes(std::span(text.data(), text.size())));
}

// ---- More forms of a digest ---------------------------------------------

// `digest`'s 16 bytes, as MD5DigestToBytes writes them.
[[nodiscard]] std::array<std::byte, MD5DigestSize> MD5DigestBytes(const MD5_DigestType& digest) noexcept;

// The letters of a digest's hexadecimal text: upper case, as the sumwise
// command and MD5DigestToString write it, or lower case, as md5sum, Python's
// hexdigest(), Go and HTTP's ETags write it.
enum class MD5Letters { Upper, Lower };

// The 32 hexadecimal digits of `digest`'s byte form, two per byte, high half
// first, and a NUL: text.data() is a C string. No buffer to get wrong.
[[nodiscard]] std::array<char, 2 * MD5DigestSize + 1> MD5DigestText(const MD5_DigestType& digest,
                                                                    MD5Letters letters) noexcept;

// The same 32 digits, in lower case, as a std::string (which may throw
// std::bad_alloc).
[[nodiscard]] std::string MD5DigestHex(const MD5_DigestType& digest);

// ---- HMAC-MD5 ------------------------------------------------------------
//
// HMAC-MD5 (RFC 2104) for the protocols that still require it: RADIUS,
// CRAM-MD5, older signing schemes. No forgery of HMAC-MD5 is known that MD5's
// collisions give, but it is no choice for anything new: use HMAC-SHA-256 from
// a cryptographic library there. Never use it to store passwords (it is fast,
// so a guess costs nothing) or to derive keys. Compare a MAC that you received
// with one you computed in constant time (not with ==, which stops at the
// first byte that differs and so tells an attacker how many were right).
// The key is any number of bytes; a key longer than 64 bytes is first
// digested, as RFC 2104 has it.

// A MAC in progress, held by value as MD5Hasher is (and wiped as it is, when
// destroyed): copyable (a fork), movable, no heap. A moved-from MD5Hmac has
// lost its key: assign it another before using it again.
class MD5Hmac {
public:
    explicit MD5Hmac(std::span<const std::byte> key) noexcept;
    explicit MD5Hmac(std::string_view key) noexcept
        : MD5Hmac(std::as_bytes(std::span(key.data(), key.size()))) {}

    // Absorbs all of `data`, whatever its size.
    void Update(std::span<const std::byte> data) noexcept { inner_.Update(data); }
    void Update(std::span<const unsigned char> data) noexcept { inner_.Update(data); }
    void Update(std::string_view text) noexcept { inner_.Update(text); }

    // The MAC of the bytes absorbed so far; the MAC in progress is unchanged.
    [[nodiscard]] MD5_DigestType Digest() const noexcept;
    // Back to the key alone, as just made.
    void Reset() noexcept { inner_ = keyedInner_; }

private:
    MD5Hasher inner_;       // the key ^ ipad block, then the message
    MD5Hasher keyedInner_;  // the key ^ ipad block alone, for Reset
    MD5Hasher keyedOuter_;  // the key ^ opad block
};

// The HMAC-MD5 of `message` under `key`, in one call.
[[nodiscard]] MD5_DigestType MD5HmacDigest(std::span<const std::byte> key, std::span<const std::byte> message) noexcept;
[[nodiscard]] inline MD5_DigestType MD5HmacDigest(std::string_view key, std::string_view message) noexcept {
    return MD5HmacDigest(std::as_bytes(std::span(key.data(), key.size())),
                         std::as_bytes(std::span(message.data(), message.size())));
}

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

// Seam for the program: what MD5Init does when the heap has no room for a
// context record. MD5Init calls the handler set with MD5SetHeapHandler, in the
// manner of std::set_new_handler: a handler makes room and returns, and
// MD5Init tries again; or it throws (the exception leaves MD5Init, with
// nothing allocated), or it ends the program. With none set, MD5Init calls
// MD5HeapExhausted(), which must not return. The library's default of it (a
// weak definition) throws std::bad_alloc.
//
// A handler set at run time takes effect from anywhere: from the program,
// from a static library or a shared object it links (a constructor of theirs
// may set it: the handler is constant-initialised, so no order of start-up
// matters). A definition of sumwise::MD5HeapExhausted replaces the default
// only in one of the program's own object files (the sumwise command ends in
// its run-time stop so); in a static library the linker never takes an object
// for it, and in a shared object the program's own copy of the default wins.
//
// MD5SetHeapHandler returns the handler set before (null for none); null sets
// none again. Both calls are safe from any thread; a handler may be called on
// several threads at once.
using MD5HeapHandler = void (*)();
MD5HeapHandler MD5SetHeapHandler(MD5HeapHandler handler) noexcept;
[[nodiscard]] MD5HeapHandler MD5GetHeapHandler() noexcept;
[[noreturn]] void MD5HeapExhausted();

// Many messages at once. A core's vector unit carries one message in each
// lane of a register (4, 8 or 16, by what the core offers), so a batch of
// independent messages is digested several times faster than one after
// another; one or two messages take the single-stream road, at its speed.
// Both run on the caller's thread, in the caller's arrays and a small fixed
// working area: nothing is allocated per message. The engine chooses the
// fastest form this core runs (of two within 5 %, the narrower), once, at
// the first batch.
//
// digests[i] becomes the digest of messages[i], as MD5Digest (or MD5Init,
// MD5Update and MD5Final) would give it. Any count (none included), any lengths, any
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

// The same for hashers held by value: hashers[i] absorbs pieces[i], exactly
// as hashers[i].Update(pieces[i]) would. When the sizes differ, throws
// std::invalid_argument and absorbs nothing.
void MD5UpdateMany(std::span<MD5Hasher> hashers, std::span<const std::span<const std::byte>> pieces);

}  // namespace sumwise

#endif  // __cpp_lib_span
