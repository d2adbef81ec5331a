// Custody release: the attempts' state, a custody with nothing to end, a
// passive release that waits for the child's own exit, and a cleanup release
// that closes the lifeline, withdraws the names, retires the reader and ends
// the process with the graceful ladder.

#include "support/custody_children.h"
#include "support/launch_scenario.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/runtime_state.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using detail::Release_mode;

TEST(corvix_custody_release, requests_start_a_generation_rerun_a_running_one_and_end_at_released)
{
    // request() answers the number of the generation it started, or 0 when it started none;
    // current() tells whether a number still names the live attempt.
    detail::Managed_child_release_state state;
    EXPECT_EQ(state.request(Release_mode::passive), 1u);
    EXPECT_TRUE(state.current(1));
    EXPECT_FALSE(state.cleanup_requested);
    // While an attempt runs a request only asks for a rerun; cleanup, once asked, stays.
    EXPECT_EQ(state.request(Release_mode::cleanup), 0u);
    EXPECT_TRUE(state.rerun_requested && state.cleanup_requested);
    EXPECT_EQ(state.request(Release_mode::passive), 0u);
    EXPECT_TRUE(state.cleanup_requested);
    // An attempt value of 2 lets the next request start a new generation instead of asking for a
    // rerun. Generation 2 then replaces 1, so work still carrying the number 1 is no longer
    // current.
    state.attempt = 2;
    EXPECT_EQ(state.request(Release_mode::passive), 2u);
    EXPECT_TRUE(state.current(2) && !state.current(1));
    // At the largest value the counter goes on to 1 and skips 0, because 0 is the answer for a
    // request that started nothing.
    state.generation = ~std::uint64_t{0};
    state.attempt = 2;
    EXPECT_EQ(state.request(Release_mode::passive), 1u);
    // Phase 2 is the released end state. Requests start nothing from here on, and even the latest
    // generation, 1, stops being current.
    state.phase = 2;
    EXPECT_EQ(state.request(Release_mode::cleanup), 0u);
    EXPECT_FALSE(state.current(1));
}

bool retired(const Managed_child_custody& custody)
{
    // Looks the custody up in the runtime's table by identity. The custody passed in must have a
    // record, which its handle keeps readable after the table has dropped it.
    const std::lock_guard<std::mutex> lock(s_mproc->custody_mutex);
    return !s_mproc->custody_records.contains(custody.record()->custody_identity);
}

bool has_reader(std::uint64_t piid)
{
    const std::shared_lock<std::shared_mutex> lock(s_mproc->peer_readers_mutex);
    return s_mproc->peer_readers.contains(piid);
}

bool has_lifeline(const Managed_child_native_status& child)
{
    const std::lock_guard<std::mutex> lock(s_mproc->lifelines_mutex);
    // The key is all three values in this order, so a lifeline of another occurrence under the
    // same custody does not match.
    return s_mproc->lifelines.contains({child.custody_identity, child.process_instance_id, child.occurrence});
}

TEST(corvix_custody_release, a_custody_without_occurrences_is_released_at_once_and_a_later_request_starts_nothing)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        // Accepted directly without a spawn, so the custody has no occurrence and the release has
        // nothing to end.
        const Managed_child_custody custody(s_mproc->accept_child_custody());
        s_mproc->request_child_custody_release(custody.record());
        scenario.check(custody.wait_until_released(in_seconds(10)).release == 2, "not released");
        // Polled separately, since the record may leave the table a little after the release state
        // becomes visible.
        scenario.check(eventually([&custody] { return retired(custody); }), "not retired");
        // The table no longer has this record, but the handle still does, so a late request can
        // reach it. It must leave generation 1 and phase 2 alone and not even note that cleanup
        // was asked for.
        s_mproc->request_child_custody_release(custody.record(), Release_mode::cleanup);
        const std::lock_guard<std::mutex> lock(custody.record()->mutex);
        scenario.check(custody.record()->release.generation == 1 && custody.record()->release.phase == 2 &&
                           !custody.record()->release.cleanup_requested,
                       "a request after the release changed it");
    }));
}

TEST(corvix_custody_release, a_stale_blocker_changes_nothing)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const auto record = s_mproc->accept_child_custody();
        {
            const std::lock_guard<std::mutex> lock(record->mutex);
            // Starts generation 1. Setting attempt to 2 then lets the second request start
            // generation 2, so a blocker carrying 1 belongs to an attempt that has been replaced.
            record->release.request(Release_mode::passive);
            record->release.attempt = 2;
            record->release.request(Release_mode::passive);
        }
        s_mproc->record_release_attempt_blocker(record, 1, 0, 0, "stale");
        {
            const std::lock_guard<std::mutex> lock(record->mutex);
            // A new generation has attempt 0 and no failure, and the stale blocker must leave both
            // so. The one for generation 2 below moves attempt to 1 and records failure kind 12
            // with its message.
            scenario.check(record->release.attempt == 0 && record->failure.kind == 0, "a stale blocker counted");
        }
        s_mproc->record_release_attempt_blocker(record, 2, 0, 0, "current");
        const std::lock_guard<std::mutex> lock(record->mutex);
        scenario.check(record->release.attempt == 1 && record->failure.kind == 12 &&
                           record->failure.message == "current",
                       "the current blocker did not count");
    }));
}

TEST(corvix_custody_release, a_passive_release_waits_for_the_child_to_exit_and_then_retires_what_it_left)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const Managed_child_custody custody = launch_ready_child(scenario, child_request(0));
        // launch_ready_child can come back without a record; everything below dereferences it, so
        // the scenario ends here in that case.
        if (!custody.record())
            return;
        // Copied while the child runs: the checks after the release still need its pid and the ids
        // that its lifeline and reader are stored under.
        const Managed_child_native_status child = native_of(custody);
        s_mproc->request_child_custody_release(custody.record(), Release_mode::passive);
        // Nothing should happen in this time, so there is no event to wait for; a release that
        // acted on the child would have shown it by then.
        std::this_thread::sleep_for(300ms);
        scenario.check(custody.status().release == 1 && native_of(custody).state == 2 && has_lifeline(child),
                       "a passive release touched the running child");
        // The passive release sends nothing itself, so the test ends the child and the release can
        // go on from that exit.
        sorvane::test::signal_process(child.pid, SIGKILL);
        scenario.check(custody.wait_until_released(in_seconds(20)).release == 2, "not released");
        // Checked without polling: the name and the reader must already be gone when the release
        // reports 2. Only the removal from the table may come later.
        scenario.check(!published("node-0") && !has_reader(child.process_instance_id), "name or reader left");
        scenario.check(eventually([&custody] { return retired(custody); }), "not retired");
    }));
}

TEST(corvix_custody_release, a_cleanup_release_closes_the_lifeline_and_the_child_ending_in_its_grace_gets_no_signal)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const Managed_child_custody custody = launch_ready_child(scenario, child_request(0));
        if (!custody.record())
            return;
        const Managed_child_native_status child = native_of(custody);
        s_mproc->request_child_custody_release(custody.record(), Release_mode::cleanup);
        scenario.check(custody.wait_until_released(in_seconds(20)).release == 2, "not released");
        const Managed_child_native_status ended = native_of(custody);
        // WIFEXITED shows that the child ended by itself once its lifeline closed. Death by the
        // ladder's SIGTERM or SIGKILL would give WIFSIGNALED instead.
        scenario.check(ended.state == 3 && WIFEXITED(ended.wait_status), "status " + std::to_string(ended.wait_status));
        scenario.check(!has_lifeline(child) && !published("node-0") && !has_reader(child.process_instance_id),
                       "lifeline, name or reader left");
        scenario.check(eventually([&custody] { return retired(custody); }), "not retired");
    }));
}

TEST(corvix_custody_release, a_child_ignoring_sigterm_gets_it_after_the_grace_and_sigkill_a_quarter_second_later)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        Spawn_options options = child_request(0, {"--action=ignore-term"});
        // Without a lifeline the child is not told to end during the grace, so the release has to
        // go through both signals.
        options.lifetime.enable_lifeline = false;
        const Managed_child_custody custody = launch_ready_child(scenario, options);
        if (!custody.record())
            return;
        // Read before the request, so the measured time can only be longer than the real delay to
        // SIGTERM and the lower bound below holds.
        const auto start = Clock::now();
        s_mproc->request_child_custody_release(custody.record(), Release_mode::cleanup);
        const Managed_child_native_status child = native_of(custody);
        // Compared with >= because the stage may already have moved past SIGTERM when this poll
        // looks.
        scenario.check(eventually([&] { return occurrence_of(custody, child).stage >= native_stage_term_sent; }, 20s),
                       "no SIGTERM");
        const auto term = Clock::now() - start;
        scenario.check(occurrence_of(custody, child).error.kind == 0, "SIGTERM failed");
        scenario.check(eventually([&custody] { return native_of(custody).state == 3; }, 20s), "not reaped");
        const auto killed = Clock::now() - start;
        const int status = native_of(custody).wait_status;
        // The child ignores SIGTERM, so the status must name SIGKILL; SIGTERM here would mean that
        // the child never took up its ignore-term action.
        scenario.check(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "status " + std::to_string(status));
        // Only the lower bounds are exact; a busy machine can stretch how soon this thread sees each step.
        scenario.check(term >= 5900ms && term < 12s, "SIGTERM after " + std::to_string(term / 1ms) + " ms");
        // The lower bound is under the quarter second because SIGTERM may be noticed late: seen 80
        // ms after it was sent, with the kill seen at once, the gap measures 170 ms instead of
        // 250.
        scenario.check(killed - term >= 150ms && killed - term < 10s,
                       "SIGKILL " + std::to_string((killed - term) / 1ms) + " ms after SIGTERM");
        scenario.check(custody.wait_until_released(in_seconds(20)).release == 2, "not released");
    }));
}

} // namespace
} // namespace corvix::test
