// Parameter-forming fuzzer: for any list of argument words (any count, any
// bytes but NUL, empty and very long words) GetParameter gives exactly the
// text of the plain model, never writes past the buffer, ends the text with a
// NUL only when it is shorter than the buffer, and reads no more of the
// argument stream than it copies.
//
// Input layout: byte 0 chooses a second buffer capacity (0 to 99) tried
// besides 80; the rest is the words, each ended by a NUL byte (the last one
// by the end of the input).
#include <cstdint>
#include <string>
#include <vector>

#include "Args.h"
#include "CommandModel.h"
#include "FuzzWords.h"
#include "Parameter.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr char kGuard = '\x5A';
constexpr std::size_t kGuardSize = 16;

void CheckCapacity(const std::vector<std::string>& words, const std::vector<const char*>& pointers,
                   std::size_t capacity) {
    ArgsInit(pointers);
    std::vector<char> buffer(capacity + kGuardSize, kGuard);
    GetParameter(std::span<char>(buffer.data(), capacity));
    for (std::size_t i = capacity; i < buffer.size(); ++i) Check(buffer[i] == kGuard);
    if (capacity == 0) return;

    const std::string model = ModelParameter(words, capacity);
    Check(model.size() <= capacity);
    Check(std::string(buffer.data(), model.size()) == model);
    if (model.size() < capacity) {
        Check(buffer[model.size()] == '\0');
    } else {
        for (std::size_t i = 0; i < capacity; ++i) Check(buffer[i] != '\0');
    }

    // The stream past what was copied is still there to be read.
    std::string stream;
    for (const std::string& w : words) {
        if (!w.empty()) stream += w + ' ';
    }
    std::string rest;
    char ch;
    while (ArgsRead(ch)) rest += ch;
    const std::size_t lead = std::min(stream.find_first_not_of(" \t"), stream.size());
    const std::size_t copied = std::min(capacity, stream.size() - lead);
    Check(rest == stream.substr(lead + copied));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::vector<std::string> words = WordsAfterFirstByte(data, size);
    std::vector<const char*> pointers;
    for (const std::string& w : words) pointers.push_back(w.c_str());

    CheckCapacity(words, pointers, ModelCapacity);
    CheckCapacity(words, pointers, data[0] % 100);
    return 0;
}
