// Compiled, not run, by RunHeaderCheck.cmake: each CASE must compile or fail
// as the header says.
#include <sumwise/MD5.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

void Absorb(sumwise::MD5_CTX context, std::span<const std::byte> data) {
#if defined(CASE_NARROW)
    // Integers no wider than the 32-bit length bind to it.
    sumwise::MD5Update(context, data, 3);
    sumwise::MD5Update(context, data, std::uint32_t{3});
    sumwise::MD5Update(context, data, static_cast<unsigned short>(3));
    const std::uint32_t length = 3;
    sumwise::MD5Update(context, data, length);
#elif defined(CASE_SIZE)
    // Fails where std::size_t is wider than 32 bits, compiles where it is not.
    sumwise::MD5Update(context, data, data.size());
#elif defined(CASE_WIDE)
    sumwise::MD5Update(context, data, std::uint64_t{3});
#elif defined(CASE_INT128)
    sumwise::MD5Update(context, data, static_cast<__int128>(3));
#elif defined(CASE_BOOL)
    sumwise::MD5Update(context, data, true);
#elif defined(CASE_CHAR)
    sumwise::MD5Update(context, data, 'a');
#elif defined(CASE_BYTE)
    sumwise::MD5Update(context, data, std::uint8_t{3});
#elif defined(CASE_FLOAT)
    sumwise::MD5Update(context, data, 3.9f);
#elif defined(CASE_ATOMIC)
    std::atomic<std::size_t> length{3};
    sumwise::MD5Update(context, data, length);
#elif defined(CASE_DROPPED)
    sumwise::MD5Init();  // leaks: [[nodiscard]]
#else
    sumwise::MD5Update(context, data);  // the header alone, in whatever standard
#endif
}
