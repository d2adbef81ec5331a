#pragma once

// The coordinator as the transport tests need it until the process runtime
// brings the real one: publications in the process's name map, and waiters
// of names that are answered, through a deferral, when the name appears.

#include <corvix/detail/coordinator.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace corvix::test {

class Stand_in_coordinator : public Coordinator {
public:
    Stand_in_coordinator();
    ~Stand_in_coordinator() override;

    std::uint64_t resolve_instance(const std::string& name) override;
    std::uint64_t wait_for_instance(const std::string& name) override;
    std::uint64_t publish_transceiver(std::uint64_t type_id, std::uint64_t instance_id,
                                      const std::string& name) override;
    bool unpublish_transceiver(std::uint64_t instance_id) override;

    // Callers now deferred, over all names.
    std::size_t waiting_callers();
    std::atomic<int> deferrals{0};

private:
    struct Waiters {
        std::uint64_t common_id = 0;
        std::vector<std::uint64_t> processes;
    };

    std::mutex m_mutex;
    std::map<std::string, Waiters> m_waiters;
};

} // namespace corvix::test
