// HMAC-MD5 (RFC 2104): MD5((K ^ opad) || MD5((K ^ ipad) || message)), with K
// the key padded with zeros to a block, or the digest of a longer key.
#include <cstddef>

#include <sumwise/MD5.h>

#include "MD5Internal.h"

namespace sumwise {

MD5Hmac::MD5Hmac(std::span<const std::byte> key) noexcept {
    std::byte block[MD5BlockSize] = {};
    if (key.size() > MD5BlockSize) {
        const std::array<std::byte, MD5DigestSize> digest = MD5DigestBytes(MD5Digest(key));
        for (std::size_t i = 0; i < digest.size(); ++i) block[i] = digest[i];
    } else {
        for (std::size_t i = 0; i < key.size(); ++i) block[i] = key[i];
    }
    for (std::byte& b : block) b ^= std::byte{0x36};
    keyedInner_.Update(block);
    for (std::byte& b : block) b ^= std::byte{0x36 ^ 0x5C};
    keyedOuter_.Update(block);
    MD5Wipe(block, sizeof block);
    inner_ = keyedInner_;
}

MD5_DigestType MD5Hmac::Digest() const noexcept {
    std::array<std::byte, MD5DigestSize> inner = inner_.DigestBytes();
    MD5Hasher outer = keyedOuter_;
    outer.Update(inner);
    MD5Wipe(inner.data(), inner.size());
    return outer.Digest();
}

MD5_DigestType MD5HmacDigest(std::span<const std::byte> key, std::span<const std::byte> message) noexcept {
    MD5Hmac mac(key);
    mac.Update(message);
    return mac.Digest();
}

}  // namespace sumwise
