// The engine's time for a file's bytes already in memory: maps the file,
// faults every page in, then times MD5Init, MD5Update over 1024-byte pieces
// (the pieces MDFile takes from the file layer) and MD5Final. Prints
//   <seconds> <digest>
// so that bench/files.sh can set a file's wall time against what its bytes
// cost the engine alone.
//
//   InMemory FILE
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "MD5.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: InMemory FILE\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) {
        std::perror(argv[1]);
        return 2;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (map == MAP_FAILED) {
        std::perror("mmap");
        return 2;
    }
    const auto* bytes = static_cast<const std::byte*>(map);
    // Every page present before the clock starts, whatever MAP_POPULATE did.
    for (std::size_t i = 0; i < size; i += 4096) (void)*static_cast<const volatile std::byte*>(bytes + i);

    const auto begin = std::chrono::steady_clock::now();
    MD5_CTX context = MD5Init();
    for (std::size_t at = 0; at < size; at += 1024) {
        const std::size_t n = size - at < 1024 ? size - at : 1024;
        MD5Update(context, std::span<const std::byte>(bytes + at, n), static_cast<std::uint32_t>(n));
    }
    MD5_DigestType digest;
    MD5Final(context, digest);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    std::array<char, 32> text;
    MD5DigestToString(digest, text);
    std::printf("%.6f %.32s\n", seconds, text.data());
    return 0;
}
