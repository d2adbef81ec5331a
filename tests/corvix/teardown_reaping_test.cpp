// The final reaping of the runtime's teardown: a child still awaiting its
// reap once its custody is gone gets SIGTERM after a second and SIGKILL a
// second later, and a pid that no longer carries the child's start stamp is
// never signalled.

#include "support/custody_children.h"
#include "support/launch_scenario.h"
#include "tests/support/own_pid_namespace.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/coordinator.h>
#include <corvix/detail/ipc/process_identity.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/runtime_state.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Final_reaping {
    const char* name;
    const char* action; // the child's --action, or empty
    bool stamp_changed; // the slot's start stamp no longer names the child
    int ended_by;       // the signal that ended the child in the teardown, 0 when it still runs after it
    Clock::duration at_least; // the teardown cannot have ended sooner
};

// The custody is retired with its child still running, as it is when the child outlives a release: only its
// reap slot is left for the teardown.
void retire_custody(const Managed_child_custody& custody)
{
    {
        const std::lock_guard<std::mutex> lock(custody.record()->mutex);
        custody.record()->release.phase = 2;
    }
    s_mproc->retire_child_custody_if_complete(custody.record());
}

TEST(corvix_teardown_reaping, a_child_left_at_teardown_gets_sigterm_after_a_second_and_sigkill_after_two)
{
    const Final_reaping cases[] = {
        {"a child that ends on SIGTERM", "", false, SIGTERM, 1s},
        {"a child that ignores SIGTERM", "--action=ignore-term", false, SIGKILL, 2s},
        {"another process at the child's pid", "", true, 0, 1s},
    };
    for (const Final_reaping& reaping : cases) {
        SCOPED_TRACE(reaping.name);
        expect_scenario_passed(run_launch_scenario([&reaping](Launch_scenario& scenario) {
            found_scenario_coordinator();
            Spawn_options options = child_request(
                0, *reaping.action ? std::vector<std::string>{reaping.action} : std::vector<std::string>{});
            options.lifetime.enable_lifeline = false;
            const Managed_child_custody custody = launch_ready_child(scenario, options);
            if (!custody.record())
                return;
            const Managed_child_native_status child = native_of(custody);
            retire_custody(custody);
            // Announced as draining, the child does not hold the coordinator's draining wait for its 20 s.
            s_coord->begin_process_draining(child.process_instance_id);
            if (reaping.stamp_changed) {
                const std::lock_guard<std::mutex> lock(s_mproc->spawned_children_mutex);
                for (auto& slot : s_mproc->spawned_child_reap_slots)
                    if (slot.pid == child.pid)
                        ++slot.start_stamp;
            }
            const auto began = Clock::now();
            scenario.check(detail::finalize_impl(), "not finalised");
            const auto took = Clock::now() - began;
            scenario.check(!s_mproc, "the runtime is still up");
            // Only the lower bound is exact; a busy machine can stretch the rest of the teardown.
            scenario.check(took >= reaping.at_least && took < 30s,
                           "the teardown took " + std::to_string(took / 1ms) + " ms");
            const Managed_child_native_status ended = native_of(custody);
            if (reaping.ended_by != 0) {
                scenario.check(ended.state == 3 && WIFSIGNALED(ended.wait_status) &&
                                   WTERMSIG(ended.wait_status) == reaping.ended_by,
                               "state " + std::to_string(ended.state) + " status " +
                                   std::to_string(ended.wait_status));
                return;
            }
            int status = 0;
            scenario.check(waitpid(child.pid, &status, WNOHANG) == 0, "the child was reaped or signalled");
            sorvane::test::signal_process(child.pid, SIGKILL);
            scenario.check(waitpid(child.pid, &status, 0) == child.pid && WIFSIGNALED(status) &&
                               WTERMSIG(status) == SIGKILL,
                           "status " + std::to_string(status));
        }));
    }
}

// Reap slots are records: one whose pid names no process (0, or a negative number that kill would take for
// every process or a group) is passed over by the teardown's reaping at once, and the exact native signal
// refuses it. Run in a PID namespace of its own, so that a fault reaches only the sentinel there.
TEST(corvix_teardown_reaping, a_slot_whose_pid_names_no_process_is_neither_waited_for_nor_signalled)
{
    const sorvane::test::Pid_namespace_run run = sorvane::test::run_in_own_pid_namespace([] {
        Managed_process process;
        const std::uint64_t stamp = current_process_start_stamp().stamp;
        const auto record = std::make_shared<detail::Managed_child_custody_record>();
        std::string complaints;
        for (const std::int32_t pid : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
            const std::string what = "pid " + std::to_string(pid) + ": ";
            const detail::Managed_child_occurrence_token token{record, 7, 1};
            {
                const std::lock_guard<std::mutex> lock(process.spawned_children_mutex);
                process.spawned_child_reap_slots = {{1, pid, stamp, true, token}};
            }
            const Managed_child_native_error refused = process.signal_child_native_exact(token, SIGKILL);
            if (refused.kind != 1 || refused.message != "Exact native reap slot unavailable")
                complaints += what + "the exact signal answered \"" + refused.message + "\"\n";
            const Clock::time_point began = Clock::now();
            process.reap_remaining_children();
            // A slot taken for a live child would be waited for a second before its SIGTERM.
            if (Clock::now() - began >= 1s)
                complaints += what + "the reaping waited for it\n";
        }
        return complaints;
    });
    if (!run.ran)
        GTEST_SKIP() << run.why_not;
    EXPECT_TRUE(run.sound()) << run.describe();
}

} // namespace
} // namespace corvix::test
