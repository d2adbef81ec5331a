#include "recovery_steps.h"

#include "call_target.h"
#include "coordinator_start.h"
#include "node_line.h"
#include "teardown_steps.h"

#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/process/crash_recovery.h>
#include <corvix/detail/process/managed_child_launch.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/runtime_state.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvix::swarm_node {
namespace {

struct Recovery_options {
    int crashes = 1;
    std::string signal = "segv";
    std::string policy;
    bool runner_twice = false;
    bool shutdown_in_pause = false;
    bool late_knowing = false;
};

Recovery_options read_options(int argc, char** argv)
{
    Recovery_options options;
    for (int position = 1; position < argc; ++position) {
        const char* const argument = argv[position];
        if (std::strncmp(argument, "--crashes=", 10) == 0)
            options.crashes = std::atoi(argument + 10);
        else if (std::strncmp(argument, "--signal=", 9) == 0)
            options.signal = argument + 9;
        else if (std::strncmp(argument, "--policy=", 9) == 0)
            options.policy = argument + 9;
        else if (std::strcmp(argument, "--runner=twice") == 0)
            options.runner_twice = true;
        else if (std::strcmp(argument, "--shutdown-in-pause") == 0)
            options.shutdown_in_pause = true;
        else if (std::strcmp(argument, "--late-knowing") == 0)
            options.late_knowing = true;
    }
    return options;
}

const auto s_started = std::chrono::steady_clock::now();

long long elapsed_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s_started)
        .count();
}

// Departures seen so far, for the coordinator's watch below and the late launching thread; the custody
// once the launch returned it.
struct Departures {
    std::mutex mutex;
    std::condition_variable told;
    int count = 0;
    std::shared_ptr<detail::Managed_child_custody_record> record;
};

// Holds the first launch's thread before the coordinator knows its child until the child's crash report
// departed it (at most 20 s), and prints {"event":"held","departed":B}.
void hold_first_knowing(const std::shared_ptr<Departures>& departures)
{
    auto first = std::make_shared<std::atomic<bool>>(true);
    detail::set_launched_process_knowing_hold([departures, first] {
        if (!first->exchange(false))
            return;
        std::unique_lock<std::mutex> lock(departures->mutex);
        const bool departed = departures->told.wait_for(lock, std::chrono::seconds(20),
                                                        [&departures] { return departures->count > 0; });
        lock.unlock();
        event_line("held").flag("departed", departed).emit();
    });
}

void install_hooks(detail::Name_table_coordinator& registry, const Recovery_options& options,
                   const std::shared_ptr<Departures>& departures)
{
    registry.set_lifecycle_handler([departures](const detail::process_lifecycle_event& event) {
        event_line("lifecycle")
            .text("piid", decimal(event.process_iid))
            .number("reason", event.reason)
            .number("status", event.status)
            .number("ms", elapsed_ms())
            .emit();
        std::shared_ptr<detail::Managed_child_custody_record> record;
        {
            const std::lock_guard<std::mutex> lock(departures->mutex);
            ++departures->count;
            record = departures->record;
        }
        departures->told.notify_all();
        // The watch waits on the custody's change condition.
        if (record)
            record->change.notify_all();
    });
    if (options.policy == "false")
        registry.set_recovery_policy([](const detail::Crash_info&) { return false; });
    else if (options.policy == "throw")
        registry.set_recovery_policy(
            [](const detail::Crash_info&) -> bool { throw std::runtime_error("the policy cannot decide"); });
    if (options.runner_twice)
        registry.set_recovery_runner([](const detail::Crash_info&, const Recovery_control& control) {
            control.spawn();
            control.spawn();
        });
}

// Prints a line for each occurrence launched, until the last expected one was launched and `quiet` passed
// without another launch or departure, or until the deadline. Returns the number of occurrences.
int watch_launches(const Managed_child_custody& custody, const std::shared_ptr<Departures>& departures,
                   int expected_last, int stop_after_departures, std::chrono::milliseconds quiet)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    const auto& record = custody.record();
    std::size_t printed = 0;
    auto last_change = std::chrono::steady_clock::now();
    int departed_seen = 0;
    std::unique_lock<std::mutex> lock(record->mutex);
    for (;;) {
        while (printed < record->occurrences.size() && record->occurrences[printed].setup != 0) {
            const auto& occurrence = record->occurrences[printed];
            event_line("child")
                .number("index", 0)
                .number("pid", occurrence.pid)
                .text("piid", decimal(occurrence.process_instance_id))
                .number("occurrence", occurrence.occurrence)
                .number("ms", elapsed_ms())
                .emit();
            ++printed;
            last_change = std::chrono::steady_clock::now();
        }
        int departed = 0;
        {
            const std::lock_guard<std::mutex> count(departures->mutex);
            departed = departures->count;
        }
        if (departed != departed_seen) {
            departed_seen = departed;
            last_change = std::chrono::steady_clock::now();
        }
        const auto now = std::chrono::steady_clock::now();
        if (stop_after_departures > 0 && departed >= stop_after_departures)
            return static_cast<int>(printed);
        if ((static_cast<int>(printed) > expected_last && now - last_change >= quiet) || now >= deadline)
            return static_cast<int>(printed);
        record->change.changed.wait_for(lock, std::chrono::milliseconds(20));
    }
}

} // namespace

bool wants_recovering_child(int argc, char** argv)
{
    for (int position = 1; position < argc; ++position)
        if (std::strcmp(argv[position], "--recovering-child") == 0)
            return true;
    return false;
}

int run_coordinator_recovery(int argc, char** argv)
{
    const Recovery_options options = read_options(argc, argv);
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    if (!start_coordinator(argv[0]))
        return finish(false);
    auto& registry = dynamic_cast<detail::Name_table_coordinator&>(*s_coord);
    auto departures = std::make_shared<Departures>();
    install_hooks(registry, options, departures);
    if (options.late_knowing)
        hold_first_knowing(departures);
    Teardown_options teardown;
    teardown.shutdown = true;
    Spawn_options spawn;
    spawn.binary_path = program;
    spawn.args = {program, "child", "--index=0", "--recover-crashes=" + std::to_string(options.crashes),
                  "--action=" + options.signal};
    for (std::string& argument : child_teardown_arguments(teardown, 0))
        spawn.args.push_back(std::move(argument));
    spawn.wait_for_instance_name = "node-0";
    std::vector<Managed_child_custody> children;
    event_line("spawning").number("ms", elapsed_ms()).emit();
    try {
        children.push_back(spawn_swarm_process(spawn));
    } catch (const std::exception& failure) {
        event_line("spawn_failed").text("error", failure.what()).emit();
        return finish(false);
    }
    if (!children.front().record())
        return finish(false);
    {
        const std::lock_guard<std::mutex> lock(departures->mutex);
        departures->record = children.front().record();
    }
    // A refusing policy leaves the first occurrence the last; a pause is never longer than this quiet time
    // until the fifth relaunch.
    const int expected_last = options.policy == "false" ? 0 : options.crashes;
    const int stop_after = options.shutdown_in_pause ? options.crashes : 0;
    const int launched = watch_launches(children.front(), departures, expected_last, stop_after,
                                        std::chrono::milliseconds(2000));
    bool ok = options.shutdown_in_pause || launched == expected_last + 1;
    ok = run_coordinator_teardown(teardown) && ok;
    std::size_t occurrences = 0;
    {
        const std::lock_guard<std::mutex> lock(children.front().record()->mutex);
        occurrences = children.front().record()->occurrences.size();
    }
    event_line("stopped").number("ms", elapsed_ms()).number("occurrences", static_cast<long long>(occurrences)).emit();
    return finish(ok);
}

void run_recovering_child(int crashes, const Child_action& action)
{
    bool named = false;
    try {
        corvix::enable_recovery();
        named = detail::resolve_instance_at_coordinator("node-0") != 0;
    } catch (const std::exception& failure) {
        event_line("recovery_failed").text("error", failure.what()).emit();
    }
    event_line("recovering").number("occurrence", s_recovery_occurrence).flag("named", named).emit();
    if (static_cast<long long>(s_recovery_occurrence) < crashes)
        perform(action);
}

} // namespace corvix::swarm_node
