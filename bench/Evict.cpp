// Drops a file's pages from the page cache, so that the next read of it goes
// to the disk: fdatasync, then posix_fadvise(POSIX_FADV_DONTNEED) over the
// whole file. Prints "<pages still cached> <pages>" (from mincore), since the
// kernel may keep pages that someone else holds. Useless on tmpfs, whose
// pages are the file.
//
//   Evict FILE
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: Evict FILE\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    if (::fdatasync(fd) != 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
        std::perror("evict");
        return 2;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t pages = (size + page - 1) / page;
    std::size_t cached = 0;
    if (size > 0) {
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        std::vector<unsigned char> resident(pages);
        if (map == MAP_FAILED || ::mincore(map, size, resident.data()) != 0) {
            std::perror("mincore");
            return 2;
        }
        for (const unsigned char r : resident) cached += r & 1;
        ::munmap(map, size);
    }
    std::printf("%zu %zu\n", cached, pages);
    return 0;
}
