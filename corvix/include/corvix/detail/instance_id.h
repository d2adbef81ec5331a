#pragma once

// Instance ids: the process index in the top 8 bits, a local index below.
// Local index 1 is the process itself, 2 to 4097 its service transceivers,
// 4098 upward its ordinary transceivers and calls.

#include <cstdint>
#include <string>

namespace corvix {

using instance_id_type = std::uint64_t;

inline constexpr instance_id_type wildcard_all = 0xffffffffffffffffULL;
inline constexpr instance_id_type wildcard_remote = 0xfeffffffffffffffULL;
inline constexpr instance_id_type wildcard_local = 0x01ffffffffffffffULL;

constexpr std::uint64_t process_index_of(instance_id_type id)
{
    return id >> 56;
}

// The id of the process an instance belongs to.
constexpr instance_id_type process_id_of(instance_id_type id)
{
    return (process_index_of(id) << 56) | 1;
}

// The next ordinary id of this process (s_mproc_id's index); never reused.
instance_id_type make_instance_id();
// The next service id of this process.
instance_id_type make_service_instance_id();

// The instance published under a name, or 0: in the coordinator's process from
// its name map, elsewhere from the process's cache or the coordinator.
instance_id_type get_instance_id(const std::string& name);

} // namespace corvix
