#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/runtime_state.h>

namespace corvix::detail {

namespace {

// Custody identities grow with each custody and occurrences with each launch of one.
bool same_or_later(const Process_reader_identity& occurrence, const Process_reader_identity& than)
{
    return occurrence.custody_identity > than.custody_identity ||
           (occurrence.custody_identity == than.custody_identity && occurrence.occurrence >= than.occurrence);
}

} // namespace

bool Name_table_coordinator::know_launched_process(const Process_reader_identity& occurrence)
{
    // Under the groups' lock: a departure, which leaves the groups after its registry step, comes wholly
    // before this, and refuses it, or after it, and takes the membership away again.
    const std::lock_guard<std::mutex> groups(m_groups_lock);
    {
        const std::lock_guard<std::mutex> lock(m_registry_lock);
        if (!mark_launched_occurrence_locked(occurrence))
            return false;
        m_publications[occurrence.process_iid];
    }
    add_to_standard_groups_unlocked(occurrence.process_iid);
    return true;
}

bool Name_table_coordinator::mark_launched_occurrence_locked(const Process_reader_identity& occurrence)
{
    if (occurrence.custody_identity == 0)
        return true;
    const auto marked = m_occurrence_marks.find(occurrence.process_iid);
    if (marked == m_occurrence_marks.end()) {
        m_occurrence_marks.emplace(occurrence.process_iid, Occurrence_mark{occurrence, false});
        return true;
    }
    if (marked->second.occurrence == occurrence)
        return !marked->second.departed;
    if (same_or_later(marked->second.occurrence, occurrence))
        return false;
    marked->second = {occurrence, false};
    return true;
}

void Name_table_coordinator::mark_departed_occurrence_locked(const Process_reader_identity& occurrence)
{
    if (occurrence.custody_identity == 0)
        return;
    const auto marked = m_occurrence_marks.find(occurrence.process_iid);
    if (marked == m_occurrence_marks.end())
        m_occurrence_marks.emplace(occurrence.process_iid, Occurrence_mark{occurrence, true});
    else if (same_or_later(occurrence, marked->second.occurrence))
        marked->second = {occurrence, true};
}

bool Name_table_coordinator::initializing(std::uint64_t process_instance_id)
{
    const std::lock_guard<std::mutex> lock(m_initialization_lock);
    return m_initializing_processes.contains(process_instance_id);
}

std::uint64_t Name_table_coordinator::resolve_managed_child_instance_locked(const std::string& name,
                                                                            std::uint64_t custody_identity,
                                                                            std::uint64_t piid,
                                                                            std::uint32_t occurrence,
                                                                            const std::atomic<bool>& cancelled)
{
    if (cancelled.load(std::memory_order_acquire))
        return 0;
    std::uint64_t instance = 0;
    {
        auto names = s_mproc->name_map.scoped();
        const auto found = names->find(name);
        if (found == names->end())
            return 0;
        instance = found->second;
    }
    if (process_id_of(instance) != piid)
        return 0;
    const auto process = m_publications.find(piid);
    if (process == m_publications.end())
        return 0;
    const auto publication = process->second.find(instance);
    if (publication == process->second.end() ||
        publication->second.reader != Process_reader_identity{custody_identity, piid, occurrence})
        return 0;
    return instance;
}

bool Name_table_coordinator::managed_child_occurrence_gone_locked(std::uint64_t custody_identity, std::uint64_t piid,
                                                                 std::uint32_t occurrence)
{
    const auto process = m_publications.find(piid);
    if (process == m_publications.end())
        return true;
    const auto own = process->second.find(piid);
    return own != process->second.end() &&
           own->second.reader != Process_reader_identity{custody_identity, piid, occurrence};
}

std::uint64_t Name_table_coordinator::departed_managed_child_instance_locked(const std::string& name,
                                                                             std::uint64_t custody_identity,
                                                                             std::uint64_t piid,
                                                                             std::uint32_t occurrence)
{
    const auto process = m_departed_publications.find(piid);
    if (process == m_departed_publications.end())
        return 0;
    for (const auto& [instance, publication] : process->second) {
        if (publication.name == name &&
            publication.reader == Process_reader_identity{custody_identity, piid, occurrence})
            return instance;
    }
    return 0;
}

std::uint64_t Name_table_coordinator::wait_for_managed_child_instance(const std::string& name,
                                                                      std::uint64_t custody_identity,
                                                                      std::uint64_t piid, std::uint32_t occurrence,
                                                                      const std::atomic<bool>& cancelled)
{
    std::unique_lock<std::mutex> lock(m_registry_lock);
    for (;;) {
        if (const std::uint64_t instance =
                resolve_managed_child_instance_locked(name, custody_identity, piid, occurrence, cancelled))
            return instance;
        // A child that published and crashed before this thread looked was ready all the same; one that left
        // before its name, or was relaunched meanwhile, would otherwise hold its launch unsettled until a
        // release.
        if (cancelled.load(std::memory_order_acquire))
            return 0;
        if (managed_child_occurrence_gone_locked(custody_identity, piid, occurrence))
            return departed_managed_child_instance_locked(name, custody_identity, piid, occurrence);
        m_publication_condition.wait(lock);
    }
}

void Name_table_coordinator::wake_publication_waiters()
{
    const std::lock_guard<std::mutex> lock(m_registry_lock);
    m_publication_condition.notify_all();
}

} // namespace corvix::detail
