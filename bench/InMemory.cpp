// The engine's time for a file's bytes already in memory, the yardstick for a
// file's wall time. Maps the file and faults every page in, then times
// MD5Init, MD5Update over 1024-byte pieces (the pieces MDFile takes from the
// file layer) and MD5Final twice:
//   mapped  straight from the mapping, so the bytes come from memory;
//   cached  128 KiB at a time copied first into a buffer that stays in the
//           cache, only the digesting timed: what the bytes cost the engine.
// Prints
//   <mapped seconds> <cached seconds> <digest>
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
#include <cstring>

#include <sumwise/MD5.h>

using namespace sumwise;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t Window = 128 * 1024;
alignas(4096) std::byte window[Window];

void Update(MD5_CTX context, const std::byte* bytes, std::size_t size) {
    for (std::size_t at = 0; at < size; at += 1024) {
        const std::size_t n = size - at < 1024 ? size - at : 1024;
        MD5Update(context, std::span<const std::byte>(bytes + at, n), static_cast<std::uint32_t>(n));
    }
}

std::array<char, 32> Finish(MD5_CTX& context) {
    MD5_DigestType digest;
    MD5Final(context, digest);
    std::array<char, 32> text;
    MD5DigestToString(digest, text);
    return text;
}

}  // namespace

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

    auto begin = Clock::now();
    MD5_CTX context = MD5Init();
    Update(context, bytes, size);
    const std::array<char, 32> mappedDigest = Finish(context);
    const double mapped = std::chrono::duration<double>(Clock::now() - begin).count();

    Clock::duration digesting{};
    context = MD5Init();
    for (std::size_t at = 0; at < size; at += Window) {
        const std::size_t n = size - at < Window ? size - at : Window;
        std::memcpy(window, bytes + at, n);
        begin = Clock::now();
        Update(context, window, n);
        digesting += Clock::now() - begin;
    }
    begin = Clock::now();
    const std::array<char, 32> cachedDigest = Finish(context);
    digesting += Clock::now() - begin;

    if (mappedDigest != cachedDigest) {
        std::fprintf(stderr, "the two digests differ\n");
        return 1;
    }
    std::printf("%.6f %.6f %.32s\n", mapped, std::chrono::duration<double>(digesting).count(), mappedDigest.data());
    return 0;
}
