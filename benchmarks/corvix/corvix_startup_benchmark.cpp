// Hand-run benchmark: a process that founds a swarm alone and returns from
// main (corvix_swarm_node solo), start to exit, against /bin/true, with its
// swarm directory in a private directory on /tmp and on /dev/shm. The runs
// are interleaved so that a change in the machine's load hits all three.
//
// corvix_startup_benchmark [RUNS]

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this variable; run_once copies its entries for the
// child.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Microseconds from spawn to reaped exit; negative when the program failed.
double run_once(const std::vector<std::string>& command, const std::string& tmpdir)
{
    // The pointers borrow the strings of command, which must stay alive until posix_spawn has
    // returned; the closing null marks the end of the list.
    std::vector<char*> argv;
    for (const std::string& part : command)
        argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    // The entry goes ahead of the inherited ones, so a lookup that takes the first match finds it
    // even when the parent already has a TMPDIR.
    std::string tmpdir_entry = "TMPDIR=" + tmpdir;
    std::vector<char*> environment{tmpdir_entry.data()};
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Keeps the child's standard output out of the table; its standard error still reaches the
    // terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Started only after the lists are built, so that their cost is not counted.
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the command must begin with a path.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    // A program killed by a signal counts as failed, like one with a nonzero exit status.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? micros : -1;
}

struct Series {
    const char* name;
    std::vector<std::string> command;
    std::string tmpdir;
    std::vector<double> micros;
};

// Takes a copy because it sorts, and needs at least one value. The index is cut down to a whole
// number: with 200 values, 0.9 * 199 = 179.1 picks index 179, and q = 0 gives the minimum.
double quantile(std::vector<double> values, double q)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

std::string private_directory(const char* pattern_text)
{
    // mkdtemp writes the chosen name over the X characters, so it needs a writable copy.
    std::string pattern = pattern_text;
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::string on_tmp = private_directory("/tmp/corvix_start_bench_XXXXXX");
    const std::string on_shm = private_directory("/dev/shm/corvix_start_bench_XXXXXX");
    std::vector<Series> series{
        {"/bin/true", {"/bin/true"}, on_tmp, {}},
        {"solo, swarm on /tmp", {CORVIX_SWARM_NODE, "solo"}, on_tmp, {}},
        {"solo, swarm on /dev/shm", {CORVIX_SWARM_NODE, "solo"}, on_shm, {}},
    };
    // The five rounds from -5 to -1 warm up the machine and are not recorded, but a failure in
    // them still ends the benchmark.
    for (int run = -5; run < runs; ++run) {
        for (Series& one : series) {
            const double micros = run_once(one.command, one.tmpdir);
            if (micros < 0) {
                std::fprintf(stderr, "%s failed\n", one.name);
                return 1;
            }
            if (run >= 0)
                one.micros.push_back(micros);
        }
    }
    // The ratios rest on /bin/true being the first series.
    const double base = quantile(series[0].micros, 0.5);
    std::printf("%d runs each, start to reaped exit (us)\n", runs);
    for (const Series& one : series) {
        const double median = quantile(one.micros, 0.5);
        std::printf("%-26s p50 %8.0f  p90 %8.0f  min %8.0f  p50 ratio to /bin/true %.1f\n", one.name, median,
                    quantile(one.micros, 0.9), quantile(one.micros, 0.0), median / base);
    }
    std::filesystem::remove_all(on_tmp);
    std::filesystem::remove_all(on_shm);
    return 0;
}
