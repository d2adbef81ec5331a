// Signals: fatal ones end the process with their own number after the report,
// earlier handlers keep what they were given, and a managed child's report
// withdraws its names at the coordinator unless an earlier handler of a
// termination request lets the child live on.

#include "support/custody_children.h"
#include "support/launch_scenario.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/process/detached_spawn.h>
#include <corvix/detail/process/lifeline.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/signal_handling.h>
#include <corvix/detail/runtime_state.h>

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;

// Runs the body in a forked process and answers its wait status; -1 when it did not end in time.
template <typename Body> int status_of_forked(Body body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    return wait_for_exit(pid, 20s);
}

TEST(corvix_custody_signals, fatal_signals_end_a_process_without_runtime_with_their_own_number)
{
    for (const int signal_number : {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGTERM}) {
        const int status = status_of_forked([signal_number] {
            install_signal_handler();
            raise(signal_number);
        });
        EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal_number)
            << "signal " << signal_number << " status " << status;
    }
}

std::atomic<int> pipes_asked{0};
int made_pipe[2] = {-1, -1};

bool refused_pipe(int[2], int* error)
{
    ++pipes_asked;
    *error = EMFILE;
    return false;
}

bool kept_pipe(int descriptors[2], int* error)
{
    ++pipes_asked;
    if (pipe2(descriptors, O_CLOEXEC) != 0) {
        *error = errno;
        return false;
    }
    made_pipe[0] = descriptors[0];
    made_pipe[1] = descriptors[1];
    return true;
}

bool non_blocking(int descriptor)
{
    return (fcntl(descriptor, F_GETFL) & O_NONBLOCK) != 0;
}

TEST(corvix_custody_signals, the_signal_pipe_lifelines_and_spawns_take_their_pipes_from_the_replaceable_function)
{
    const int status = status_of_forked([] {
        detail::replace_pipe_function(refused_pipe);
        process_lifetime_detail::ensure_signal_dispatcher();
        if (pipes_asked != 1)
            _exit(11);
        int read_end = -1;
        int write_end = -1;
        int error = 0;
        if (process_lifetime_detail::create_lifeline_pipe(read_end, write_end, &error) || error != EMFILE ||
            pipes_asked != 2)
            _exit(12);
        const char* const argv[] = {"/bin/true", nullptr};
        Spawn_detached_options spawn;
        spawn.prog = argv[0];
        spawn.argv = argv;
        const Spawn_detached_result spawned = detail::spawn_detached_with_result(spawn);
        if (spawned.outcome != Spawn_outcome::failed || spawned.error.value() != EMFILE || pipes_asked != 3)
            _exit(13);
        // The pipe the function makes becomes the dispatcher's, its write end made non-blocking.
        detail::replace_pipe_function(kept_pipe);
        process_lifetime_detail::ensure_signal_dispatcher();
        if (pipes_asked != 4 || !non_blocking(made_pipe[1]) || non_blocking(made_pipe[0]))
            _exit(14);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

void count_term(int)
{
    static volatile sig_atomic_t count = 0;
    count = count + 1;
    if (count > 1)
        _exit(5);
}

void earlier_segv(int signal_number, siginfo_t* info, void*)
{
    _exit(signal_number == SIGSEGV && info && info->si_value.sival_int == 4242 ? 40 : 4);
}

TEST(corvix_custody_signals, earlier_handlers_keep_their_signals_and_a_second_installation_changes_nothing)
{
    const int status = status_of_forked([] {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGINT, &ignore, nullptr);
        struct sigaction term = {};
        term.sa_handler = count_term;
        sigaction(SIGTERM, &term, nullptr);
        struct sigaction segv = {};
        segv.sa_sigaction = earlier_segv;
        segv.sa_flags = SA_SIGINFO;
        sigaction(SIGSEGV, &segv, nullptr);
        install_signal_handler();
        install_signal_handler();
        struct sigaction current = {};
        sigaction(SIGINT, nullptr, &current);
        if (current.sa_handler != SIG_IGN)
            _exit(2);
        sigaction(SIGTERM, nullptr, &current);
        if (!(current.sa_flags & SA_SIGINFO) || current.sa_sigaction != s_signal_handler)
            _exit(3);
        raise(SIGINT);
        raise(SIGTERM);
        // A child's exit raises SIGCHLD, whose default action ignores it.
        const pid_t grandchild = fork();
        if (grandchild == 0)
            _exit(0);
        waitpid(grandchild, nullptr, 0);
        sigval value = {};
        value.sival_int = 4242;
        sigqueue(getpid(), SIGSEGV, value);
        _exit(6);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 40) << "status " << status;
}

stack_t current_alternate_stack()
{
    stack_t current = {};
    sigaltstack(nullptr, &current);
    return current;
}

bool same_stack(const stack_t& a, const stack_t& b)
{
    const bool a_off = (a.ss_flags & SS_DISABLE) != 0;
    const bool b_off = (b.ss_flags & SS_DISABLE) != 0;
    return a_off == b_off && (a_off || a.ss_sp == b.ss_sp);
}

// What a thread's alternate stack was before the installation, during it and at the thread's very
// end. Made before the installation, its thread-local copy is destroyed after the installation's.
struct Stack_watch {
    struct Seen {
        stack_t before = {};
        stack_t during = {};
        stack_t at_end = {};
    };

    ~Stack_watch()
    {
        if (seen)
            seen->at_end = current_alternate_stack();
    }

    Seen* seen = nullptr;
};

void install_on_this_thread(Stack_watch::Seen& seen)
{
    thread_local Stack_watch watch;
    watch.seen = &seen;
    seen.before = current_alternate_stack();
    install_signal_handler();
    seen.during = current_alternate_stack();
}

TEST(corvix_custody_signals, each_thread_gets_an_alternate_stack_and_ends_with_the_one_it_had)
{
    const int status = status_of_forked([] {
        // Two threads at once: each has a stack of its own while it runs.
        Stack_watch::Seen seen[2];
        std::atomic<int> installed{0};
        std::vector<std::thread> threads;
        for (Stack_watch::Seen& one : seen) {
            threads.emplace_back([&one, &installed] {
                install_on_this_thread(one);
                ++installed;
                while (installed < 2)
                    std::this_thread::yield();
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        for (int thread = 0; thread < 2; ++thread) {
            if ((seen[thread].during.ss_flags & SS_DISABLE) != 0)
                _exit(10 + thread);
            if (!same_stack(seen[thread].at_end, seen[thread].before))
                _exit(20 + thread);
        }
        if (seen[0].during.ss_sp == seen[1].during.ss_sp)
            _exit(30);
        // A stack the thread set for itself stays in place.
        void* own = mmap(nullptr, 65536, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        Stack_watch::Seen kept;
        std::thread([own, &kept] {
            stack_t stack = {};
            stack.ss_sp = own;
            stack.ss_size = 65536;
            if (sigaltstack(&stack, nullptr) == 0)
                install_on_this_thread(kept);
        }).join();
        _exit(kept.during.ss_sp == own && same_stack(kept.at_end, kept.during) ? 0 : 40);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// What a child's earlier handler saw when the fatal signal its thread raised was handed on to it.
struct Handed_on_signal {
    std::int64_t waited_ns = 0;
    std::int64_t spun_ns = 0;
    bool dispatched = false;
};

int s_handed_on_pipe = -1;
timespec s_raised_at = {};
timespec s_raised_at_cpu = {};
std::uint32_t s_dispatched_before_raise = 0;

std::int64_t ns_since(clockid_t clock, const timespec& from)
{
    timespec now = {};
    clock_gettime(clock, &now);
    return (now.tv_sec - from.tv_sec) * 1000000000ll + (now.tv_nsec - from.tv_nsec);
}

void report_handed_on(int)
{
    Handed_on_signal seen;
    seen.waited_ns = ns_since(CLOCK_MONOTONIC, s_raised_at);
    seen.spun_ns = ns_since(CLOCK_THREAD_CPUTIME_ID, s_raised_at_cpu);
    seen.dispatched = process_lifetime_detail::dispatched_signal_counter().load() != s_dispatched_before_raise;
    _exit(write(s_handed_on_pipe, &seen, sizeof seen) == sizeof seen ? 0 : 3);
}

// The wait is read inside the child: what a loaded machine adds around it (waking the child, its exit,
// the parent's polling) is not the wait. The spin is read on the thread's own CPU clock as well, which
// never runs ahead of the wall clock: a wait that gives up at its bound spends at most that however long
// the thread was kept off the CPU, and one that did not give up would spend more.
TEST(corvix_custody_signals, a_fatal_signal_waits_for_a_blocked_dispatcher_at_most_a_fifth_of_a_second)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        int report[2];
        if (!scenario.check(pipe(report) == 0, "no pipe"))
            return;
        const pid_t pid = fork();
        if (pid == 0) {
            struct sigaction earlier = {};
            earlier.sa_handler = report_handed_on;
            sigaction(SIGSEGV, &earlier, nullptr);
            s_handed_on_pipe = report[1];
            found_scenario_coordinator();
            // Taken without raising the critical depth: the handler waits, the dispatcher cannot report.
            s_mproc->peer_readers_mutex.lock();
            s_dispatched_before_raise = process_lifetime_detail::dispatched_signal_counter().load();
            clock_gettime(CLOCK_MONOTONIC, &s_raised_at);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &s_raised_at_cpu);
            raise(SIGSEGV);
            _exit(2);
        }
        close(report[1]);
        const int status = wait_for_exit(pid, 10s);
        Handed_on_signal seen;
        const bool reported = read(report[0], &seen, sizeof seen) == sizeof seen;
        close(report[0]);
        scenario.check(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0,
                       "status " + std::to_string(status));
        if (!scenario.check(reported, "the signal did not reach the earlier handler"))
            return;
        scenario.check(!seen.dispatched, "the blocked dispatcher reported");
        scenario.check(seen.waited_ns >= 200000000, "handed on after " + std::to_string(seen.waited_ns) + " ns");
        scenario.check(seen.spun_ns < 250000000, "spun for " + std::to_string(seen.spun_ns) + " ns");
    }));
}

std::atomic<int> s_chained[32];

void count_chained(int signal_number)
{
    ++s_chained[signal_number];
}

TEST(corvix_custody_signals, a_burst_that_fills_the_pipe_loses_no_kind_and_each_reaches_its_earlier_handler)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        const int kinds[] = {SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};
        constexpr int per_kind = 4000;
        const pid_t pid = fork();
        if (pid == 0) {
            for (const int kind : kinds) {
                struct sigaction earlier = {};
                earlier.sa_handler = count_chained;
                sigaction(kind, &earlier, nullptr);
            }
            found_scenario_coordinator();
            using namespace process_lifetime_detail;
            const std::uint32_t before = dispatched_signal_counter().load();
            std::uint32_t pending = 0;
            {
                // The dispatcher waits; the raised depth keeps the handlers from waiting for it.
                const Dispatch_lock_guard<std::unique_lock<std::shared_mutex>> hold(dispatch_shutdown_mutex_instance());
                for (int round = 0; round < per_kind; ++round)
                    for (const int kind : kinds)
                        raise(kind);
                pending = pending_signal_mask().load();
            }
            int failed = 0;
            for (const int kind : kinds)
                failed |= s_chained[kind] == per_kind ? 0 : 1;
            // Slots 0, 1, 2, 4 and 6 hold those five kinds.
            failed |= pending == 0x57 ? 0 : 2;
            const auto end = std::chrono::steady_clock::now() + 20s;
            while ((pending_signal_mask().load() != 0 || dispatched_signal_counter().load() - before < 5) &&
                   std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(10ms);
            failed |= pending_signal_mask().load() == 0 ? 0 : 4;
            _exit(failed);
        }
        const int status = wait_for_exit(pid, 60s);
        scenario.check(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0,
                       "status " + std::to_string(status));
    }));
}

TEST(corvix_custody_signals, a_child_ended_by_a_reported_signal_loses_its_names_and_is_reaped_with_that_signal)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const std::vector<int> signals = {SIGSEGV, SIGABRT, SIGFPE, SIGTERM};
        for (std::size_t index = 0; index < signals.size(); ++index) {
            const std::string what = "signal " + std::to_string(signals[index]) + ": ";
            const Managed_child_custody custody = spawn_swarm_process(child_request(static_cast<int>(index)));
            const Managed_child_status ready = custody.wait_for_readiness_until(in_seconds(30));
            if (!scenario.check(ready.readiness == Managed_child_readiness_state::ready, what + "not ready"))
                return;
            const std::string name = "node-" + std::to_string(index);
            scenario.check(published(name), what + "not published");
            sorvane::test::signal_process(native_of(custody).pid, signals[index]);
            scenario.check(eventually([&name] { return !published(name); }), what + "the name stayed published");
            // SIGCHLD reaps it; nothing else polls here.
            scenario.check(eventually([&custody] { return native_of(custody).state == 3; }), what + "not reaped");
            const Managed_child_native_status child = native_of(custody);
            scenario.check(child.wait_status_known && WIFSIGNALED(child.wait_status) &&
                               WTERMSIG(child.wait_status) == signals[index],
                           what + "wait status " + std::to_string(child.wait_status));
        }
    }));
}

TEST(corvix_custody_signals, a_termination_request_an_earlier_handler_takes_is_not_reported_and_the_child_serves_on)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const Managed_child_custody custody = spawn_swarm_process(child_request(7, {"--action=ignore-term"}));
        const Managed_child_status ready = custody.wait_for_readiness_until(in_seconds(30));
        if (!scenario.check(ready.readiness == Managed_child_readiness_state::ready, "not ready"))
            return;
        const pid_t pid = native_of(custody).pid;
        sorvane::test::signal_process(pid, SIGTERM);
        scenario.check(scenario.wait_for_output("\"event\":\"term\"", 20s), "the earlier handler did not run");
        // The child's later call passed its own rings after anything the signal could have reported.
        scenario.check(scenario.wait_for_output("\"published\":true", 1s), "the child's calls were stopped");
        scenario.check(published("node-7") && published("node-7-after-term-1"), "a name was withdrawn");
        scenario.check(native_of(custody).state == 2, "the child did not live on");
    }));
}

} // namespace
} // namespace corvix::test
