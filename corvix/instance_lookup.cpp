/*
 * Resolves a name to an instance id, from the name map in the coordinator's process and through
 * the name cache elsewhere.
 */
#include <corvix/detail/coordinator_calls.h>
#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/runtime_state.h>

namespace corvix {

instance_id_type get_instance_id(const std::string& name)
{
    Managed_process& process = *s_mproc;
    if (detail::in_coordinator_process()) {
        // Stays locked until the id is copied out; 0 means unknown name.
        auto names = process.name_map.scoped();
        const auto found = names->find(name);
        return found == names->end() ? 0 : found->second;
    }
    return process.instance_name_cache.resolve(name, detail::resolve_instance_at_coordinator);
}

} // namespace corvix
