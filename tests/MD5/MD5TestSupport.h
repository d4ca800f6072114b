#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "MD5.h"

inline std::span<const std::byte> AsBytes(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

inline std::string Hex(const MD5_DigestType& digest) {
    char text[32];
    MD5DigestToString(digest, text);
    return std::string(text, sizeof text);
}

// Digests `message` fed in pieces of the given sizes (their sum must be the
// message length), using the whole remaining message as each call's array.
inline std::string DigestInPieces(std::span<const std::byte> message, const std::vector<std::size_t>& pieces) {
    MD5_CTX context = MD5Init();
    std::size_t pos = 0;
    for (std::size_t piece : pieces) {
        MD5Update(context, message.subspan(pos), static_cast<std::uint32_t>(piece));
        pos += piece;
    }
    MD5_DigestType digest;
    MD5Final(context, digest);
    return Hex(digest);
}

inline std::string DigestOf(std::span<const std::byte> message) { return DigestInPieces(message, {message.size()}); }
inline std::string DigestOf(std::string_view text) { return DigestOf(AsBytes(text)); }
