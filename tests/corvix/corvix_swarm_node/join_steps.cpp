#include "join_steps.h"

#include "coordinator_start.h"
#include "node_line.h"

#include <corvix/detail/coordinator.h>
#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/branching.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/runtime_state.h>
#include <corvix/detail/type_id.h>
#include <corvix/process_descriptor.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace corvix::swarm_node {
namespace {

std::vector<int> read_branches(int argc, char** argv)
{
    std::vector<int> branches;
    for (int position = 1; position < argc; ++position) {
        if (std::strncmp(argv[position], "--join=", 7) != 0)
            continue;
        std::istringstream list(argv[position] + 7);
        for (std::string item; std::getline(list, item, ',');)
            branches.push_back(std::atoi(item.c_str()));
    }
    return branches;
}

std::string joined_name(int branch)
{
    return "joined-" + std::to_string(branch);
}

int joined_entry()
{
    event_line("joined").number("branch", s_branch_index).emit();
    detail::publish_at_coordinator(get_type_id("corvix::swarm_node::Joined_node"), make_instance_id(),
                                   joined_name(s_branch_index));
    return 0;
}

} // namespace

bool wants_join(int argc, char** argv)
{
    return !read_branches(argc, argv).empty();
}

int run_coordinator_join(int argc, char** argv)
{
    const std::vector<int> branches = read_branches(argc, argv);
    const bool delete_own_program =
        std::find_if(argv + 1, argv + argc, [](const char* argument) {
            return std::strcmp(argument, "--delete-own-program") == 0;
        }) != argv + argc;
    if (!start_coordinator(argv[0]))
        return finish(false);
    if (delete_own_program) {
        const std::string own = std::filesystem::read_symlink("/proc/self/exe").string();
        event_line("deleted").text("program", own).flag("ok", ::unlink(own.c_str()) == 0).emit();
    }
    // Launched one by one, not branched: the coordinator forms the standard groups itself.
    s_coord->make_process_group(all_processes_group_name, {s_mproc_id});
    s_coord->make_process_group(external_processes_group_name, {});
    std::set<int> started;
    bool ok = true;
    for (const int branch : branches) {
        std::uint64_t piid = 0;
        try {
            piid = s_coord->join_swarm("", branch);
        } catch (const std::exception& failure) {
            event_line("join_failed").text("error", failure.what()).emit();
            ok = false;
        }
        event_line("join").number("branch", branch).text("piid", decimal(piid)).emit();
        if (piid != 0)
            started.insert(branch);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const int branch : started) {
        while (detail::resolve_instance_at_coordinator(joined_name(branch)) == 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return finish(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return finish(ok);
}

int run_joined_process(int argc, char** argv)
{
    std::vector<Process_descriptor> descriptors(126);
    for (Process_descriptor& descriptor : descriptors)
        descriptor.entry = joined_entry;
    try {
        corvix::init(argc, argv, descriptors);
    } catch (const std::exception& failure) {
        event_line("init_failed").text("error", failure.what()).emit();
        return finish(false);
    }
    for (;;)
        pause();
}

} // namespace corvix::swarm_node
