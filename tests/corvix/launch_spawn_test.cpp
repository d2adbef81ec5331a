// Detached spawns: what fails before a process exists or leaves none behind,
// the child's environment, descriptors, session and signals, and the parent's
// reading of the ready pipe cut at any byte.

#include "support/launch_scenario.h"
#include "support/test_seed.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/process/detached_spawn.h>

#include <qvx/platform/descriptors.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Starts real programs through detail::spawn_detached_with_result and judges the result from
// outside, by the returned outcome, by waitpid and by what /proc shows of the child. The child to
// be inspected is a sleeping program, which stays unchanged long enough to be read and must then
// be killed and reaped with end_child. Expected values are taken from this process just before the
// spawn, since the child's environment and descriptors derive from its own. The last test starts
// no program: it writes seeded byte streams into a pipe and compares detail::read_spawn_report
// with a small model of the protocol, expected_report.
extern char** environ;

namespace corvix::test {
namespace {

namespace fs = std::filesystem;

// With WNOHANG, waitpid gives 0 while a child still runs and a process id when it reaps a zombie;
// only a process without children gets -1 with ECHILD. The question covers the whole process, so a
// child started for another purpose would count too.
bool no_children_left()
{
    return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// Keeps the order of environ, because the tests compare environments as ordered lists.
std::vector<std::string> own_environment()
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

// The names in /proc/<pid>/fd are the descriptor numbers. When a process lists itself, the
// descriptor that reads the directory is in the list as well.
std::set<int> descriptors_of(pid_t pid)
{
    std::set<int> descriptors;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        descriptors.insert(std::stoi(entry.path().filename().string()));
    return descriptors;
}

// This process's descriptors that a child inherits without being asked.
std::set<int> own_inheritable_descriptors()
{
    std::set<int> inheritable;
    for (const int fd : descriptors_of(getpid())) {
        // The number that descriptors_of used for its own directory reading is closed by now, so
        // fcntl gives -1 for it and it drops out.
        const int flags = fcntl(fd, F_GETFD);
        if (flags != -1 && !(flags & FD_CLOEXEC))
            inheritable.insert(fd);
    }
    return inheritable;
}

// The colon is part of the match, so a field name that only begins another one does not match it.
// For "SigBlk" the search for the value starts at index 7, past the colon, and skips the tab. A
// process that is gone or a field that is absent gives an empty string.
std::string status_field(pid_t pid, const std::string& field)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", field.size() + 1));
    }
    return "";
}

// Session id and process group from /proc/<pid>/stat.
std::pair<long, long> session_and_group(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from the last one. In "12 (sleep) S 1 12 12" reading starts at the S.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string state;
    long parent = 0;
    long group = 0;
    long session = 0;
    fields >> state >> parent >> group >> session;
    return {session, group};
}

// A sleeping program that the scenario inspects and then ends.
Spawn_detached_result spawn_sleeper(std::vector<std::string> overrides = {}, std::vector<std::int32_t> inherit = {})
{
    // The 30 seconds bound the life of a child that a broken-off test never ends.
    const char* const argv[] = {"sleep", "30", nullptr};
    Spawn_detached_options options;
    options.prog = "/bin/sleep";
    options.argv = argv;
    options.env_overrides = std::move(overrides);
    options.fds_to_inherit = std::move(inherit);
    return detail::spawn_detached_with_result(options);
}

// SIGKILL can be neither caught nor blocked, so the wait does not last for the rest of the sleep.
// The wait also collects the exit status, so no zombie is carried into the next case.
void end_child(pid_t pid)
{
    sorvane::test::signal_process(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST(corvix_launch_spawn, a_failure_before_the_exec_creates_no_process_or_reaps_the_one_it_made)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        // Opening and closing a pipe gives a descriptor number that is in range but no longer
        // open.
        int closed[2];
        qvx::platform::create_pipe(closed, nullptr);
        ::close(closed[0]);
        ::close(closed[1]);
        const char* const argv[] = {"x", nullptr};
        struct Case {
            const char* name;
            const char* prog;
            std::vector<std::int32_t> inherit;
            int error;
        };
        // /bin/true can be executed, so in the second case only the descriptor can be at fault.
        // The other two inherit nothing extra and fail on the program path itself.
        const Case cases[] = {
            {"missing program", "/nonexistent/corvix-launch-program", {}, ENOENT},
            {"closed descriptor to inherit", "/bin/true", {closed[0]}, EBADF},
            {"a directory as program", "/", {}, EACCES},
        };
        for (const Case& c : cases) {
            Spawn_detached_options options;
            options.prog = c.prog;
            options.argv = argv;
            options.fds_to_inherit = c.inherit;
            const Spawn_detached_result result = detail::spawn_detached_with_result(options);
            const std::string name = c.name;
            scenario.check(result.outcome == Spawn_outcome::failed && result.pid == -1, name + ": not failed");
            // Error codes are equal only if their categories are too, so the same number in
            // system_category would fail here.
            scenario.check(result.error == std::error_code(c.error, std::generic_category()),
                           name + ": error " + std::to_string(result.error.value()));
            // Asked after each case: a zombie found here is reaped by the question itself and does
            // not count against the next case.
            scenario.check(no_children_left(), name + ": a child or zombie is left");
        }
    }));
}

TEST(corvix_launch_spawn, the_environment_is_the_parents_with_the_overrides_merged_last)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        setenv("CORVIX_LAUNCH_KEPT", "1", 1);
        setenv("CORVIX_LAUNCH_BARE", "gone", 1);
        // Taken after both setenv calls, so that the two variables are in the list from which the
        // expected environments are built.
        const std::vector<std::string> parent = own_environment();
        // Drops the entries with the given keys and keeps the order of the rest. An entry without
        // an equals sign is its own key, as substr up to npos takes all of it.
        const auto without = [&parent](std::initializer_list<std::string> keys) {
            std::vector<std::string> kept;
            for (const std::string& entry : parent) {
                const std::string key = entry.substr(0, entry.find('='));
                if (std::find(keys.begin(), keys.end(), key) == keys.end())
                    kept.push_back(entry);
            }
            return kept;
        };
        const auto plus = [](std::vector<std::string> entries, std::initializer_list<std::string> added) {
            entries.insert(entries.end(), added);
            return entries;
        };
        struct Case {
            const char* name;
            std::vector<std::string> overrides;
            std::vector<std::string> expected;
        };
        // What is not overridden keeps the parent's order and the overrides follow it. PATH
        // therefore moves from its old place to the end, and of the values 2 and 3 for one key
        // only 3 remains. The bare name takes away the entry with the value "gone" and then
        // appears itself, without an equals sign.
        const Case cases[] = {
            {"no overrides", {}, parent},
            {"PATH replaced and last", {"PATH=/corvix/launch"}, plus(without({"PATH"}), {"PATH=/corvix/launch"})},
            {"a repeated key keeps its second",
             {"CORVIX_LAUNCH_KEPT=2", "CORVIX_LAUNCH_KEPT=3"},
             plus(without({"CORVIX_LAUNCH_KEPT"}), {"CORVIX_LAUNCH_KEPT=3"})},
            {"a bare name removes and passes through",
             {"CORVIX_LAUNCH_BARE"},
             plus(without({"CORVIX_LAUNCH_BARE"}), {"CORVIX_LAUNCH_BARE"})},
        };
        for (const Case& c : cases) {
            const Spawn_detached_result result = spawn_sleeper(c.overrides);
            if (!scenario.check(result.outcome == Spawn_outcome::running, std::string(c.name) + ": not running"))
                continue;
            scenario.check(read_null_separated("/proc/" + std::to_string(result.pid) + "/environ") == c.expected, std::string(c.name) + ": environment differs");
            end_child(result.pid);
        }
    }));
}

TEST(corvix_launch_spawn, the_child_has_its_own_session_exactly_its_descriptors_and_no_blocked_signal)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        int kept[2];
        qvx::platform::create_pipe(kept, nullptr);
        // Read after the pipe is made: its ends are close-on-exec and so not in this set. The read
        // end is added to the expectation by hand, and the write end must not show up in the
        // child.
        const std::set<int> inheritable = own_inheritable_descriptors();
        Spawn_detached_result result;
        // The spawning thread blocks SIGTERM; the program must not start with it blocked.
        std::thread([&result, &kept] {
            // A signal mask belongs to a thread, and a new process starts with the mask of the
            // thread that made it; exec keeps that mask. A thread of its own leaves the scenario's
            // mask as it was.
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            pthread_sigmask(SIG_BLOCK, &term, nullptr);
            result = spawn_sleeper({}, {kept[0]});
        }).join();
        if (!scenario.check(result.outcome == Spawn_outcome::running, "not running"))
            return;
        std::set<int> expected = inheritable;
        expected.insert(kept[0]);
        // The program's loader opens and closes files of its own for a moment after the exec.
        std::set<int> open = descriptors_of(result.pid);
        // The wait ends as soon as the sets agree; a difference that lasts five seconds is
        // reported by the check below.
        const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (open != expected && std::chrono::steady_clock::now() < settled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            open = descriptors_of(result.pid);
        }
        const auto listed = [](const std::set<int>& descriptors) {
            std::string text;
            for (const int fd : descriptors)
                text += " " + std::to_string(fd);
            return text;
        };
        scenario.check(open == expected, "the child's descriptors:" + listed(open) + ", expected:" + listed(expected));
        // Descriptor flags belong to each process's own table, so letting the child keep the
        // descriptor must not change the flag here.
        scenario.check(fcntl(kept[0], F_GETFD) & FD_CLOEXEC, "the parent's descriptor lost close-on-exec");
        const auto [session, group] = session_and_group(result.pid);
        // A process that leads a new session has its own id as both session id and process group.
        scenario.check(session == result.pid && group == result.pid, "not a session of its own");
        // The mask is printed as 16 hexadecimal digits with signal n at bit n - 1, so a SIGTERM
        // (15) left blocked would read 0000000000004000.
        scenario.check(status_field(result.pid, "SigBlk") == "0000000000000000",
                       "blocked: " + status_field(result.pid, "SigBlk"));
        // An ignored signal stays ignored across exec, so the running program still shows it.
        // SIGPIPE is 13, hence bit 12, 0x1000.
        const unsigned long long ignored = std::stoull(status_field(result.pid, "SigIgn"), nullptr, 16);
        scenario.check(ignored & (1ULL << (SIGPIPE - 1)), "SIGPIPE not ignored");
        end_child(result.pid);
    }));
}

// The reading a well-formed child makes: a marker, then end of file or an error record.
bool expected_report(const std::string& stream, int* error)
{
    // Fewer than 4 bytes hold no whole marker, and 5 to 7 bytes hold a torn record; both count as
    // a broken pipe.
    if (stream.size() < 4 || (stream.size() > 4 && stream.size() < 8)) {
        *error = EPIPE;
        return false;
    }
    if (stream.size() == 4)
        return true;
    // Only the first record after the marker counts, and its sign is dropped: -13 reports 13. A
    // record of 0 is still a failure, with error 0.
    std::int32_t value = 0;
    std::memcpy(&value, stream.data() + 4, sizeof value);
    *error = static_cast<int>(std::llabs(value));
    return false;
}

TEST(corvix_launch_spawn, a_ready_pipe_stream_cut_anywhere_succeeds_only_at_end_of_file_after_a_marker)
{
    std::minstd_rand random(announced_test_seed());
    for (int round = 0; round < 400; ++round) {
        std::string stream;
        const int records = static_cast<int>(random() % 4);
        for (int record = 0; record < records; ++record) {
            // The first record is the zero marker; later ones lie between -150 and 149.
            std::int32_t value = record == 0 ? 0 : static_cast<std::int32_t>(random() % 300) - 150;
            stream.append(reinterpret_cast<const char*>(&value), sizeof value);
        }
        // The + 1 lets the stream stay whole and keeps the divisor above zero when it is empty: 8
        // bytes are cut to a length from 0 to 8.
        stream.resize(random() % (stream.size() + 1));
        int ends[2];
        ASSERT_TRUE(qvx::platform::create_pipe(ends, nullptr));
        // At most 12 bytes are written, which a pipe holds without a reader. The write end must be
        // closed before the report is read, or the reader would wait for more instead of seeing
        // the end of file.
        ASSERT_EQ(::write(ends[1], stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
        ::close(ends[1]);
        int error = -1;
        int expected_error = -1;
        const bool success = detail::read_spawn_report(ends[0], &error);
        ::close(ends[0]);
        ASSERT_EQ(success, expected_report(stream, &expected_error)) << "stream of " << stream.size();
        if (!success) {
            ASSERT_EQ(error, expected_error) << "stream of " << stream.size();
        }
    }
    // A read that fails reports its own errno.
    const int directory = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = 0;
    EXPECT_FALSE(detail::read_spawn_report(directory, &error));
    EXPECT_EQ(error, EISDIR);
    ::close(directory);
}

} // namespace
} // namespace corvix::test
