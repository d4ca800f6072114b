// Runs a command N times, one after another, with its standard output sent to
// /dev/null, and prints one line about the runs:
//   <median wall s> <min wall s> <median user s> <median sys s> <max peak RSS KiB> <failed runs>
// Times come from a monotonic clock around posix_spawn and wait4; user, system
// time and peak RSS from wait4's rusage of each child.
//
//   RunTimes N COMMAND [ARGS...]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: RunTimes N COMMAND [ARGS...]\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<double> wall, user, sys;
    long peak = 0;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid;
        if (posix_spawnp(&pid, argv[2], &actions, nullptr, argv + 2, environ) != 0) {
            std::perror(argv[2]);
            return 2;
        }
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) != pid) {
            std::perror("wait4");
            return 2;
        }
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        user.push_back(Seconds(usage.ru_utime));
        sys.push_back(Seconds(usage.ru_stime));
        peak = std::max(peak, usage.ru_maxrss);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    std::printf("%.6f %.6f %.6f %.6f %ld %d\n", Median(wall), *std::min_element(wall.begin(), wall.end()), Median(user),
                Median(sys), peak, failed);
    return 0;
}
