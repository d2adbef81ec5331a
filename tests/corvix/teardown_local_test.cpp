// The teardown as one process sees it: the guards that refuse it and their
// texts, a hook that throws, finalisation that stops while a custody is
// unsettled and resumes, and init again (in a session of its own) after a
// finished teardown.

#include "support/custody_children.h"
#include "support/launch_scenario.h"

#include <corvix/detail/coordinator.h>
#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/handler_dispatch.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/child_exit.h>
#include <corvix/detail/process/collective_shutdown.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/runtime_state.h>
#include <corvix/detail/type_id.h>
#include <corvix/shutdown.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;

std::string failure_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "(returned)";
}

// Runs the call on an owned lifecycle worker of the runtime and hands back what it threw.
std::string failure_on_owned_worker(const std::function<void()>& call)
{
    auto text = std::make_shared<std::promise<std::string>>();
    std::future<std::string> result = text->get_future();
    s_mproc->start_owned_lifecycle_worker([call, text] { text->set_value(failure_of(call)); },
                                          "teardown-guard", 0, 0);
    return result.wait_for(10s) == std::future_status::ready ? result.get() : "(no answer)";
}

// Sets a thread-local context flag for the call.
std::string failure_with_flag(bool& flag, const std::function<void()>& call)
{
    flag = true;
    const std::string text = failure_of(call);
    flag = false;
    return text;
}

bool teardown_at_rest()
{
    return detail::s_shutdown_state.load() == detail::teardown_idle &&
           !detail::s_teardown_admission_closed.load();
}

TEST(corvix_teardown_local, each_guard_refuses_the_teardown_with_its_text_and_leaves_the_runtime_up)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const auto shutdown = [] { corvix::shutdown(); };
        const auto leave = [] { corvix::leave(); };
        const auto finalize = [] { detail::finalize_impl(); };
        struct Row {
            const char* context;
            std::function<std::string()> attempt;
            std::string text;
        };
        const Row rows[] = {
            {"owned worker: shutdown", [&] { return failure_on_owned_worker(shutdown); },
             "corvix::shutdown() must not be called from an owned lifecycle worker body."},
            {"owned worker: leave", [&] { return failure_on_owned_worker(leave); },
             "corvix::leave() must not be called from an owned lifecycle worker body."},
            {"owned worker: finalize", [&] { return failure_on_owned_worker(finalize); },
             "corvix::detail::finalize_impl() must not be called from an owned lifecycle worker body."},
            {"exit callback: shutdown",
             [&] { return failure_with_flag(detail::tl_in_managed_child_exit_callback, shutdown); },
             "corvix::shutdown() must not be called from a managed-child exit callback."},
            {"exit callback: leave",
             [&] { return failure_with_flag(detail::tl_in_managed_child_exit_callback, leave); },
             "corvix::leave() must not be called from a managed-child exit callback."},
            {"handler: leave", [&] { return failure_with_flag(tl_in_handler_dispatch, leave); },
             "corvix::leave() must not be called from a message handler or post-handler callback."},
            {"post-handler callback: leave",
             [&] {
                 tl_post_handler_depth = 1;
                 const std::string text = failure_of(leave);
                 tl_post_handler_depth = 0;
                 return text;
             },
             "corvix::leave() must not be called from a message handler or post-handler callback."},
        };
        for (const Row& row : rows) {
            const std::string text = row.attempt();
            scenario.check(text == row.text, std::string(row.context) + ": " + text);
            scenario.check(s_mproc && teardown_at_rest(), std::string(row.context) + ": the runtime changed");
        }
        // Inside the hook the collective shutdown holds the teardown.
        std::string from_hook_leave;
        std::string from_hook_shutdown;
        shutdown_options options;
        options.coordinator_hook = [&] {
            from_hook_leave = failure_of(leave);
            from_hook_shutdown = failure_of(shutdown);
        };
        scenario.check(corvix::shutdown(options), "the shutdown around the hook");
        scenario.check(from_hook_leave ==
                           "corvix::leave() called while another lifecycle teardown is already in "
                           "progress.",
                       "leave in the hook: " + from_hook_leave);
        scenario.check(from_hook_shutdown == "corvix::shutdown() called while another lifecycle teardown is "
                                             "already in progress.",
                       "shutdown in the hook: " + from_hook_shutdown);
        scenario.check(!s_mproc && teardown_at_rest(), "the runtime stayed");
    }));
}

TEST(corvix_teardown_local, without_a_runtime_teardown_returns_false_and_init_works_again_after_one)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        scenario.check(!corvix::shutdown() && !corvix::leave() && !detail::finalize_impl() &&
                           teardown_at_rest(),
                       "teardown without a runtime");
        for (int round = 0; round < 2; ++round) {
            found_scenario_coordinator();
            // Its own session: a test runner's timeout that kills this pid leaves the children to their
            // lifelines.
            scenario.check(getsid(0) == getpid(), "init did not make the process a session leader");
            scenario.check(s_mproc && (round == 0 ? corvix::leave() : corvix::shutdown()),
                           "round " + std::to_string(round));
            scenario.check(!s_mproc && !s_init_once && s_mproc_id == 0 && teardown_at_rest(),
                           "not at rest after round " + std::to_string(round));
        }
    }));
}

TEST(corvix_teardown_local, a_throwing_hook_still_releases_the_peers_and_reaches_the_caller)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        std::unordered_set<std::uint64_t> members{s_mproc_id};
        for (int index = 0; index < 2; ++index) {
            const Managed_child_custody custody =
                launch_ready_child(scenario, child_request(index, {"--shutdown"}));
            if (custody.record())
                members.insert(native_of(custody).process_instance_id);
        }
        scenario.check(s_coord->make_process_group(detail::all_processes_group, members) != 0, "no group");
        // The children wait for this name to enter the shutdown.
        detail::publish_at_coordinator(get_type_id("corvix::swarm_node::Child_node"), make_instance_id(),
                                       "node-shutdown");
        shutdown_options options;
        options.coordinator_hook = [] { throw std::runtime_error("the hook failed"); };
        const std::string text = failure_of([&options] { corvix::shutdown(options); });
        scenario.check(text == "the hook failed", "rethrown: " + text);
        scenario.check(!s_mproc && teardown_at_rest(), "the coordinator did not finalise");
        // Each child enters the shutdown, passes the barriers the failed hook still held and finishes.
        int finished = 0;
        scenario.check(
            eventually([&scenario, &finished] {
                const std::string output = scenario.output_text();
                finished = 0;
                for (std::size_t at = 0;
                     (at = output.find(R"("how":"shutdown","result":true)", at)) != std::string::npos; ++at)
                    ++finished;
                return finished == 2;
            }),
            "children finished: " + std::to_string(finished));
    }));
}

TEST(corvix_teardown_local, finalisation_stops_while_a_custody_is_unsettled_and_the_next_call_finishes_it)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        const Managed_child_custody custody = launch_ready_child(scenario, child_request(0));
        if (!custody.record())
            return;
        const auto began = std::chrono::steady_clock::now();
        scenario.check(!detail::finalize_impl(), "finalised with a live child");
        scenario.check(std::chrono::steady_clock::now() - began >= 250ms,
                       "stopped before the settling bound");
        scenario.check(s_mproc && detail::s_teardown_admission_closed.load() &&
                           detail::s_shutdown_state.load() == detail::teardown_finalizing &&
                           detail::s_finalization_drain_started,
                       "the stopped teardown was not kept");
        kill(native_of(custody).pid, SIGTERM);
        scenario.check(eventually([] {
                           const std::lock_guard<std::mutex> lock(s_mproc->custody_mutex);
                           return s_mproc->custody_records.empty();
                       }),
                       "the custody was not released");
        scenario.check(detail::finalize_impl(), "the second call did not finish");
        scenario.check(!s_mproc && teardown_at_rest() && !detail::s_finalization_drain_started,
                       "not at rest");
    }));
}

} // namespace
} // namespace corvix::test
