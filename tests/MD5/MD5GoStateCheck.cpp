// sumwise's side of MD5State.Go (RunGoState.cmake):
//
//     MD5GoStateCheck GO_STATES OUR_STATES
//
// For each line "LENGTH HEX" of GO_STATES, the state Go's crypto/md5 saved
// after the pattern message's first LENGTH bytes (GoState/main.go): ours after
// the same bytes must be the same 92 bytes, and Go's, loaded here and given
// the rest of the message, must give the whole message's digest. Writes our
// states in the same form to OUR_STATES, for Go to resume. Exit status 0 when
// every line agrees.
#include <sumwise/MD5.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kExtra = 100;  // bytes of the message after the saved state

std::vector<std::byte> Message(std::size_t size) {
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::byte>((static_cast<std::uint32_t>(i) * 2654435761u) >> 24);
    }
    return bytes;
}

std::string Hex(std::span<const std::byte> bytes) {
    std::string text;
    for (const std::byte b : bytes) {
        text += "0123456789abcdef"[std::to_integer<unsigned>(b) >> 4];
        text += "0123456789abcdef"[std::to_integer<unsigned>(b) & 15];
    }
    return text;
}

std::vector<std::byte> Unhex(const std::string& text) {
    std::vector<std::byte> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<std::byte>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: MD5GoStateCheck GO_STATES OUR_STATES\n";
        return 2;
    }
    std::ifstream go(argv[1]);
    std::ofstream ours(argv[2]);
    int lines = 0;
    int failures = 0;
    std::string line;
    while (std::getline(go, line)) {
        std::istringstream fields(line);
        std::size_t length = 0;
        std::string state;
        if (!(fields >> length >> state)) {
            std::cerr << "not a line of a length and a state: " << line << "\n";
            return 1;
        }
        ++lines;
        const std::vector<std::byte> message = Message(length + kExtra);
        const std::span<const std::byte> all(message);
        sumwise::MD5Hasher hasher;
        hasher.Update(all.first(length));
        const std::array<std::byte, sumwise::MD5StateSize> saved = hasher.SaveState();
        if (Hex(saved) != state) {
            std::cerr << "length " << length << ": ours " << Hex(saved) << "\n    Go's " << state << "\n";
            ++failures;
        }
        try {
            sumwise::MD5Hasher resumed = sumwise::MD5Hasher::LoadState(Unhex(state));
            resumed.Update(all.subspan(length));
            if (resumed.Digest() != sumwise::MD5Digest(all)) {
                std::cerr << "length " << length << ": Go's state resumed here gives another digest\n";
                ++failures;
            }
        } catch (const std::exception& e) {
            std::cerr << "length " << length << ": Go's state refused: " << e.what() << "\n";
            ++failures;
        }
        ours << length << ' ' << Hex(saved) << '\n';
    }
    ours.close();
    if (lines == 0 || !ours) {
        std::cerr << "no states read, or ours not written\n";
        return 1;
    }
    if (failures == 0) std::cout << lines << " states as Go writes them, and Go's resumed here\n";
    return failures == 0 ? 0 : 1;
}
