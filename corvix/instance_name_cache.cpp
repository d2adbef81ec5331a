/*
 * Caches name lookups under a spinlock that is released while the resolver runs. Each invalidation
 * raises a generation count, by which a lookup notices that its answer may have gone stale
 * meanwhile.
 */
#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/instance_name_cache.h>

#include <iterator>

namespace corvix::detail {

std::uint64_t Instance_name_cache::resolve(const std::string& name, const Resolver& resolver)
{
    std::uint64_t generation = 0;
    {
        const spinlock::locker lock(m_lock);
        const auto found = m_names.find(name);
        if (found != m_names.end())
            return found->second;
        generation = m_generation;
    }
    const std::uint64_t id = resolver(name);
    {
        const spinlock::locker lock(m_lock);
        if (m_generation == generation) {
            // An unresolved name is not kept, so the next call asks again.
            if (id != 0)
                m_names.emplace(name, id);
            return id;
        }
    }
    // Removed while the coordinator answered: the answer may be stale, ask again and keep nothing.
    return resolver(name);
}

void Instance_name_cache::invalidate_name(const std::string& name)
{
    const spinlock::locker lock(m_lock);
    // Raised even if the name is not cached, since a lookup of it may be under way.
    ++m_generation;
    m_names.erase(name);
}

void Instance_name_cache::invalidate_instance(const std::string& name, std::uint64_t id)
{
    const spinlock::locker lock(m_lock);
    ++m_generation;
    // Low 56 bits equal to 1 mark a process id, such as (3 << 56) | 1: every name of that process
    // goes.
    if ((id & ((std::uint64_t{1} << 56) - 1)) == 1) {
        for (auto entry = m_names.begin(); entry != m_names.end();)
            entry = process_id_of(entry->second) == id ? m_names.erase(entry) : std::next(entry);
        return;
    }
    const auto found = m_names.find(name);
    // A name that now maps to another id keeps its entry.
    if (found != m_names.end() && found->second == id)
        m_names.erase(found);
}

void Instance_name_cache::clear()
{
    const spinlock::locker lock(m_lock);
    ++m_generation;
    m_names.clear();
}

} // namespace corvix::detail
