#pragma once

// A process runtime for the transport tests: this process is process index 2
// of a swarm whose coordinator lives elsewhere (process index 1), and a fake
// coordinator answers the calls that will travel as remote calls.

#include <corvix/detail/process/managed_process.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace corvix::test {

inline constexpr std::uint64_t own_process_id = (std::uint64_t{2} << 56) | 1;
inline constexpr std::uint64_t coordinator_id = (std::uint64_t{1} << 56) | 2;

// The coordinator as the tests need it: type ids from 0x80000003 on, published names.
class Fake_coordinator {
public:
    std::uint64_t resolve_type(const std::string& name);
    std::uint64_t resolve_instance(const std::string& name);
    std::uint64_t publish(std::uint64_t type_id, std::uint64_t instance_id, const std::string& name);
    bool unpublish(std::uint64_t instance_id);

    std::atomic<int> type_calls{0};
    std::atomic<int> instance_calls{0};
    std::atomic<int> unpublish_calls{0};
    // Runs inside resolve_instance after the answer is known, as a race would.
    std::function<void()> after_instance_answer;

private:
    std::mutex m_mutex;
    std::map<std::string, std::uint64_t> m_types;
    std::uint64_t m_next_type = 0x80000003;
    std::map<std::string, std::uint64_t> m_names;
};

class Process_fixture {
public:
    Process_fixture();
    ~Process_fixture();
    Process_fixture(const Process_fixture&) = delete;
    Process_fixture& operator=(const Process_fixture&) = delete;

    Managed_process& process() { return *m_process; }
    Fake_coordinator coordinator;

private:
    std::unique_ptr<Managed_process> m_process;
};

} // namespace corvix::test
