// coordinator --children=N [--hold] [--lifeline=off] [--program=PATH]: founds
// a swarm, launches N children in mode child (PATH, else this program), waits
// until each published its "node-<index>" and prints one line per child; with
// --hold it then waits for a signal, otherwise it ends at once after "done".

#include "../probe/json_line.h"
#include "node_line.h"
#include "node_modes.h"

#include <corvix/detail/process/child_custody.h>
#include <corvix/detail/process/managed_child_launch.h>
#include <corvix/detail/process/runtime_init.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace corvix::swarm_node {
namespace {

struct Coordinator_options {
    int children = 1;
    bool hold = false;
    bool lifeline = true;
    std::string program;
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

} // namespace

int run_coordinator_mode(int argc, char** argv)
{
    const Coordinator_options options = read_options(argc, argv);
    try {
        const char* const own[] = {argv[0]};
        corvix::init(1, own);
    } catch (const std::exception& failure) {
        event_line("init_failed").text("error", failure.what()).emit();
        return finish(false);
    }
    std::vector<Managed_child_custody> children;
    for (int index = 0; index < options.children; ++index) {
        Spawn_options spawn;
        spawn.binary_path = options.program;
        spawn.args = {options.program, "child", "--index=" + std::to_string(index)};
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
    for (int index = 0; index < static_cast<int>(children.size()); ++index) {
        const Managed_child_custody& custody = children[static_cast<std::size_t>(index)];
        ok = custody.wait_for_readiness_until(deadline).readiness == Managed_child_readiness_state::ready && ok;
        print_child(index, custody);
    }
    finish(ok);
    if (options.hold) {
        for (;;)
            pause();
    }
    // Tearing down with live children is a later step's work.
    _exit(ok ? 0 : 1);
}

} // namespace corvix::swarm_node
