// The teardown as one process sees it: the guards that refuse it and their
// texts, a hook that throws, finalisation that stops while a custody is
// unsettled and resumes, init again (in a session of its own) after a
// finished teardown, a teardown on a request reader thread, and an exit from
// inside the teardown that the exit guard leaves alone.

#include "support/custody_children.h"
#include "support/launch_scenario.h"
#include "tests/support/process_signal.h"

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
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/rpc_target.h>
#include <corvix/detail/runtime_state.h>
#include <corvix/detail/type_id.h>
#include <corvix/shutdown.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;

// Turns the outcome of a call into one string that a check can compare: the exception's text, or
// "(returned)" when nothing was thrown. The call's own result is dropped, so a false return also
// reads "(returned)".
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
    // The promise is shared with the worker because this function gives up after 10 s: a worker
    // that answers later still has a promise to set.
    auto text = std::make_shared<std::promise<std::string>>();
    std::future<std::string> result = text->get_future();
    s_mproc->start_owned_lifecycle_worker([call, text] { text->set_value(failure_of(call)); },
                                          "teardown-guard", 0, 0);
    return result.wait_for(10s) == std::future_status::ready ? result.get() : "(no answer)";
}

// Sets a thread-local context flag for the call.
std::string failure_with_flag(bool& flag, const std::function<void()>& call)
{
    // The reference names the calling thread's flag, so the call has to run on this same thread
    // for the guard to see it. failure_of catches the guard's exception, which is why the flag is
    // cleared again after a refusal.
    flag = true;
    const std::string text = failure_of(call);
    flag = false;
    return text;
}

// True both before a teardown and after a finished one. The tests therefore pair it with s_mproc:
// set means that the runtime is still up, null that it is gone.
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
        // Each row sets up one forbidden context and gives the exact text expected from it. The
        // handler and post-handler rows try leave alone: a shutdown started from work that runs
        // after a handler is accepted, as a later test in this suite shows.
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
                 // This context is a depth and not a flag, so failure_with_flag cannot set it; a
                 // depth of 1 stands for being inside one callback.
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
            // The rows share one runtime, so each refusal must leave it up and idle, or the
            // following rows would meet a different guard or no runtime at all.
            scenario.check(s_mproc && teardown_at_rest(), std::string(row.context) + ": the runtime changed");
        }
        // Inside the hook the collective shutdown holds the teardown.
        std::string from_hook_leave;
        std::string from_hook_shutdown;
        shutdown_options options;
        // failure_of keeps both refusals inside the hook. If one escaped, the outer shutdown would
        // fail with it instead of returning true.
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
        // The operands are evaluated from left to right and each call has to return false for the
        // next one to run, so all three are tried only when the check passes.
        scenario.check(!corvix::shutdown() && !corvix::leave() && !detail::finalize_impl() &&
                           teardown_at_rest(),
                       "teardown without a runtime");
        // Round 0 ends with leave and round 1 with shutdown. The second init thus shows that leave
        // left nothing behind, and the check after each round covers both ways out.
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
        // The expected set starts with the coordinator itself, so with both children launched it
        // holds three ids. Sets compare without regard to order, so it doesn't matter which child
        // joined first.
        std::unordered_set<std::uint64_t> members{s_mproc_id};
        for (int index = 0; index < 2; ++index) {
            const Managed_child_custody custody =
                launch_ready_child(scenario, child_request(index, {"--shutdown"}));
            if (custody.record())
                members.insert(native_of(custody).process_instance_id);
        }
        scenario.check(s_coord->process_group_members(detail::all_processes_group) == members,
                       "the launched children are not the group's members");
        // The children wait for this name to enter the shutdown.
        detail::publish_at_coordinator(get_type_id("corvix::swarm_node::Child_node"), make_instance_id(),
                                       "node-shutdown");
        shutdown_options options;
        // The exception has to travel from the hook through shutdown to failure_of, whose text
        // proves that it arrived unchanged. The checks that follow show that the teardown was
        // still completed on the way.
        options.coordinator_hook = [] { throw std::runtime_error("the hook failed"); };
        const std::string text = failure_of([&options] { corvix::shutdown(options); });
        scenario.check(text == "the hook failed", "rethrown: " + text);
        scenario.check(!s_mproc && teardown_at_rest(), "the coordinator did not finalise");
        // Each child enters the shutdown, passes the barriers the failed hook still held and finishes.
        int finished = 0;
        scenario.check(
            eventually([&scenario, &finished] {
                const std::string output = scenario.output_text();
                // Each poll counts the whole output from its start again. Without the reset, a
                // poll that saw one child and a next one that saw both would add up to 3, and the
                // wait for 2 would never be met.
                finished = 0;
                // The search resumes one character after the start of the last match, so each
                // match is counted once.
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
        // The time is taken to tell a real wait from an immediate refusal: finalisation must give
        // the live child at least 250 ms to settle before it returns false.
        const auto began = std::chrono::steady_clock::now();
        scenario.check(!detail::finalize_impl(), "finalised with a live child");
        scenario.check(std::chrono::steady_clock::now() - began >= 250ms,
                       "stopped before the settling bound");
        // The first call leaves the runtime in place but half torn down: admission is closed, the
        // state is finalizing and the drain is marked as started. The second call continues from
        // here, and only then are all of these reset.
        scenario.check(s_mproc && detail::s_teardown_admission_closed.load() &&
                           detail::s_shutdown_state.load() == detail::teardown_finalizing &&
                           detail::s_finalization_drain_started,
                       "the stopped teardown was not kept");
        // Ending the child is what settles its custody. The record disappears some time after the
        // signal, so the list is polled, under its mutex because other threads change it.
        sorvane::test::signal_process(native_of(custody).pid, SIGTERM);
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

// A strict export: its calls travel through this process's own rings, so its method runs on a request reader
// thread, where it leaves the work to run once it has returned.
class After_handler_work : public Derived_transceiver<After_handler_work> {
public:
    // m_work is stored before the method is exported, because from then on a call may arrive on
    // another thread and read it.
    explicit After_handler_work(std::function<void()> work) : m_work(std::move(work))
    {
        construct("", 0);
        m_withdraw = export_rpc_impl<Call>();
    }
    ~After_handler_work() override
    {
        // In the test that shuts down from a request thread, this destructor runs after the
        // runtime has gone.
        destroy();
        m_withdraw();
    }

    // Only queues the work and returns, so the work starts when this method is no longer on the
    // stack.
    std::uint64_t leave_work()
    {
        s_mproc->run_after_current_handler(m_work);
        return 1;
    }

    using Call = Transceiver::RPCTC_d<decltype(&After_handler_work::leave_work), &After_handler_work::leave_work,
                                      (std::uint64_t{1} << 63) + 700, false, false>;

private:
    std::function<void()> m_work;
    std::function<void()> m_withdraw;
};

// Has the work run after the method's call; a teardown it starts may cancel the call before its reply is read.
void run_after_handler(const After_handler_work& work)
{
    // A return from here doesn't tell whether the work has finished, since the call waits for the
    // method's reply alone. A caller that needs the work's outcome has to pass it out itself, as
    // the shutdown test does with a promise.
    try {
        Transceiver::rpc_async_impl<After_handler_work::Call>(work.instance_id())
            .get_until(std::chrono::steady_clock::now() + 10s);
    } catch (const rpc_cancelled&) {
    }
}

TEST(corvix_teardown_local, a_shutdown_on_a_request_thread_finishes_there_and_the_thread_ends_after_it)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        found_scenario_coordinator();
        struct Outcome {
            std::string text;
            pid_t thread = 0;
        };
        // Shared with the work for the case that the wait below gives up after 15 s while the
        // request thread is still in the shutdown.
        auto promised = std::make_shared<std::promise<Outcome>>();
        std::future<Outcome> outcome = promised->get_future();
        const After_handler_work work([promised] {
            Outcome done;
            // Taken inside the work, so it is the id of the request thread and not of the thread
            // that runs the test.
            done.thread = gettid();
            done.text = failure_of([] {
                // failure_of ignores results, so a false return is turned into an exception here;
                // "(returned)" then means that the shutdown returned true.
                if (!corvix::shutdown())
                    throw std::runtime_error("(false)");
            });
            promised->set_value(done);
        });
        run_after_handler(work);
        if (!scenario.check(outcome.wait_for(15s) == std::future_status::ready, "the shutdown did not return"))
            return;
        const Outcome done = outcome.get();
        scenario.check(done.text == "(returned)", "the shutdown: " + done.text);
        scenario.check(!s_mproc && teardown_at_rest(), "the runtime stayed");
        // The rest of the request thread runs without the runtime.
        const std::string thread = "/proc/self/task/" + std::to_string(done.thread);
        // Linux lists each live thread of the process under this directory, so thread 4321 has
        // ended once /proc/self/task/4321 is gone. It is polled because the promise is set while
        // the thread still has to unwind.
        scenario.check(eventually([&thread] { return access(thread.c_str(), F_OK) != 0; }),
                       "the request thread did not end");
    }));
}

// An empty fixture that gives the slow test a suite name of its own, by which it can be filtered
// apart from the quick ones.
class corvix_teardown_local_slow : public ::testing::Test {};

TEST_F(corvix_teardown_local_slow, an_exit_from_inside_the_teardown_ends_the_process_without_finalising_again)
{
    expect_scenario_passed(run_launch_scenario([](Launch_scenario& scenario) {
        // The teardown is expected to end its whole process, so it runs in a forked one and the
        // scenario stays alive to look at the status and the error output.
        const pid_t coordinator = fork();
        if (coordinator == 0) {
            found_scenario_coordinator();
            // Holds the request thread of the process's own reader for good: the reader never stops.
            const After_handler_work work([] {
                // The work never returns, so the request thread stays inside it while leave runs
                // on the main thread.
                for (;;)
                    pause();
            });
            run_after_handler(work);
            // The process should end inside this call. Were it to return, the _exit below would
            // give status 0 and the check for status 1 would fail.
            corvix::leave();
            _exit(0);
        }
        // The reader's stop limit ends the process with status 1, the exit guard leaving the runtime whose
        // destruction runs.
        const int status = wait_for_exit(coordinator, 60s);
        scenario.check(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 1,
                       "the process ended with status " + std::to_string(status));
        const std::string errors = scenario.error_text();
        scenario.check(errors.find("Corvix message reader could not stop before the deadline.") !=
                           std::string::npos,
                       "no stop deadline");
        const std::string left = "Corvix exit guard leaves the runtime whose teardown was cut short by the exit.";
        // The line must appear exactly once: a first match is required, and a second search from
        // just behind its start must find nothing. A repeat would mean that the exit guard had run
        // twice.
        const std::size_t first = errors.find(left);
        scenario.check(first != std::string::npos && errors.find(left, first + 1) == std::string::npos,
                       "the exit guard did not leave the runtime once: " + errors);
    }));
}

} // namespace
} // namespace corvix::test
