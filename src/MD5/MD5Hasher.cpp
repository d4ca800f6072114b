// The digest held by value, the one-call digest, and the saved state in the
// layout of Go's crypto/md5.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include <sumwise/MD5.h>

#include "MD5Internal.h"

namespace sumwise {

namespace {

// The saved state: magic, chaining words, buffer, count (Go's MarshalBinary).
constexpr std::array<std::byte, 4> kStateMagic = {std::byte{'m'}, std::byte{'d'}, std::byte{'5'}, std::byte{1}};
constexpr std::size_t kWordsAt = kStateMagic.size();
// With a 4-byte magic the chaining words start at 4, the buffer at 20 and the count at 84, so the
// state ends at 92.
constexpr std::size_t kBufferAt = kWordsAt + 4 * 4;
constexpr std::size_t kCountAt = kBufferAt + MD5BlockSize;
static_assert(kCountAt + 8 == MD5StateSize);

// Writes the low `bytes` bytes of `value`, highest first: 0x01020304 with 4 gives 01 02 03 04.
// `bytes` must not exceed 8, or the shift would reach the width of the value.
void PutBigEndian(std::byte* out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::byte>(value >> (8 * (bytes - 1 - i)));
}

std::uint64_t GetBigEndian(const std::byte* in, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = value << 8 | std::to_integer<std::uint64_t>(in[i]);
    return value;
}

}  // namespace

// The source is reset, so it keeps no copy of the pending message bytes and can start a new
// message.
MD5Hasher::MD5Hasher(MD5Hasher&& other) noexcept : state_(other.state_) { other.Reset(); }

MD5Hasher& MD5Hasher::operator=(MD5Hasher&& other) noexcept {
    // Without this test, a self-move would reset the very state it had just kept.
    if (this != &other) {
        state_ = other.state_;
        other.Reset();
    }
    return *this;
}

MD5Hasher::~MD5Hasher() { MD5Wipe(&state_, sizeof state_); }

void MD5Hasher::Update(std::span<const std::byte> data) noexcept { MD5Absorb(state_, data); }

MD5_DigestType MD5Hasher::Digest() const noexcept {
    // Finishing changes the state, so it runs on a copy: the hasher can take more data afterwards,
    // and Digest can be called again. The copy holds pending message bytes too, hence the wipe
    // before returning.
    MD5State finished = state_;
    MD5Finish(finished);
    const MD5_DigestType digest = finished.state;
    MD5Wipe(&finished, sizeof finished);
    return digest;
}

std::array<std::byte, MD5DigestSize> MD5Hasher::DigestBytes() const noexcept { return MD5DigestBytes(Digest()); }

void MD5Hasher::Reset() noexcept {
    // The wipe covers the chaining words as well, so their initial values must be set after it.
    MD5Wipe(&state_, sizeof state_);
    state_.state = MD5InitialState;
}

std::array<std::byte, MD5StateSize> MD5Hasher::SaveState() const noexcept {
    std::array<std::byte, MD5StateSize> saved{};  // the buffer's unused bytes stay zero
    for (std::size_t i = 0; i < kStateMagic.size(); ++i) saved[i] = kStateMagic[i];
    for (std::size_t i = 0; i < 4; ++i) PutBigEndian(&saved[kWordsAt + 4 * i], state_.state[i], 4);
    // Only the bytes of the unfinished block are saved: a count of 150 leaves 22, stored at
    // offsets 20 to 41. Whatever else the live buffer holds stays out of the result.
    const std::size_t pending = state_.bytecount % MD5BlockSize;
    for (std::size_t i = 0; i < pending; ++i) saved[kBufferAt + i] = state_.buffer[i];
    PutBigEndian(&saved[kCountAt], state_.bytecount, 8);
    return saved;
}

MD5Hasher MD5Hasher::LoadState(std::span<const std::byte> saved) {
    // Checked first, since every index below relies on the full length.
    if (saved.size() != MD5StateSize) {
        throw std::invalid_argument("MD5Hasher::LoadState: a saved MD5 state is 92 bytes");
    }
    for (std::size_t i = 0; i < kStateMagic.size(); ++i) {
        if (saved[i] != kStateMagic[i]) {
            throw std::invalid_argument("MD5Hasher::LoadState: not a saved MD5 state (\"md5\" and version 1)");
        }
    }
    const std::uint64_t count = GetBigEndian(&saved[kCountAt], 8);
    const std::size_t pending = count % MD5BlockSize;
    // SaveState writes zeros here, so its own output passes. A count that is a multiple of 64 has
    // nothing pending, and all 64 bytes must be zero.
    for (std::size_t i = pending; i < MD5BlockSize; ++i) {
        if (saved[kBufferAt + i] != std::byte{0}) {
            throw std::invalid_argument("MD5Hasher::LoadState: bytes past the pending ones are not zero");
        }
    }
    // Built only once every check has passed, so a rejected input never yields a partly loaded
    // hasher.
    MD5Hasher hasher;
    for (std::size_t i = 0; i < 4; ++i) {
        hasher.state_.state[i] = static_cast<std::uint32_t>(GetBigEndian(&saved[kWordsAt + 4 * i], 4));
    }
    for (std::size_t i = 0; i < pending; ++i) hasher.state_.buffer[i] = saved[kBufferAt + i];
    hasher.state_.bytecount = count;
    return hasher;
}

MD5_DigestType MD5Digest(std::span<const std::byte> data) noexcept {
    MD5Hasher hasher;
    hasher.Update(data);
    return hasher.Digest();
}

}  // namespace sumwise
