#include "HeldOutput.h"

namespace {

char held[HeldOutputCapacity];
std::size_t heldStart = 0;  // held[heldStart, heldEnd) is not yet written
std::size_t heldEnd = 0;

}  // namespace

bool HeldOutputPut(char byte) {
    held[heldEnd++] = byte;
    return heldEnd == HeldOutputCapacity;
}

std::span<const char> HeldOutputRest() { return {held + heldStart, heldEnd - heldStart}; }

void HeldOutputWritten(std::size_t count) {
    heldStart += count;
    if (heldStart == heldEnd) {
        heldStart = 0;
        heldEnd = 0;
    }
}
