/*
 * Keeps the process-wide runtime state behind global references and hands out instance ids that
 * carry the process index from bit 56 up. Two counters fill the lower bits from separate ranges,
 * so a service id never equals an ordinary one.
 */
#include <corvix/detail/instance_id.h>
#include <corvix/detail/runtime_state.h>

#include <atomic>
#include <stdexcept>

namespace corvix {

runtime_state& runtime_state::instance()
{
    // Read by the exit guard after main returned: never destroyed.
    static runtime_state& state = *new runtime_state;
    return state;
}

Managed_process*& s_mproc = runtime_state::instance().mproc;
Coordinator*& s_coord = runtime_state::instance().coord;
std::uint64_t& s_mproc_id = runtime_state::instance().mproc_id;
std::uint64_t& s_coord_id = runtime_state::instance().coord_id;

instance_id_type make_instance_id()
{
    static std::atomic<std::uint64_t> counter{4098};
    const std::uint64_t local = counter.fetch_add(1);
    if (local >= 0x7fffffffffffffULL)
        throw std::runtime_error("Corvix transceiver instance index space exhausted");
    return (process_index_of(s_mproc_id) << 56) | local;
}

instance_id_type make_service_instance_id()
{
    static std::atomic<std::uint64_t> counter{2};
    const std::uint64_t local = counter.fetch_add(1);
    // fetch_add returns the old value: the first id gets 2, the 4096th gets 4097, and each later
    // call throws.
    if (local > 4097)
        throw std::runtime_error("Corvix service instance index space exhausted");
    return (process_index_of(s_mproc_id) << 56) | local;
}

} // namespace corvix
