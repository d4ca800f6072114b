// The engine's one switch between block-function kernels.
#include "MD5Internal.h"

void MD5Transform(MD5_DigestType& state, const std::byte* blocks, std::size_t count) {
    MD5TransformPortable(state, blocks, count);
}
