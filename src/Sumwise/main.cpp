#include <cstddef>
#include <span>

#include "Sumwise.h"

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
    SumwiseMain(std::span<const char* const>(argv + (count > 0 ? 1 : 0), count));
    return 0;
}
