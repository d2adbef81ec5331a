/*
 * Sets up a process runtime whose coordinator calls are answered by an in-memory fake. The fixture
 * routes the four calls to its fake coordinator, sets the coordinator id and then builds the
 * managed process; teardown runs the other way round. The fake keeps its type and name tables
 * under one mutex.
 */
#include "process_fixture.h"

#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/runtime_state.h>

namespace corvix::test {

std::uint64_t Fake_coordinator::resolve_type(const std::string& name)
{
    ++type_calls;
    const std::lock_guard<std::mutex> lock(m_mutex);
    // A known name keeps its id, and the counter moves only on a new one: names a, b, a give
    // 0x80000003, 0x80000004, 0x80000003.
    const auto [entry, added] = m_types.emplace(name, m_next_type);
    m_next_type += added ? 1 : 0;
    return entry->second;
}

std::uint64_t Fake_coordinator::resolve_instance(const std::string& name)
{
    ++instance_calls;
    std::uint64_t id = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_names.find(name);
        id = found == m_names.end() ? 0 : found->second;
    }
    // The lock is already released here, so the hook may call publish or unpublish without a
    // deadlock; the id found before still goes back.
    if (after_instance_answer)
        after_instance_answer();
    return id;
}

std::uint64_t Fake_coordinator::publish(std::uint64_t, std::uint64_t instance_id, const std::string& name)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // An empty name or one already published gives 0, and the first publisher keeps the name.
    return name.empty() || !m_names.emplace(name, instance_id).second ? 0 : instance_id;
}

bool Fake_coordinator::unpublish(std::uint64_t instance_id)
{
    ++unpublish_calls;
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_names, [instance_id](const auto& entry) { return entry.second == instance_id; });
    return true;
}

Process_fixture::Process_fixture()
{
    detail::coordinator_calls() = {
        [this](const std::string& name) { return coordinator.resolve_type(name); },
        [this](const std::string& name) { return coordinator.resolve_instance(name); },
        [this](std::uint64_t type, std::uint64_t id, const std::string& name) {
            return coordinator.publish(type, id, name);
        },
        [this](std::uint64_t id) { return coordinator.unpublish(id); },
    };
    s_coord_id = coordinator_id;
    m_process = std::make_unique<Managed_process>(own_process_id);
}

Process_fixture::~Process_fixture()
{
    // The process goes first, while the calls and the ids are still in place for anything it does
    // as it ends.
    m_process.reset();
    s_coord_id = 0;
    s_mproc_id = 0;
    detail::coordinator_calls() = {};
}

} // namespace corvix::test
