// The engine's one switch between block-function kernels.
#include "MD5Internal.h"

namespace sumwise {

void MD5Transform(MD5_DigestType& state, const std::byte* blocks, std::size_t count) {
#if MD5_KERNEL_AMD64
    MD5TransformAmd64(state, blocks, count);
#elif MD5_KERNEL_I386
    MD5TransformI386(state, blocks, count);
#else
    MD5TransformPortable(state, blocks, count);
#endif
}

}  // namespace sumwise
