#pragma once

// The instance ids of published names, as the coordinator gave them, in a
// process other than the coordinator's. A removal while the coordinator is
// being asked makes that answer uncachable: the generation tells.

#include <corvix/detail/ipc/spinlock.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace corvix::detail {

class Instance_name_cache {
public:
    using Resolver = std::function<std::uint64_t(const std::string& name)>;

    // The cached id, else the resolver's answer (0: no such name).
    std::uint64_t resolve(const std::string& name, const Resolver& resolver);
    void invalidate_name(const std::string& name);
    // With a process id (local index 1): every name of that process; else the name when cached for `id`.
    void invalidate_instance(const std::string& name, std::uint64_t id);
    void clear();

private:
    spinlock m_lock;
    std::unordered_map<std::string, std::uint64_t> m_names;
    std::uint64_t m_generation = 0;
};

} // namespace corvix::detail
