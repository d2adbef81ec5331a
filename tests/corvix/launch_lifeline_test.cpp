// Lifelines: children end when their launcher dies or lets go, with the
// policy's code and delay; a child without a usable lifeline ends at once;
// and a thread of the launcher that forks on its own never takes a lifeline
// or ready-pipe end along.

#include "support/launch_scenario.h"
#include "support/process_states.h"
#include "support/test_seed.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/process/detached_spawn.h>
#include <corvix/detail/process/lifeline.h>
#include <corvix/detail/process/managed_child_launch.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/runtime_state.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvix::test {
namespace {

namespace fs = std::filesystem;

// Only this process's own children can be asked about: waitpid returns 0 for a child that still
// runs. For a pid that is not a child it returns -1, which also reads as not alive. A child that
// has already ended is reaped by this call, so its status is gone afterwards.
bool alive(pid_t pid)
{
    return waitpid(pid, nullptr, WNOHANG) == 0;
}

std::string exit_text(int status)
{
    // -1 is the callers' mark for a wait that ran out, so it must be sorted out before the W
    // macros, which expect a real wait status.
    if (status == -1)
        return "still running";
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    return "signal " + std::to_string(WTERMSIG(status));
}

// corvix_swarm_node coordinator with its standard output on a pipe; the child pids once it printed "done".
std::vector<pid_t> start_coordinator(Launch_scenario& scenario, const std::vector<std::string>& options,
                                     pid_t& coordinator)
{
    int output[2];
    if (pipe(output) != 0)
        return {};
    // Both processes hold both pipe ends after the fork. The parent must close its write end,
    // otherwise fgets would never see end of file if the coordinator and its children died early.
    coordinator = fork();
    if (coordinator == 0) {
        dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        std::vector<const char*> argv = {CORVIX_SWARM_NODE, "coordinator"};
        for (const std::string& option : options)
            argv.push_back(option.c_str());
        argv.push_back(nullptr);
        execv(CORVIX_SWARM_NODE, const_cast<char* const*>(argv.data()));
        // Reached only when execv fails. _exit skips the atexit handlers and stdio flushing that
        // belong to the test process this child was copied from.
        _exit(127);
    }
    ::close(output[1]);
    std::vector<pid_t> children;
    // The children print on the same pipe; each must have its answer before the coordinator goes.
    std::size_t ready = 0;
    bool done = false;
    FILE* const lines = fdopen(output[0], "r");
    char line[4096];
    // The events may interleave. With four children, "done" can arrive after four "child" lines
    // and only two "ready" lines; the loop then reads on until ready is 4. End of file ends it as
    // well, leaving a short list for the caller to notice.
    while ((!done || ready < children.size()) && fgets(line, sizeof line, lines)) {
        // A line that is not JSON parses to an empty object, whose event is an empty string, so it
        // counts as nothing.
        const QJsonObject object = QJsonDocument::fromJson(QByteArray(line)).object();
        const QString event = object.value("event").toString();
        if (event == "child") {
            // toInt gives 0 for an absent field, so a "child" line without a readiness fails the
            // check too. The pid is recorded either way, which lets the caller still end that
            // child.
            scenario.check(object.value("readiness").toInt() == 2, std::string("child not ready: ") + line);
            children.push_back(static_cast<pid_t>(object.value("pid").toInt()));
        }
        ready += event == "ready" ? 1 : 0;
        done = done || event == "done";
    }
    // Closes output[0] too, because fdopen handed the descriptor over to the stream.
    fclose(lines);
    return children;
}

TEST(corvix_launch_lifeline, children_end_with_99_within_a_second_of_their_coordinators_kill_unless_disabled)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        struct Case {
            const char* name;
            std::vector<std::string> options;
            bool survives;
        };
        const Case cases[] = {
            {"default lifeline", {"--children=4", "--hold"}, false},
            {"lifeline off", {"--children=2", "--hold", "--lifeline=off"}, true},
        };
        for (const Case& c : cases) {
            const std::string name = c.name;
            pid_t coordinator = -1;
            const std::vector<pid_t> children = start_coordinator(scenario, c.options, coordinator);
            // The expected counts repeat the --children values of the two cases: 2 with the
            // lifeline off, 4 by default. A different count makes the rest of the case
            // meaningless, so only the coordinator is killed.
            if (!scenario.check(children.size() == (c.survives ? 2u : 4u), name + ": children missing")) {
                sorvane::test::signal_process(coordinator, SIGKILL);
                continue;
            }
            // SIGKILL leaves the coordinator no chance to tell its children anything. What they
            // can notice is the kernel closing its descriptors, and waitpid returns only once the
            // coordinator has ended.
            sorvane::test::signal_process(coordinator, SIGKILL);
            waitpid(coordinator, nullptr, 0);
            for (const pid_t child : children) {
                if (c.survives) {
                    // Three times the 100 ms delay of the default policy, so a child that did
                    // react to the loss would normally be gone by now.
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    scenario.check(alive(child), name + ": a child did not survive");
                    // Nothing else in the test ends a child whose lifeline is off, so it is killed
                    // and reaped here.
                    sorvane::test::signal_process(child, SIGKILL);
                    waitpid(child, nullptr, 0);
                    continue;
                }
                std::chrono::milliseconds took{};
                // The wait allows far more than the one second checked below, so a slow child is
                // reported with its real time instead of as still running.
                const int status = wait_for_exit(child, std::chrono::seconds(10), &took);
                scenario.check(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 99,
                               name + ": " + exit_text(status));
                scenario.check(took <= std::chrono::seconds(1), name + ": took " + std::to_string(took.count()) + " ms");
            }
        }
    }));
}

// The launcher reaps its own children when SIGCHLD comes: the exit status is the custody's.
int reaped_status(const Managed_child_custody& custody, std::chrono::seconds deadline)
{
    detail::Managed_child_custody_record& record = *custody.record();
    // The condition wait gives the mutex up while it sleeps and holds it again whenever the
    // predicate runs, which is what allows the predicate to take the locked snapshot.
    std::unique_lock<std::mutex> lock(record.mutex);
    Managed_child_native_status child;
    const bool exited =
        record.change.changed.wait_until(lock, std::chrono::steady_clock::now() + deadline, [&record, &child] {
            const auto snapshot = detail::child_native_snapshot_locked(record);
            child = snapshot.empty() ? Managed_child_native_status{} : snapshot.back();
            return child.state == 3;
        });
    // A timeout and an exit whose status is unknown both come back as -1, which exit_text words as
    // "still running".
    return exited && child.wait_status_known ? child.wait_status : -1;
}

TEST(corvix_launch_lifeline, a_released_lifeline_ends_the_child_with_its_policys_code_after_its_delay)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        struct Case {
            const char* name;
            Lifetime_policy policy;
            int status;
            std::string line;
        };
        // The second policy differs from the default in both code and delay. Its delay of -5 must
        // be announced as 0ms, so a negative delay counts as none.
        const Case cases[] = {
            {"default policy", {}, 99, "[corvix] Lifeline closed - terminating in 100ms\n"},
            {"negative delay", {true, 7, -5}, 7, "[corvix] Lifeline closed - terminating in 0ms\n"},
        };
        int index = 0;
        for (const Case& c : cases) {
            const std::string name = c.name;
            Spawn_options options;
            options.binary_path = CORVIX_SWARM_NODE;
            // The argument and the awaited name must carry the same number. The first case passes
            // --index=0 and waits for node-0; the increment comes after that, so the output check
            // below looks for index - 1.
            options.args = {CORVIX_SWARM_NODE, "child", "--index=" + std::to_string(index)};
            options.wait_for_instance_name = "node-" + std::to_string(index++);
            options.lifetime = c.policy;
            const Managed_child_custody custody = spawn_swarm_process(options);
            const auto status = custody.wait_for_readiness_until(std::chrono::steady_clock::now() + std::chrono::seconds(60));
            // Ready once its name is published; the child's own call returns a moment later.
            if (!scenario.check(status.readiness == Managed_child_readiness_state::ready &&
                                    scenario.wait_for_output("\"index\":\"" + std::to_string(index - 1) + "\"",
                                                             std::chrono::seconds(30)),
                                name + ": not ready"))
                continue;
            Managed_child_native_status child;
            {
                // The entry is copied out under a lock that ends with this block. reaped_status
                // locks the same mutex later, and a std::mutex must not be locked twice by one
                // thread.
                const std::lock_guard<std::mutex> lock(custody.record()->mutex);
                child = detail::child_native_snapshot_locked(*custody.record()).back();
            }
            // The captured error text grows over all cases. Its length now marks where this
            // child's closing words begin, so an earlier case's lines cannot satisfy the check.
            const std::size_t before = scenario.error_text().size();
            scenario.check(s_mproc->release_lifeline({child.process_instance_id, child.occurrence, child.custody_identity}),
                           name + ": no lifeline to release");
            const int exit_status = reaped_status(custody, std::chrono::seconds(10));
            scenario.check(exit_status != -1 && WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == c.status,
                           name + ": " + exit_text(exit_status));
            const std::string said = scenario.error_text().substr(before);
            // Both lines are searched for rather than compared as a whole, so other error output
            // in the same stretch does no harm.
            scenario.check(said.find(c.line) != std::string::npos &&
                               said.find("[corvix] Hard exit with code " + std::to_string(c.status) + "\n") !=
                                   std::string::npos,
                           name + ": " + said);
        }
    }));
}

TEST(corvix_launch_lifeline, a_child_without_a_usable_lifeline_ends_at_once_with_99_and_its_text)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        struct Case {
            const char* name;
            std::vector<std::string> lifeline;
            std::string text;
        };
        const std::string noninheritable = "[corvix] Failed to make adopted lifeline noninheritable\n";
        // The handles fail at different stages. "x12" has no leading digit and fails to parse,
        // while "986abc" reads as 986 and fails only when that descriptor turns out not to be
        // open.
        const Case cases[] = {
            {"no handle", {}, "[corvix] Lifeline missing - terminating\n"},
            {"no digits", {"--lifeline_handle", "x12"}, "[corvix] Lifeline parse failure - terminating\n"},
            {"no open descriptor", {"--lifeline_handle", "987"}, noninheritable},
            {"digits then text name no open descriptor", {"--lifeline_handle", "986abc"}, noninheritable},
        };
        for (const Case& c : cases) {
            // The ids carry a number in the top byte and another in the low bits: (2 << 56) | 2 is
            // 144115188075855874. The operand must be 64 bits wide before the shift, since
            // shifting an int by 56 is undefined.
            std::vector<std::string> arguments = {CORVIX_SWARM_NODE, "child", "--swarm_id", "77", "--coordinator_id",
                                                  std::to_string((std::uint64_t{2} << 56) | 2), "--instance_id",
                                                  std::to_string((std::uint64_t{3} << 56) | 1),
                                                  "--lifeline_exit_code", "5"};
            // The first case adds nothing, so the child sees no --lifeline_handle option at all,
            // not an empty one.
            arguments.insert(arguments.end(), c.lifeline.begin(), c.lifeline.end());
            const C_string_vector argv(arguments);
            Spawn_detached_options options;
            options.prog = CORVIX_SWARM_NODE;
            options.argv = argv.data();
            const std::size_t before = scenario.error_text().size();
            const Spawn_detached_result spawned = detail::spawn_detached_with_result(options);
            // The child ends so soon that the spawn may already know its status. That one is used
            // then, and the pid is waited for only otherwise.
            const int status = spawned.status_known ? spawned.wait_status
                                                    : wait_for_exit(spawned.pid, std::chrono::seconds(10));
            // The policy's code, not "--lifeline_exit_code".
            scenario.check(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 99,
                           std::string(c.name) + ": " + exit_text(status));
            // Compared whole, unlike in the release test: the one line is all that may appear,
            // without any announcement of a delay.
            scenario.check(scenario.error_text().substr(before) == c.text,
                           std::string(c.name) + ": " + scenario.error_text().substr(before));
        }
    }));
}

TEST(corvix_launch_lifeline, random_handles_read_as_strtoull_reads_them)
{
    // minstd_rand is fully specified by the standard, so the same seed gives the same 2000 handles
    // on any library.
    std::minstd_rand random(announced_test_seed());
    // Beside digits, these are the characters strtoull treats in special ways: leading blanks and
    // signs are accepted, and an x ends the number. " +12x3" reads as 12.
    const std::string alphabet = "0123456789 +-x\t";
    for (int round = 0; round < 2000; ++round) {
        std::string handle;
        // Lengths run from 0 to 23. The empty handle has no digits to read, and more than 20
        // significant digits exceed 64 bits, so both kinds of refusal can occur.
        const std::size_t length = random() % 24;
        for (std::size_t position = 0; position < length; ++position)
            handle += alphabet[random() % alphabet.size()];
        char* end = nullptr;
        // strtoull sets errno on overflow but never clears it, so an old ERANGE would make a good
        // number look unreadable.
        errno = 0;
        const unsigned long long value = std::strtoull(handle.c_str(), &end, 10);
        const bool readable = end != handle.c_str() && errno == 0;
        int descriptor = -1;
        ASSERT_EQ(process_lifetime_detail::parse_lifeline_handle(handle, &descriptor), readable) << '"' << handle << '"';
        if (readable) {
            // Values wider than an int are expected to be cut down the same way as this cast:
            // 4294967299 gives 3, and "-1", which strtoull reads as the largest value, gives -1.
            ASSERT_EQ(descriptor, static_cast<int>(value)) << '"' << handle << '"';
        }
    }
}

// Both ends of a pipe share one inode, so the set names pipes, not descriptors, and the numbers
// can be compared between processes. A descriptor list that cannot be opened gives an empty set,
// because the error code overload does not throw.
std::set<ino_t> pipe_inodes(pid_t pid)
{
    std::set<ino_t> inodes;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        struct stat info = {};
        // stat follows the /proc link to the open object itself; entries that are not pipes, or
        // have closed meanwhile, are skipped.
        if (::stat(entry.path().c_str(), &info) == 0 && S_ISFIFO(info.st_mode))
            inodes.insert(info.st_ino);
    }
    return inodes;
}

// A program forked a moment ago may still be the test's copy, holding what the test held then, until its exec.
bool runs_its_own_program(pid_t pid)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::string command;
        if (std::FILE* const comm = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r")) {
            char name[32] = {};
            if (std::fgets(name, sizeof name, comm))
                command = name;
            std::fclose(comm);
        }
        // The kernel ends comm with a newline, hence the one in the comparison. Until its exec the
        // fork still bears the test's name. A zombie passes as well, since it has closed its
        // descriptors; the zero timeout makes that a single look.
        if (command == "sleep\n" || wait_for_process_state(pid, 'Z', std::chrono::milliseconds(0)))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(corvix_launch_lifeline, a_thread_that_forks_on_its_own_takes_no_lifeline_or_ready_pipe_end_along)
{
    // A ready-pipe end held by a forked program holds its launch until the program ends, a minute after it
    // started: no launch takes half of that, however busy the machine.
    constexpr auto launch_bound = std::chrono::seconds(30);
    expect_scenario_passed(run_launch_scenario([launch_bound](Launch_scenario& scenario) {
        // Taken before any launch or fork, so pipes the test process already had, which the forked
        // programs may rightly inherit, are not counted as leaks.
        const std::set<ino_t> baseline = pipe_inodes(getpid());
        std::atomic<bool> stop{false};
        // Only the forking thread touches this list until it is joined, so it needs no lock.
        std::vector<pid_t> sleepers;
        // Bounded, so that a machine shared with other work keeps room for processes.
        std::thread forker([&stop, &sleepers] {
            while (!stop.load() && sleepers.size() < 1500) {
                const pid_t pid = fork();
                if (pid == 0) {
                    // Another thread may have held a lock, such as the allocator's, at the moment
                    // of the fork, and nobody would release it in the copy. The child therefore
                    // does nothing but exec or _exit.
                    execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
                    _exit(127);
                }
                if (pid > 0)
                    sleepers.push_back(pid);
            }
        });
        int launched = 0;
        std::chrono::steady_clock::duration longest{};
        // One launch that reaches the bound is proof enough, so the loop stops there instead of
        // waiting up to 199 more times.
        for (int launch = 0; launch < 200 && longest < launch_bound; ++launch) {
            const auto began = std::chrono::steady_clock::now();
            int read_end = -1;
            int write_end = -1;
            // A round without a pipe is not counted in launched, so it still fails the check for
            // 200 below.
            if (!process_lifetime_detail::create_lifeline_pipe(read_end, write_end, nullptr))
                continue;
            const char* const argv[] = {"true", nullptr};
            Spawn_detached_options options;
            options.prog = "/bin/true";
            options.argv = argv;
            // Only the read end is meant for the program; the write end stays with the launcher,
            // as with a real lifeline.
            options.fds_to_inherit = {read_end};
            const Spawn_detached_result spawned = detail::spawn_detached_posix(options);
            ::close(read_end);
            ::close(write_end);
            if (spawned.outcome == Spawn_outcome::running)
                waitpid(spawned.pid, nullptr, 0);
            if (spawned.outcome != Spawn_outcome::failed)
                ++launched;
            // The time covers the whole round, from creating the pipe to reaping the program, so
            // it can only overstate the launch itself.
            longest = std::max(longest, std::chrono::steady_clock::now() - began);
        }
        // The flag must be set before the join, or the thread would go on forking up to its limit.
        // The join in turn must come before sleepers is read.
        stop = true;
        forker.join();
        scenario.check(launched == 200, "launched " + std::to_string(launched));
        const auto longest_ms = std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
        scenario.check(longest < launch_bound,
                       "a launch waited " + std::to_string(longest_ms) + " ms for a forked program to end");
        int leaking = 0;
        int unstarted = 0;
        for (const pid_t sleeper : sleepers) {
            // Looking at the descriptors before the exec would count ends that the exec is about
            // to close, so a program that never got that far is counted apart.
            if (runs_its_own_program(sleeper)) {
                for (const ino_t inode : pipe_inodes(sleeper))
                    leaking += baseline.contains(inode) ? 0 : 1;
            } else {
                ++unstarted;
            }
            // Each program would otherwise sleep out its minute; killing and reaping it here also
            // frees its place in the process table.
            sorvane::test::signal_process(sleeper, SIGKILL);
            waitpid(sleeper, nullptr, 0);
        }
        scenario.check(leaking == 0, std::to_string(leaking) + " pipe ends leaked into " +
                                         std::to_string(sleepers.size()) + " forked programs");
        scenario.check(unstarted == 0, std::to_string(unstarted) + " forked programs never ran");
    }));
}

} // namespace
} // namespace corvix::test
