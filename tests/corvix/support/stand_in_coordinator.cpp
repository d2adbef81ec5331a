/*
 * Adds a count of deferred callers and early process registration to the name table coordinator's
 * own work.
 */
#include "stand_in_coordinator.h"

#include <corvix/detail/instance_id.h>
#include <corvix/detail/messaging/reader_thread.h>

namespace corvix::test {

std::uint64_t Stand_in_coordinator::wait_for_instance(const std::string& name)
{
    const std::uint64_t id = Name_table_coordinator::wait_for_instance(name);
    // Read after the base call, which decides whether this caller's reply is deferred.
    if (s_tl_rpc_reply_deferred)
        ++deferrals;
    return id;
}

std::uint64_t Stand_in_coordinator::publish_transceiver(std::uint64_t type_id, std::uint64_t instance_id,
                                                        const std::string& name)
{
    // The process must be known before its transceiver is published.
    know_process(process_id_of(instance_id));
    return Name_table_coordinator::publish_transceiver(type_id, instance_id, name);
}

} // namespace corvix::test
