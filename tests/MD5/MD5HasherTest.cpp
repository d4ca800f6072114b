// The forms held by value: MD5Hasher (its copies, moves, Reset, Digest so
// far), the one-call MD5Digest, the output forms, the saved state in Go's
// layout, and HMAC-MD5 with RFC 2202's cases.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <sumwise/MD5.h>

#include "MD5TestSupport.h"
#include "Oracle.h"
#include "Vectors.h"

namespace {

static_assert(sizeof(MD5Hasher) == 88);
static_assert(std::is_nothrow_default_constructible_v<MD5Hasher>);
static_assert(std::is_nothrow_copy_constructible_v<MD5Hasher> && std::is_nothrow_move_constructible_v<MD5Hasher>);
static_assert(std::is_nothrow_copy_assignable_v<MD5Hasher> && std::is_nothrow_move_assignable_v<MD5Hasher>);
static_assert(!std::is_trivially_destructible_v<MD5Hasher>);  // it wipes itself
static_assert(MD5DigestSize == 16 && MD5BlockSize == 64 && MD5StateSize == 92);

std::string Upper(const MD5_DigestType& digest) { return MD5DigestText(digest, MD5Letters::Upper).data(); }

// The lengths of every class: empty, one byte, the last with one final block
// (55), the first with two (56), a block less one, one, one and a byte, and
// past 1 MiB with a tail.
const std::size_t kLengths[] = {0, 1, 55, 56, 63, 64, 65, (1u << 20) + 3};
// Piece sizes, taken in turn until the message is used up; 0: all at once.
const std::vector<std::size_t> kSplits[] = {{0}, {1}, {55}, {63, 1}, {64}, {65, 7}, {3, 128, 61}};

std::vector<std::byte> Message(std::size_t size) {
    std::mt19937 rng(static_cast<std::uint32_t>(size));
    return RandomBytes(rng, size);
}

void Feed(MD5Hasher& hasher, std::span<const std::byte> bytes, const std::vector<std::size_t>& split) {
    for (std::size_t pos = 0, turn = 0; pos < bytes.size(); ++turn) {
        const std::size_t piece = split[turn % split.size()] == 0 ? bytes.size() : split[turn % split.size()];
        const std::size_t take = std::min(piece, bytes.size() - pos);
        hasher.Update(bytes.subspan(pos, take));
        pos += take;
    }
}

// Every length and split through one hasher, through a copy taken halfway
// that goes on alone, and through MD5Digest, against libcrypto.
TEST(MD5Hasher, EveryLengthAndSplitAgreesWithLibcrypto) {
    for (const std::size_t size : kLengths) {
        const std::vector<std::byte> message = Message(size);
        const std::span<const std::byte> all(message);
        const std::string expected = OracleHex(all);
        EXPECT_EQ(Upper(MD5Digest(all)), expected) << size;
        for (const auto& split : kSplits) {
            MD5Hasher hasher;
            Feed(hasher, all.first(size / 2), split);
            MD5Hasher copy = hasher;
            Feed(copy, all.subspan(size / 2), split);
            Feed(hasher, all.subspan(size / 2), split);
            EXPECT_EQ(Upper(hasher.Digest()), expected) << size << " split " << split[0];
            EXPECT_EQ(Upper(copy.Digest()), expected) << size << " split " << split[0];
        }
    }
}

TEST(MD5Hasher, DigestSoFarLeavesTheHasherAsItWas) {
    MD5Hasher hasher;
    EXPECT_EQ(Upper(hasher.Digest()), EmptyDigest);
    hasher.Update(std::string_view("a"));
    EXPECT_EQ(Upper(hasher.Digest()), ADigest);
    EXPECT_EQ(Upper(hasher.Digest()), ADigest);
    hasher.Update(std::string_view("bc"));
    EXPECT_EQ(Upper(hasher.Digest()), AbcDigest);
    EXPECT_EQ(hasher.DigestBytes(), MD5DigestBytes(hasher.Digest()));
}

// A fork goes on alone; the original is not changed by it, nor it by the original.
TEST(MD5Hasher, ACopyIsAForkThatGoesOnAlone) {
    MD5Hasher hasher;
    hasher.Update(std::string_view("a"));
    MD5Hasher fork = hasher;
    fork.Update(std::string_view("bc"));
    EXPECT_EQ(Upper(hasher.Digest()), ADigest);
    EXPECT_EQ(Upper(fork.Digest()), AbcDigest);
    hasher = fork;  // copy-assigned: now the same state
    hasher.Update(std::string_view("d"));
    EXPECT_EQ(Upper(fork.Digest()), AbcDigest);
    EXPECT_EQ(Upper(hasher.Digest()), OracleHex("abcd"));
}

// A moved-from hasher is reset, as new: its pending bytes gone, usable again.
TEST(MD5Hasher, AMovedFromHasherIsAsNew) {
    const std::array<std::byte, 92> fresh = MD5Hasher().SaveState();
    MD5Hasher hasher;
    hasher.Update(std::string_view("ab"));
    MD5Hasher moved = std::move(hasher);
    EXPECT_EQ(hasher.SaveState(), fresh);  // NOLINT(bugprone-use-after-move): the contract
    moved.Update(std::string_view("c"));
    EXPECT_EQ(Upper(moved.Digest()), AbcDigest);

    MD5Hasher target;
    target.Update(std::string_view("xyz"));
    target = std::move(moved);
    EXPECT_EQ(moved.SaveState(), fresh);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(Upper(target.Digest()), AbcDigest);
    hasher.Update(std::string_view("abc"));
    EXPECT_EQ(Upper(hasher.Digest()), AbcDigest);
}

// Every byte as in a new hasher: the pending ones are gone, not only uncounted.
TEST(MD5Hasher, ResetStartsAgainAndWipesThePendingBytes) {
    const MD5Hasher fresh;
    MD5Hasher hasher;
    hasher.Update(Message(100));
    hasher.Reset();
    EXPECT_EQ(std::memcmp(&hasher, &fresh, sizeof hasher), 0);
    hasher.Update(std::string_view("abc"));
    EXPECT_EQ(Upper(hasher.Digest()), AbcDigest);
}

// Destroyed, it leaves no message byte and no chaining word behind.
TEST(MD5Hasher, DestructionWipesIt) {
    alignas(MD5Hasher) unsigned char storage[sizeof(MD5Hasher)];
    auto* hasher = new (storage) MD5Hasher;
    hasher->Update(Message(100));
    hasher->~MD5Hasher();
    for (const unsigned char byte : storage) ASSERT_EQ(byte, 0);
}

TEST(MD5Hasher, TheInputFormsGiveTheSameDigest) {
    const std::string text = "message digest";
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    MD5Hasher a, b, c;
    a.Update(std::string_view(text));
    b.Update(std::span<const unsigned char>(bytes));
    c.Update(AsBytes(text));
    EXPECT_EQ(Upper(a.Digest()), RfcSuite[3].digest);
    EXPECT_EQ(b.Digest(), a.Digest());
    EXPECT_EQ(c.Digest(), a.Digest());
    EXPECT_EQ(MD5Digest(text), a.Digest());
    EXPECT_EQ(MD5Digest(bytes), a.Digest());
}

TEST(MD5Hasher, TheOutputForms) {
    const MD5_DigestType digest = MD5Digest(std::string_view("abc"));
    EXPECT_STREQ(MD5DigestText(digest, MD5Letters::Upper).data(), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_STREQ(MD5DigestText(digest, MD5Letters::Lower).data(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(MD5DigestHex(digest), "900150983cd24fb0d6963f7d28e17f72");
    std::array<std::byte, 16> bytes;
    MD5DigestToBytes(digest, bytes);
    EXPECT_EQ(MD5DigestBytes(digest), bytes);
    EXPECT_EQ(bytes[0], std::byte{0x90});
    EXPECT_EQ(bytes[15], std::byte{0x72});
}

// ---- The saved state -----------------------------------------------------

std::vector<std::byte> Bytes(std::string_view text) {
    const auto span = AsBytes(text);
    return {span.begin(), span.end()};
}

// The layout, spelled out for "abc": magic, the initial words big-endian,
// "abc" and 61 zeros, the count 3 big-endian.
TEST(MD5State, TheLayoutOfGosMarshalBinary) {
    MD5Hasher hasher;
    hasher.Update(std::string_view("abc"));
    std::vector<std::byte> expected = Bytes(std::string_view("md5\x01", 4));
    for (const char* word : {"\x67\x45\x23\x01", "\xEF\xCD\xAB\x89", "\x98\xBA\xDC\xFE", "\x10\x32\x54\x76"}) {
        const auto w = Bytes(std::string_view(word, 4));
        expected.insert(expected.end(), w.begin(), w.end());
    }
    const auto abc = Bytes("abc");
    expected.insert(expected.end(), abc.begin(), abc.end());
    expected.resize(expected.size() + 61 + 7);
    expected.push_back(std::byte{3});
    const std::array<std::byte, 92> saved = hasher.SaveState();
    EXPECT_EQ(std::vector<std::byte>(saved.begin(), saved.end()), expected);
}

// Saved after every length class, loaded and finished: the digest of the
// whole; saved again at once: the same bytes.
TEST(MD5State, RoundTripAtEveryLength) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{55}, std::size_t{56}, std::size_t{63},
                                   std::size_t{64}, std::size_t{65}, std::size_t{127}, std::size_t{128},
                                   std::size_t{(1u << 20) + 3}}) {
        const std::vector<std::byte> message = Message(size + 100);
        const std::span<const std::byte> all(message);
        MD5Hasher hasher;
        hasher.Update(all.first(size));
        const std::array<std::byte, 92> saved = hasher.SaveState();
        MD5Hasher loaded = MD5Hasher::LoadState(saved);
        EXPECT_EQ(loaded.SaveState(), saved) << size;
        EXPECT_EQ(loaded.Digest(), hasher.Digest()) << size;
        loaded.Update(all.subspan(size));
        EXPECT_EQ(Upper(loaded.Digest()), OracleHex(all)) << size;
    }
}

// Anything that is not such a state is refused, and nothing is made of it.
TEST(MD5State, BadStatesAreRefused) {
    MD5Hasher hasher;
    hasher.Update(std::string_view("abc"));
    const std::array<std::byte, 92> good = hasher.SaveState();
    struct Bad {
        const char* what;
        std::vector<std::byte> state;
    };
    std::vector<Bad> bad = {
        {"empty", {}},
        {"a byte short", {good.begin(), good.end() - 1}},
        {"a byte more", {good.begin(), good.end()}},
        {"another magic", {good.begin(), good.end()}},
        {"another version", {good.begin(), good.end()}},
        {"a byte after the pending ones", {good.begin(), good.end()}},
        {"a byte in the buffer's last place", {good.begin(), good.end()}},
        {"a whole block's count with a pending byte", {good.begin(), good.end()}},
    };
    bad[2].state.push_back(std::byte{0});
    bad[3].state[2] = std::byte{'4'};
    bad[4].state[3] = std::byte{2};
    bad[5].state[20 + 3] = std::byte{1};
    bad[6].state[20 + 63] = std::byte{1};
    bad[7].state[91] = std::byte{64};
    for (const Bad& b : bad) EXPECT_THROW((void)MD5Hasher::LoadState(b.state), std::invalid_argument) << b.what;
    EXPECT_NO_THROW((void)MD5Hasher::LoadState(good));
}

// ---- HMAC-MD5 ------------------------------------------------------------

struct HmacCase {
    std::string key;
    std::string data;
    const char* mac;  // lower case, as RFC 2202 writes it
};

// RFC 2202, section 2: the seven test cases of HMAC-MD5.
const HmacCase kRfc2202[] = {
    {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
    {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
    {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
    {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19",
     std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
    {std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
    {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
     "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
     "6f630fad67cda0ee1fb1f562db3aa53e"},
};

TEST(MD5Hmac, Rfc2202InOneCallAndByteByByte) {
    for (const HmacCase& c : kRfc2202) {
        EXPECT_EQ(MD5DigestHex(MD5HmacDigest(c.key, c.data)), c.mac) << c.data;
        MD5Hmac mac(c.key);
        for (const char ch : c.data) mac.Update(std::string_view(&ch, 1));
        EXPECT_EQ(MD5DigestHex(mac.Digest()), c.mac) << c.data;
        EXPECT_EQ(MD5DigestHex(mac.Digest()), c.mac) << c.data;  // the MAC so far, unchanged
        MD5Hmac fork = mac;
        fork.Update(std::string_view("more"));
        EXPECT_NE(fork.Digest(), mac.Digest());
        mac.Reset();
        mac.Update(c.data);
        EXPECT_EQ(MD5DigestHex(mac.Digest()), c.mac) << c.data;
    }
}

}  // namespace
