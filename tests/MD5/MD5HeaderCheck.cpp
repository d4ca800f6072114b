// Compiled, not run, by RunHeaderCheck.cmake: each CASE must compile or fail
// as the header says.
#include <sumwise/MD5.h>

#include <cstddef>
#include <cstdint>
#include <span>

void Absorb(sumwise::MD5_CTX context, std::span<const std::byte> data) {
#if defined(CASE_NARROW)
    // Types no wider than the 32-bit length bind to it.
    sumwise::MD5Update(context, data, 3);
    sumwise::MD5Update(context, data, std::uint32_t{3});
    sumwise::MD5Update(context, data, static_cast<unsigned short>(3));
#elif defined(CASE_SIZE)
    // Fails where std::size_t is wider than 32 bits, compiles where it is not.
    sumwise::MD5Update(context, data, data.size());
#elif defined(CASE_WIDE)
    sumwise::MD5Update(context, data, std::uint64_t{3});
#else
    sumwise::MD5Update(context, data);  // the header alone, in whatever standard
#endif
}
