#include "stand_in_coordinator.h"

#include <corvix/detail/messaging/reader_thread.h>

namespace corvix::test {

std::uint64_t Stand_in_coordinator::wait_for_instance(const std::string& name)
{
    const std::uint64_t id = Name_table_coordinator::wait_for_instance(name);
    if (s_tl_rpc_reply_deferred)
        ++deferrals;
    return id;
}

} // namespace corvix::test
