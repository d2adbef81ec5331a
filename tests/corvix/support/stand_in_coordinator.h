#pragma once

// The founding process's coordinator for the transport tests' swarms, which
// also counts the callers it deferred. Their nodes publish services without
// a process transceiver, so every process is known from its first publication.

#include <corvix/detail/process/name_table_coordinator.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace corvix::test {

class Stand_in_coordinator : public detail::Name_table_coordinator {
public:
    std::uint64_t wait_for_instance(const std::string& name) override;
    std::uint64_t publish_transceiver(std::uint64_t type_id, std::uint64_t instance_id,
                                      const std::string& name) override;

    std::atomic<int> deferrals{0};
};

} // namespace corvix::test
