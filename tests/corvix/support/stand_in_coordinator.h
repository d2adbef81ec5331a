#pragma once

// The founding process's coordinator for the transport tests' swarms, which
// also counts the callers it deferred.

#include <corvix/detail/process/name_table_coordinator.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace corvix::test {

class Stand_in_coordinator : public detail::Name_table_coordinator {
public:
    std::uint64_t wait_for_instance(const std::string& name) override;

    std::atomic<int> deferrals{0};
};

} // namespace corvix::test
