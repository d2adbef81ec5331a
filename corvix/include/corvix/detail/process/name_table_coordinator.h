#pragma once

// The coordinator that the founding process creates: publications in the
// process's name map, and callers waiting for a name answered, through a
// deferral, when the name is published.

#include <corvix/detail/coordinator.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace corvix::detail {

class Name_table_coordinator : public Coordinator {
public:
    Name_table_coordinator();
    ~Name_table_coordinator() override;

    std::uint64_t resolve_instance(const std::string& name) override;
    std::uint64_t wait_for_instance(const std::string& name) override;
    std::uint64_t publish_transceiver(std::uint64_t type_id, std::uint64_t instance_id,
                                      const std::string& name) override;
    bool unpublish_transceiver(std::uint64_t instance_id) override;

    // Callers now deferred, over all names.
    std::size_t waiting_callers();

private:
    struct Waiters {
        std::uint64_t common_id = 0;
        std::vector<std::uint64_t> processes;
    };

    std::mutex m_mutex;
    std::map<std::string, Waiters> m_waiters;
};

} // namespace corvix::detail
