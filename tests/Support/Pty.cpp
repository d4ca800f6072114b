/*
 * Makes raw pseudo-terminals and measures how many bytes one takes while nobody reads it.
 * PtyCapacity opens a pair with OpenPty, fills it with FillUpTo and closes both ends; a pair from
 * OpenPty itself is the caller's to close.
 */
#include "Pty.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

std::size_t FillUpTo(int fd, std::size_t limit) {
    static const std::string filler(65536, '.');
    std::size_t total = 0;
    for (;;) {
        std::size_t added = 0;
        // Halving the piece down to one byte uses up room that is too small for a larger write.
        for (std::size_t piece = filler.size(); piece > 0; piece /= 2) {
            ssize_t n;
            while (total + added < limit &&
                   (n = ::write(fd, filler.data(), std::min(piece, limit - total - added))) > 0) {
                added += static_cast<std::size_t>(n);
            }
        }
        total += added;
        if (added == 0) return total;
        // Bytes may move on towards the reader after the writes stop, which makes room again, so
        // only a round that adds nothing ends the loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Pty OpenPty() {
    Pty pty;
    pty.reader = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.reader < 0 || ::grantpt(pty.reader) != 0 || ::unlockpt(pty.reader) != 0) return pty;
    pty.terminal = ::open(::ptsname(pty.reader), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    termios raw{};
    if (pty.terminal >= 0 && ::tcgetattr(pty.terminal, &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(pty.terminal, TCSANOW, &raw);
    }
    return pty;
}

std::size_t PtyCapacity() {
    const Pty probe = OpenPty();
    const std::size_t capacity = probe.terminal >= 0 ? FillUpTo(probe.terminal, SIZE_MAX) : 0;
    ::close(probe.terminal);
    ::close(probe.reader);
    return capacity;
}
