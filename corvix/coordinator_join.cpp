#include <corvix/detail/process/name_table_coordinator.h>

#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/launch_attempt.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/runtime_state.h>

#include <qvx/platform/process_info.h>

#include <stdexcept>
#include <string>

namespace corvix::detail {
namespace {

constexpr std::size_t join_capacity = 126;

Managed_process::Spawn_swarm_process_args join_request(const std::string& program, std::int32_t branch_index,
                                                       std::uint64_t piid)
{
    Managed_process::Spawn_swarm_process_args args;
    // This program is the running image, also when an upgrade replaced or deleted its file since; argv[0]
    // stays the name it was started by, which exec does not look up.
    args.binary_path = program.empty() ? qvx::platform::own_program_path() : program;
    const std::string& name = program.empty() ? s_mproc->binary_name : program;
    args.args = {name,                    "--branch_index",     std::to_string(branch_index),
                 "--swarm_id",            std::to_string(s_mproc->swarm_id),
                 "--instance_id",         std::to_string(piid),
                 "--coordinator_id",      std::to_string(s_coord_id),
                 "--corvix_skip_startup_barrier"};
    args.piid = piid;
    return args;
}

} // namespace

void Name_table_coordinator::forget_join_unlocked(std::uint64_t process_instance_id)
{
    const auto joined = m_join_branch_of_process.find(process_instance_id);
    if (joined == m_join_branch_of_process.end())
        return;
    m_joined_by_branch.erase(joined->second);
    m_join_branch_of_process.erase(joined);
}

void Name_table_coordinator::undo_join(std::uint64_t process_instance_id)
{
    remove_from_standard_groups(process_instance_id);
    const std::lock_guard<std::mutex> lock(m_registry_lock);
    forget_join_unlocked(process_instance_id);
}

std::uint64_t Name_table_coordinator::join_swarm(const std::string& program, std::int32_t branch_index)
{
    if (!s_mproc || !s_coord)
        return 0;
    std::unique_lock<std::mutex> admission(s_teardown_admission_mutex);
    if (s_teardown_admission_closed.load(std::memory_order_acquire) || branch_index < 1 || branch_index > 126)
        return 0;
    std::uint64_t piid = 0;
    {
        const std::lock_guard<std::mutex> lock(m_registry_lock);
        std::size_t initializing = 0;
        {
            const std::lock_guard<std::mutex> initialization(m_initialization_lock);
            initializing = m_initializing_processes.size();
        }
        if (initializing + m_publications.size() > join_capacity)
            return 0;
        // The join for that branch still initialises: the caller gets the same process.
        if (const auto joined = m_joined_by_branch.find(branch_index); joined != m_joined_by_branch.end())
            return joined->second;
        const std::uint64_t index = s_process_index_counter.fetch_add(1);
        if (index >= 128)
            throw std::runtime_error("Corvix process index space exhausted");
        piid = (index << 56) | 1;
        m_joined_by_branch.emplace(branch_index, piid);
        m_join_branch_of_process.emplace(piid, branch_index);
    }
    add_to_standard_groups(piid);
    Managed_process& process = *s_mproc;
    Managed_process::Spawn_swarm_process_args args;
    Managed_process::Spawn_result result;
    try {
        args = join_request(program, branch_index, piid);
        args.custody = process.accept_child_custody();
        Managed_child_launch_attempt attempt = process.admit_child_custody_occurrence(args.custody, piid, 0);
        if (!attempt.record) {
            process.note_child_custody_failure(args.custody, {2, 0, 0, "Managed child custody is closed"});
            args.custody->change.notify_all();
            admission.unlock();
        } else {
            admission.unlock();
            result = process.spawn_swarm_process(args, attempt);
        }
    } catch (...) {
        if (admission.owns_lock())
            admission.unlock();
        if (args.custody)
            process.request_child_custody_release(args.custody, Release_mode::cleanup);
        // Undone as a failed launch: the branch may be joined again.
        undo_join(piid);
        throw;
    }
    if (result.success)
        return piid;
    process.request_child_custody_release(args.custody, Release_mode::passive);
    undo_join(piid);
    return 0;
}

} // namespace corvix::detail
