/*
 * Ends a swarm from both sides, the coordinator's and a child's. The coordinator either leaves or
 * publishes a name as the signal and then enters the shutdown, on one thread or on two at once. A
 * child blocks on that name first, so whatever it was told to do happens once the shutdown has
 * been called. Both sides share the loop that repeats an unfinished shutdown and prints its
 * outcome.
 */
#include "teardown_steps.h"

#include "node_line.h"

#include <corvix/detail/coordinator.h>
#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/runtime_state.h>
#include <corvix/detail/type_id.h>
#include <corvix/shutdown.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace corvix::swarm_node {
namespace {

// Published by the coordinator when the swarm is to shut down; the children wait for it.
constexpr const char* shutdown_call = "node-shutdown";

// Keeps lines whole when two shutdown threads and the hook print at once. It is not recursive, so
// a holder must not call teardown_line.
std::mutex& line_mutex()
{
    static std::mutex mutex;
    return mutex;
}

void teardown_line(const char* how, bool result, int calls = 1)
{
    const std::lock_guard<std::mutex> lock(line_mutex());
    event_line("teardown").text("how", how).flag("result", result).number("calls", calls).emit();
}

// Tells a false result worth repeating from one that another call would not change.
bool finalisation_stopped_early()
{
    const std::lock_guard<std::mutex> lock(detail::s_finalization_drain_mutex);
    return detail::s_finalization_drain_started;
}

// A shutdown whose finalisation found a child's custody still settling returns false and leaves the
// runtime for a later call to finish; a caller calls again, as this one does. On loaded cores a child's
// exit easily takes longer than that first wait.
void shut_down_until_finished(const shutdown_options& options)
{
    int calls = 1;
    bool result = corvix::shutdown(options);
    // The first call may itself wait long for a member that hangs at the fence.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The deadline is tested only between calls, so a call begun before it may run past it.
    // Results of false, false, true print calls 3, after two pauses of 50 ms.
    while (!result && finalisation_stopped_early() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        result = corvix::shutdown(options);
        ++calls;
    }
    teardown_line("shutdown", result, calls);
}

// True means that nothing was thrown; a shutdown that returned false shows only in its printed
// line. Exceptions are caught here because one escaping the second thread would terminate the
// process.
bool shut_down(const Teardown_options& options)
{
    shutdown_options shutdown;
    if (options.hook)
        shutdown.coordinator_hook = [] {
            // The hook runs during corvix::shutdown, so the line mutex must not be held across
            // that call.
            const std::lock_guard<std::mutex> lock(line_mutex());
            event_line("hook").emit();
        };
    try {
        shut_down_until_finished(shutdown);
        return true;
    } catch (const std::exception& failure) {
        const std::lock_guard<std::mutex> lock(line_mutex());
        event_line("teardown_error").text("what", failure.what()).emit();
        return false;
    }
}

} // namespace

// The value after --child-at-shutdown= is stored unchecked: "--child-at-shutdown=kill" gives
// "kill".
bool read_teardown_option(const char* argument, Teardown_options& options)
{
    if (std::strcmp(argument, "--shutdown") == 0)
        options.shutdown = true;
    else if (std::strcmp(argument, "--hook") == 0)
        options.hook = true;
    else if (std::strcmp(argument, "--concurrent") == 0)
        options.concurrent = true;
    else if (std::strcmp(argument, "--leave") == 0)
        options.leave = true;
    else if (std::strncmp(argument, "--child-at-shutdown=", 20) == 0)
        options.child_at_shutdown = argument + 20;
    else
        return false;
    return true;
}

// With "kill", child 0 gets --shutdown=kill and child 1 plain --shutdown; without the shutdown
// option no child gets either.
std::vector<std::string> child_teardown_arguments(const Teardown_options& options, int index)
{
    if (!options.shutdown)
        return {};
    if (index == 0 && !options.child_at_shutdown.empty())
        return {"--shutdown=" + options.child_at_shutdown};
    return {"--shutdown"};
}

bool run_coordinator_teardown(const Teardown_options& options)
{
    bool ok = true;
    // A leave that returns ends the teardown, whatever its result; only a refusal goes on to a
    // requested shutdown.
    if (options.leave) {
        try {
            teardown_line("leave", corvix::leave());
            return true;
        } catch (const std::logic_error& refusal) {
            event_line("teardown_error").text("what", refusal.what()).emit();
        }
        // A refused leave leaves the runtime as it was.
        ok = get_instance_id("corvix_process_" + std::to_string(getpid())) == s_mproc_id;
    }
    if (!options.shutdown)
        return ok;
    // The publication stands left of && so that it runs even after an earlier failure; otherwise
    // the children would keep waiting for the name.
    ok = detail::publish_at_coordinator(get_type_id("corvix::swarm_node::Child_node"), make_instance_id(),
                                        shutdown_call) != 0 &&
         ok;
    if (!options.concurrent)
        return shut_down(options) && ok;
    bool second = true;
    std::thread other([&options, &second] { second = shut_down(options); });
    const bool first = shut_down(options);
    // The other thread writes second, which may be read only after this join.
    other.join();
    return first && second && ok;
}

int run_child_shutdown(const std::string& at_shutdown)
{
    try {
        Transceiver::rpc_impl<coordinator_rpc::wait_for_instance>(s_coord_id, std::string(shutdown_call));
    } catch (const std::exception& failure) {
        event_line("teardown_error").text("what", failure.what()).emit();
        return 1;
    }
    // The loop is needed because pause returns after a handled signal. Other values, linger
    // included, go on to the shutdown.
    if (at_shutdown == "segv")
        raise(SIGSEGV);
    else if (at_shutdown == "kill")
        raise(SIGKILL);
    else if (at_shutdown == "hang")
        for (;;)
            pause();
    try {
        shut_down_until_finished({});
    } catch (const std::exception& failure) {
        event_line("teardown_error").text("what", failure.what()).emit();
        return 1;
    }
    // Out of the swarm but still running: the coordinator's custody of it cannot settle yet.
    if (at_shutdown == "linger")
        std::this_thread::sleep_for(std::chrono::seconds(2));
    return 0;
}

// Finalises once, without repeating; the result is printed and does not change the exit status.
int run_child_finalize(long long after_ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    const auto began = std::chrono::steady_clock::now();
    const bool result = detail::finalize_impl();
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    event_line("finalized").flag("result", result).number("ms", static_cast<long long>(took.count())).emit();
    return 0;
}

} // namespace corvix::swarm_node
