/*
 * Reads a process's entries under /proc as text and picks single fields out of them. The functions
 * share no state and open their entry anew on each call, so an answer is a snapshot that may be
 * out of date when it returns. An entry that cannot be opened gives false or an empty string.
 */
#include "ProcessState.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

bool CurrentSyscall(pid_t pid, long& number, unsigned long long& firstArg, char& state) {
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    std::string numberText, argText;
    if (!(syscall >> numberText >> argText)) return false;
    if (numberText == "running") return false;
    number = std::stol(numberText);
    firstArg = std::stoull(argText, nullptr, 16);  // a register: 0xffffff9c (AT_FDCWD) fills a 32-bit long
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or ')', so the last ')'
    // counts: in "42 (a) b) S 1" the state is two characters after it, S.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    state = text[close + 2];
    return true;
}

std::string FdTarget(pid_t pid, unsigned long long fd) {
    std::error_code ec;
    const auto target =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
    return ec ? "" : target.string();
}

bool InterruptPending(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool pending = false;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
            // Signal n is bit n - 1 of the hexadecimal mask: SIGINT is 2, so the mask 0002 has it
            // pending.
            pending = pending || (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1) & 1) != 0;
        }
    }
    return pending;
}

std::string ProcEntry(pid_t pid, const char* entry) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + entry;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return "";
    char text[256];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : "";
}
