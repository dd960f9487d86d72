// Runs a command as a child and reports what it cost, from wait4(2):
//   bench_rusage OUTFILE COMMAND [ARGS...]
// OUTFILE gets one line: "<user+system CPU in microseconds> <peak resident
// set in KiB> <wall time in microseconds> <exit status>". Standard input,
// output and every inherited descriptor pass through to the command.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_rusage OUTFILE COMMAND [ARGS...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
    }
    const auto wall = std::chrono::steady_clock::now() - start;
    const long long cpuUs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                            usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) return 2;
    std::fprintf(out, "%lld %ld %lld %d\n", cpuUs, usage.ru_maxrss,
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::microseconds>(wall).count()),
                 WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    std::fclose(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
