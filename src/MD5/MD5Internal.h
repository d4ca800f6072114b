// Private to the engine (and to its tests): the context record, the block
// function and the wipe helper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include <sumwise/MD5.h>

namespace sumwise {

inline constexpr std::size_t MD5BlockSize = 64;

struct MD5_CTX_RECORD {
    MD5_DigestType state;        // chaining words A, B, C, D
    std::uint64_t bytecount;     // bytes absorbed, padding and length included
    std::byte buffer[MD5BlockSize];  // first bytecount % 64 bytes are pending
};

// Folds `count` consecutive 64-byte blocks starting at `blocks` into `state`.
// The blocks may stand anywhere in memory, with any alignment. This is the
// engine's one switch point: it picks the fastest kernel built for the host.
void MD5Transform(MD5_DigestType& state, const std::byte* blocks, std::size_t count);

// The portable kernel, in plain C++; every other kernel must agree with it.
void MD5TransformPortable(MD5_DigestType& state, const std::byte* blocks, std::size_t count);

// The x86-64 kernel in GNU extended asm (MD5BlockAmd64.cpp; the engine is
// built by GCC or Clang only); same contract as MD5TransformPortable.
#if defined(__x86_64__)
#define MD5_KERNEL_AMD64 1
void MD5TransformAmd64(MD5_DigestType& state, const std::byte* blocks, std::size_t count);
#else
#define MD5_KERNEL_AMD64 0
#endif

// The 32-bit x86 kernel (MD5BlockI386.cpp), for i686 Linux and Windows; same
// contract as MD5TransformPortable.
#if defined(__i386__)
#define MD5_KERNEL_I386 1
void MD5TransformI386(MD5_DigestType& state, const std::byte* blocks, std::size_t count);
#else
#define MD5_KERNEL_I386 0
#endif

// Fills `bytes` with zero in a way the optimiser may not remove, even when the
// storage is about to be released or go out of scope.
inline void MD5Wipe(void* bytes, std::size_t size) {
    std::memset(bytes, 0, size);
    // The compiler must assume the asm reads the zeroed memory.
    __asm__ __volatile__("" : : "r"(bytes) : "memory");
}

}  // namespace sumwise
