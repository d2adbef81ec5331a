// coordinator --children=N [--hold] [--lifeline=off] [--program=PATH]
// [--child-action=segv|abrt|fpe|term|kill|exit:N|ignore-term] [--call-ms=N]
// [--terminate-all]: founds a swarm, launches N children in mode child (PATH,
// else this program, with the action), waits until each published its
// "node-<index>" and prints one line per child. With --call-ms each child
// acts inside a call of its act(N), and {"event":"call","piid","result"}
// tells what the call ended with ("ok" or the failure's text). Every
// departure prints {"event":"lifecycle","piid","reason","status"} and every
// child's exit {"event":"exit","piid","occurrence","kind","code"};
// --terminate-all ends each child with a native termination and prints
// {"event":"terminate","piid","disposition","outcome","error"} once it
// settled. --leave tries corvix::leave first ({"event":"teardown_error",
// "what"} when refused); --shutdown [--hook] [--concurrent]
// [--child-at-shutdown=segv|kill|hang] then shuts the swarm down with the
// children (teardown_steps.h). With --hold it then waits for a signal;
// otherwise it returns from main after "done", with the runtime still up
// unless a teardown took it down. --recovering-child is recovery_steps.h's, --join
// join_steps.h's, --attach attach_steps.h's.

#include "../probe/json_line.h"
#include "attach_steps.h"
#include "call_target.h"
#include "coordinator_start.h"
#include "node_line.h"
#include "node_modes.h"
#include "join_steps.h"
#include "recovery_steps.h"
#include "teardown_steps.h"

#include <corvix/detail/process/child_custody.h>
#include <corvix/detail/process/child_exit.h>
#include <corvix/detail/process/managed_child_launch.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/runtime_state.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace corvix::swarm_node {
namespace {

struct Coordinator_options {
    int children = 1;
    bool hold = false;
    bool lifeline = true;
    bool terminate_all = false;
    std::string program;
    std::string child_action;
    std::string call_ms; // empty: the child acts once ready
    Teardown_options teardown;
};

Coordinator_options read_options(int argc, char** argv)
{
    Coordinator_options options;
    for (int position = 1; position < argc; ++position) {
        const char* const argument = argv[position];
        if (std::strncmp(argument, "--children=", 11) == 0)
            options.children = std::atoi(argument + 11);
        else if (std::strcmp(argument, "--hold") == 0)
            options.hold = true;
        else if (std::strcmp(argument, "--lifeline=off") == 0)
            options.lifeline = false;
        else if (std::strncmp(argument, "--program=", 10) == 0)
            options.program = argument + 10;
        else if (std::strncmp(argument, "--child-action=", 15) == 0)
            options.child_action = argument + 15;
        else if (std::strncmp(argument, "--call-ms=", 10) == 0)
            options.call_ms = argument + 10;
        else if (std::strcmp(argument, "--terminate-all") == 0)
            options.terminate_all = true;
        else
            read_teardown_option(argument, options.teardown);
    }
    if (options.program.empty())
        options.program = std::filesystem::read_symlink("/proc/self/exe").string();
    return options;
}

void print_child(int index, const Managed_child_custody& custody)
{
    const Managed_child_status status = custody.status();
    std::int32_t pid = -1;
    std::uint64_t piid = 0;
    std::uint32_t occurrence = 0;
    if (const auto& record = custody.record()) {
        const std::lock_guard<std::mutex> lock(record->mutex);
        const auto snapshot = detail::child_native_snapshot_locked(*record);
        if (!snapshot.empty()) {
            pid = snapshot.back().pid;
            piid = snapshot.back().process_instance_id;
            occurrence = snapshot.back().occurrence;
        }
    }
    // The child's own pid stands where other lines carry the printing process's.
    probe::Json_line line;
    line.text("event", "child")
        .number("index", index)
        .number("pid", pid)
        .text("piid", decimal(piid))
        .number("occurrence", occurrence)
        .number("readiness", static_cast<long long>(status.readiness))
        .number("failure_kind", status.failure.kind)
        .text("message", status.failure.message)
        .emit();
}

Managed_child_native_status newest(const Managed_child_custody& custody)
{
    const std::lock_guard<std::mutex> lock(custody.record()->mutex);
    const auto snapshot = detail::child_native_snapshot_locked(*custody.record());
    return snapshot.empty() ? Managed_child_native_status{} : snapshot.back();
}

bool wait_for_exit(const Managed_child_custody& custody, std::chrono::steady_clock::time_point deadline)
{
    if (!custody.record())
        return false;
    std::unique_lock<std::mutex> lock(custody.record()->mutex);
    return custody.record()->change.changed.wait_until(lock, deadline, [&custody] {
        const auto snapshot = detail::child_native_snapshot_locked(*custody.record());
        return !snapshot.empty() && snapshot.back().state == 3;
    });
}

// Requests the termination and prints it once its action settled.
bool terminate_child(const Managed_child_custody& custody)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Readiness may come before the launch settled its ownership of the process.
    if (custody.record()) {
        std::unique_lock<std::mutex> lock(custody.record()->mutex);
        custody.record()->change.changed.wait_until(lock, deadline, [&custody] {
            return !custody.record()->occurrences.empty() && custody.record()->occurrences.back().setup != 0;
        });
    }
    const Managed_child_native_status child = newest(custody);
    const Managed_child_native_termination_request request =
        custody.request_native_termination({child.process_instance_id, child.occurrence, child.custody_identity},
                                           deadline);
    std::uint32_t outcome = 0;
    std::string error = request.error.message;
    if (custody.record() && request.disposition != 0) {
        std::unique_lock<std::mutex> lock(custody.record()->mutex);
        const auto settled = [&] {
            const auto* found = detail::find_occurrence_locked(*custody.record(), child.process_instance_id,
                                                               child.occurrence);
            return !found || found->native == 2 || found->stage == native_stage_settled;
        };
        custody.record()->change.changed.wait_until(lock, deadline, settled);
        if (const auto* found =
                detail::find_occurrence_locked(*custody.record(), child.process_instance_id, child.occurrence)) {
            // An exit before the settlement counts as the action's own.
            outcome = found->stage == native_stage_settled ? found->outcome
                      : found->native == 2                 ? static_cast<std::uint32_t>(native_outcome_exited)
                                                           : found->outcome;
            if (found->stage == native_stage_settled)
                error = found->error.message;
        }
    }
    event_line("terminate")
        .text("piid", decimal(child.process_instance_id))
        .number("disposition", request.disposition)
        .number("outcome", outcome)
        .text("error", error)
        .emit();
    return request.disposition != 0;
}

// Calls the child's act(N), which acts inside it.
void call_child(int index, const Managed_child_custody& custody, std::uint64_t milliseconds)
{
    std::string result = "ok";
    try {
        const instance_id_type target = get_instance_id("node-" + std::to_string(index));
        auto call = Transceiver::rpc_async_impl<call_target_rpc::act>(target, milliseconds);
        call.get_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds) +
                       std::chrono::seconds(20));
    } catch (const std::exception& failure) {
        result = failure.what();
    }
    event_line("call").text("piid", decimal(newest(custody).process_instance_id)).text("result", result).emit();
}

} // namespace

int run_coordinator_mode(int argc, char** argv)
{
    if (wants_recovering_child(argc, argv))
        return run_coordinator_recovery(argc, argv);
    if (wants_join(argc, argv))
        return run_coordinator_join(argc, argv);
    if (wants_attach(argc, argv))
        return run_coordinator_attach(argc, argv);
    const Coordinator_options options = read_options(argc, argv);
    if (!start_coordinator(argv[0]))
        return finish(false);
    auto& registry = dynamic_cast<detail::Name_table_coordinator&>(*s_coord);
    registry.set_lifecycle_handler([](const detail::process_lifecycle_event& event) {
        event_line("lifecycle")
            .text("piid", decimal(event.process_iid))
            .number("reason", event.reason)
            .number("status", event.status)
            .emit();
    });
    std::vector<Managed_child_custody> children;
    for (int index = 0; index < options.children; ++index) {
        Spawn_options spawn;
        spawn.binary_path = options.program;
        spawn.args = {options.program, "child", "--index=" + std::to_string(index)};
        if (!options.child_action.empty())
            spawn.args.push_back("--action=" + options.child_action);
        if (!options.call_ms.empty())
            spawn.args.push_back("--call-ms=" + options.call_ms);
        for (std::string& argument : child_teardown_arguments(options.teardown, index))
            spawn.args.push_back(std::move(argument));
        spawn.wait_for_instance_name = "node-" + std::to_string(index);
        spawn.lifetime.enable_lifeline = options.lifeline;
        try {
            children.push_back(spawn_swarm_process(spawn));
        } catch (const std::exception& failure) {
            // Past the last process index: the children launched so far are still reported.
            event_line("spawn_failed").text("error", failure.what()).emit();
            break;
        }
    }
    bool ok = children.size() == static_cast<std::size_t>(std::max(options.children, 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<Managed_child_exit_observation> observations;
    auto printed = std::make_shared<std::atomic<int>>(0);
    for (int index = 0; index < static_cast<int>(children.size()); ++index) {
        const Managed_child_custody& custody = children[static_cast<std::size_t>(index)];
        ok = custody.wait_for_readiness_until(deadline).readiness == Managed_child_readiness_state::ready && ok;
        print_child(index, custody);
        observations.push_back(custody.observe_latest_created_exit([printed](const Managed_child_exit& exit) {
            event_line("exit")
                .text("piid", decimal(exit.process_instance_id))
                .number("occurrence", exit.occurrence)
                .number("kind", exit.kind)
                .number("code", exit.code)
                .emit();
            ++*printed;
        }));
    }
    if (!options.call_ms.empty()) {
        const std::uint64_t milliseconds = std::strtoull(options.call_ms.c_str(), nullptr, 10);
        for (int index = 0; index < static_cast<int>(children.size()); ++index)
            call_child(index, children[static_cast<std::size_t>(index)], milliseconds);
    }
    if (options.terminate_all) {
        for (const Managed_child_custody& custody : children)
            ok = terminate_child(custody) && ok;
    }
    if (options.hold) {
        finish(ok);
        for (;;)
            pause();
    }
    if (!options.child_action.empty() || options.terminate_all) {
        for (const Managed_child_custody& custody : children)
            ok = wait_for_exit(custody, deadline) && ok;
        // Dropping a subscription before its delivery would drop its line.
        while (*printed < static_cast<int>(observations.size()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ok = *printed == static_cast<int>(observations.size()) && ok;
        return finish(ok);
    }
    if (options.teardown.shutdown || options.teardown.leave)
        ok = run_coordinator_teardown(options.teardown) && ok;
    return finish(ok);
}

} // namespace corvix::swarm_node
