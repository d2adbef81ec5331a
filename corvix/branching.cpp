/*
 * Starts the processes of a swarm and brings them to a common startup barrier. In the coordinator,
 * branch prepares and launches the descriptors, forms the standard groups, reports its
 * initialisation and later checks who reached the barrier. In a launched process it selects the
 * entry function by branch index, reports, and waits for the ids of those groups. Launch failures
 * are collected and thrown together once the groups exist, so processes already started can still
 * find them.
 */
#include <corvix/detail/process/branching.h>

#include <corvix/detail/coordinator.h>
#include <corvix/detail/process/child_custody.h>
#include <corvix/detail/process/launch_attempt.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/process/process_group.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/runtime_state.h>
#include <corvix/init_error.h>
#include <corvix/process_descriptor.h>

#include <qvx/platform/process_info.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

namespace corvix {
namespace {

// Reports this process's initialisation as complete exactly once, also when branch is left by a throw.
class Init_completion_guard {
public:
    Init_completion_guard() = default;
    ~Init_completion_guard()
    {
        // The destructor may run while another exception is unwinding, where a second one escaping
        // would end the process.
        try {
            report();
        } catch (...) {
        }
    }
    Init_completion_guard(const Init_completion_guard&) = delete;
    Init_completion_guard& operator=(const Init_completion_guard&) = delete;

    void report()
    {
        if (m_reported)
            return;
        // Set before the call, so a report that throws is not tried again by the destructor.
        m_reported = true;
        // The coordinator marks itself directly and others go through RPC; with a coordinator id
        // of 0 nothing is sent.
        if (s_coord)
            s_coord->mark_initialization_complete(s_mproc_id);
        else if (s_coord_id != 0)
            Coordinator::rpc_mark_initialization_complete(s_coord_id, s_mproc_id);
    }

private:
    bool m_reported = false;
};

void append(std::vector<std::string>& to, const std::vector<std::string>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// Numbers the descriptors and gives each its process instance id and options; returns the program
// each launch executes.
std::vector<std::string> prepare_descriptors(const Managed_process& process,
                                             std::vector<Process_descriptor>& descriptors)
{
    std::vector<std::string> programs;
    int number = 0;
    for (Process_descriptor& descriptor : descriptors) {
        ++number;
        // An empty path means this same program run as a branch. Numbers start at 1 and count the
        // descriptors with their own binary too: if the second of three has a path, the others get
        // --branch_index 1 and 3. The descriptor is filled in place, so a prepared list is no
        // fresh input for another call.
        if (descriptor.binary_path.empty()) {
            descriptor.binary_path = process.binary_name;
            append(descriptor.args, {"--branch_index", std::to_string(number)});
            // argv[0] may be a bare name, which exec does not look up: this program is the running image.
            programs.push_back(qvx::platform::own_program_path());
        } else {
            programs.push_back(descriptor.binary_path);
        }
        const std::uint64_t index = detail::s_process_index_counter.fetch_add(1);
        // The index goes into the top 8 bits of the id, and staying below 128 keeps the highest
        // bit clear. All descriptors are numbered before the first launch, so running out here
        // starts no process from this list.
        if (index >= 128)
            throw std::runtime_error("Corvix process index space exhausted");
        // Index 2 gives 0x0200000000000001: 2 in the top byte and 1 in the low bits.
        descriptor.piid = (index << 56) | 1;
        append(descriptor.args,
               {"--swarm_id", std::to_string(process.swarm_id), "--instance_id",
                std::to_string(descriptor.piid), "--coordinator_id", std::to_string(s_coord_id)});
    }
    return programs;
}

// Launches one prepared descriptor; false with the failure recorded when the launch reports one.
bool launch_descriptor(Managed_process& process, const Process_descriptor& descriptor,
                       const std::string& program, std::vector<init_error::failed_process>& failures)
{
    Managed_process::Spawn_swarm_process_args args;
    args.binary_path = program;
    // The first argument is the descriptor's path, which can differ from the program executed when
    // this process launches itself.
    args.args = {descriptor.binary_path};
    append(args.args, descriptor.args);
    // Appended last, so these stay behind the options added during preparation.
    append(args.args, descriptor.trailing_args);
    args.piid = descriptor.piid;
    // Custody is accepted before the launch, so both failure paths below have to release it; after
    // a success it is kept.
    args.custody = process.accept_child_custody();
    Managed_process::Spawn_result result;
    try {
        detail::Managed_child_launch_attempt attempt =
            process.admit_child_custody_occurrence(args.custody, args.piid, 0);
        result = process.spawn_swarm_process(args, attempt);
    } catch (...) {
        // Catches everything, since the custody must be released whatever was thrown; the
        // exception then goes on and ends the launching of further descriptors.
        process.request_child_custody_release(args.custody, detail::Release_mode::cleanup);
        throw;
    }
    if (result.success)
        return true;
    process.request_child_custody_release(args.custody, detail::Release_mode::passive);
    // Recorded instead of thrown, so the remaining descriptors are still launched.
    failures.push_back({result.binary_path, result.piid, init_error::cause::spawn_failed, result.error_number,
                        result.message});
    return false;
}

// Takes the list by value, so the caller's copy stays as it is unless it was moved in.
std::vector<std::uint64_t> with_own_id(std::vector<std::uint64_t> piids)
{
    piids.push_back(s_mproc_id);
    return piids;
}

// The coordinator's side: every descriptor launched, the standard groups formed; the ids launched.
std::vector<std::uint64_t> launch_branches(Managed_process& process,
                                           std::vector<Process_descriptor>& descriptors,
                                           Init_completion_guard& completion)
{
    // Announcements in the swarm wait until this process reports.
    dynamic_cast<detail::Name_table_coordinator&>(*s_coord).reserve_initialization(s_mproc_id);
    // The returned programs match the descriptors by position, which the loop below depends on.
    const std::vector<std::string> programs = prepare_descriptors(process, descriptors);
    std::vector<std::uint64_t> launched;
    std::vector<init_error::failed_process> failures;
    for (std::size_t position = 0; position < descriptors.size(); ++position) {
        if (launch_descriptor(process, descriptors[position], programs[position], failures))
            launched.push_back(descriptors[position].piid);
    }
    // Built from successful launches alone: with three descriptors and one failure, the external
    // group has two members and the full group three, this process included.
    const std::unordered_set<std::uint64_t> external(launched.begin(), launched.end());
    std::unordered_set<std::uint64_t> all = external;
    all.insert(s_mproc_id);
    process.all_processes_group_id = s_coord->make_process_group(all_processes_group_name, all);
    process.external_processes_group_id =
        s_coord->make_process_group(external_processes_group_name, external);
    // Reported explicitly once the groups exist, not left to the guard, whose destructor would run
    // only when branch ends, after the startup barrier.
    completion.report();
    // 0 marks the coordinator; launched branches count from 1.
    s_branch_index = 0;
    // The error carries the ids that did start, plus this process, so the catcher knows who is
    // still there.
    if (!failures.empty())
        throw init_error(std::move(failures), with_own_id(launched));
    return launched;
}

// A launched process's side: its entry function and the ids of the standard groups.
void take_branch(Managed_process& process, const std::vector<Process_descriptor>& descriptors,
                 Init_completion_guard& completion)
{
    // An index naming no descriptor has no entry to run either.
    const std::int32_t index = s_branch_index;
    // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
    // std::exit does not unwind the stack, so the completion guard does not report here.
    if (index < 1 || static_cast<std::size_t>(index) > descriptors.size() ||
        !descriptors[static_cast<std::size_t>(index) - 1].entry)
        std::exit(1);
    process.entry_function = descriptors[static_cast<std::size_t>(index) - 1].entry;
    // Comes before the waits: announcements can be held back while an initialisation is open, and
    // the group names awaited next could be among them.
    completion.report();
    process.all_processes_group_id = Coordinator::rpc_wait_for_instance(s_coord_id, all_processes_group_name);
    process.external_processes_group_id =
        Coordinator::rpc_wait_for_instance(s_coord_id, external_processes_group_name);
}

// The barrier passes without a launched process that departed first, as the coordinator forgets it.
void check_barrier_reached(const std::vector<std::uint64_t>& launched, std::uint64_t flush_target)
{
    auto& coordinator = dynamic_cast<detail::Name_table_coordinator&>(*s_coord);
    std::vector<init_error::failed_process> unreached;
    std::vector<std::uint64_t> running;
    for (const std::uint64_t piid : launched) {
        // A target of 0 counts every launched process as unreached. Otherwise the coordinator's
        // knowledge decides: with three launched and one forgotten, the error lists that one as
        // failed and the other two plus this process as running.
        if (flush_target != 0 && coordinator.knows_process(piid)) {
            running.push_back(piid);
            continue;
        }
        unreached.push_back(
            {"", piid, init_error::cause::barrier_not_reached, 0,
             "Process spawned successfully but did not reach initialization barrier (may have "
             "crashed during startup)"});
    }
    if (!unreached.empty())
        throw init_error(std::move(unreached), with_own_id(std::move(running)));
}

} // namespace

// Names a place in the source without its directory, so "src/a.cpp" and 12 give "a.cpp:12"
// wherever the source was built. A path without a slash is used whole.
std::string uibs_impl(const char* file, int line)
{
    const char* const slash = std::strrchr(file, '/');
    return std::string(slash ? slash + 1 : file) + ":" + std::to_string(line);
}

bool Managed_process::branch(std::vector<Process_descriptor>& descriptors)
{
    // Declared before either side runs, so an exception from launching or from taking a branch
    // still leads to a report.
    Init_completion_guard completion;
    std::vector<std::uint64_t> launched;
    if (s_coord)
        launched = launch_branches(*this, descriptors, completion);
    else
        take_branch(*this, descriptors, completion);
    // Without the barrier there is also no check that the launched processes came up.
    if (skip_startup_barrier)
        return true;
    // The barrier's name includes this source position, so the coordinator and the launched
    // processes must share this one call; separate calls for each side would have different names
    // and not meet.
    const std::uint64_t flush_target =
        Process_group::rpc_barrier(all_processes_group_id, uibs_impl(__FILE__, __LINE__), 0);
    // A launched process signals a target of 0 by returning false, while the coordinator turns it
    // into an init_error if it launched anything.
    if (!s_coord)
        return flush_target != 0;
    check_barrier_reached(launched, flush_target);
    return true;
}

} // namespace corvix
