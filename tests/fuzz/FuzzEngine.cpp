// Engine fuzzer: any message, cut into any pieces, digests to the one-shot
// digest and to libcrypto's. Two contexts fed with different cuts of the same
// message are open at once and must not disturb each other; one of them is
// given lengths beyond its arrays, which the engine cuts to the arrays.
//
// Input layout: byte 0 gives the number k of cut bytes (mod 16), the next k
// bytes are the cut sizes, used in turn until the message is consumed; the
// rest is the message. A cut byte c below 200 is a piece of c bytes (0
// included); from 200 on it is (c - 200) whole blocks.
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include <sumwise/MD5.h>

using namespace sumwise;

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

std::size_t PieceSize(std::uint8_t cut) { return cut < 200 ? cut : 64u * (cut - 200u); }

// Feeds `message` into `context`, cutting it by `cuts` (cycled, starting at
// `first`), one piece per call. With `wholeRest` each call gets the whole rest
// of the message as its array, so the engine must honour `length`; otherwise
// it gets exactly the piece with a `length` beyond it, which the engine cuts
// to the array.
void Feed(MD5_CTX context, std::span<const std::byte> message, std::span<const std::uint8_t> cuts, std::size_t first,
          bool wholeRest) {
    std::size_t pos = 0;
    std::size_t turn = first;
    std::size_t idle = 0;  // consecutive empty pieces; past a full cycle the rest goes in whole
    while (pos < message.size()) {
        std::size_t piece = cuts.empty() ? message.size() : PieceSize(cuts[turn++ % cuts.size()]);
        if (piece == 0 && ++idle > cuts.size()) piece = message.size() - pos;
        if (piece != 0) idle = 0;
        if (piece > message.size() - pos) piece = message.size() - pos;
        if (wholeRest) {
            MD5Update(context, message.subspan(pos), static_cast<std::uint32_t>(piece));
        } else {
            MD5Update(context, message.subspan(pos, piece), static_cast<std::uint32_t>(piece + 1 + piece % 64));
        }
        pos += piece;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t k = std::min<std::size_t>(data[0] % 16, size - 1);
    const std::span<const std::uint8_t> cuts(data + 1, k);
    const std::span<const std::byte> message(reinterpret_cast<const std::byte*>(data + 1 + k), size - 1 - k);

    MD5_DigestType whole;
    MD5_CTX single = MD5Init();
    MD5Update(single, message, static_cast<std::uint32_t>(message.size()));
    MD5Final(single, whole);
    Check(single == nullptr);

    // Two contexts open together, fed alternately with different cuts.
    MD5_CTX a = MD5Init();
    MD5_CTX b = MD5Init();
    Feed(a, message, cuts, 0, true);
    MD5Update(b, {}, 0);
    Feed(b, message, cuts, 1, false);
    MD5Update(a, message, 0);
    MD5_DigestType digestA, digestB;
    MD5Final(b, digestB);
    MD5Final(a, digestA);
    Check(digestA == whole && digestB == whole);

    unsigned char oracle[EVP_MAX_MD_SIZE];
    unsigned int oracleSize = 0;
    Check(EVP_Digest(message.data(), message.size(), oracle, &oracleSize, EVP_md5(), nullptr) == 1);
    Check(oracleSize == 16);

    char text[33];
    text[32] = '#';
    MD5DigestToString(whole, std::span<char>(text, 32));
    Check(text[32] == '#');  // a capacity of 32 gets no terminator
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 16; ++i) {
        Check(text[2 * i] == kDigits[oracle[i] >> 4] && text[2 * i + 1] == kDigits[oracle[i] & 15]);
    }
    return 0;
}
