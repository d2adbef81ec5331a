#include "custody_children.h"

#include "launch_scenario.h"

#include <corvix/detail/process/name_table_coordinator.h>
#include <corvix/detail/runtime_state.h>

#include <mutex>
#include <thread>

namespace corvix::test {

std::chrono::steady_clock::time_point in_seconds(int seconds)
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

Spawn_options child_request(int index, const std::vector<std::string>& extra)
{
    Spawn_options options;
    options.binary_path = CORVIX_SWARM_NODE;
    options.args = {CORVIX_SWARM_NODE, "child", "--index=" + std::to_string(index)};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.wait_for_instance_name = "node-" + std::to_string(index);
    return options;
}

Managed_child_native_status native_of(const Managed_child_custody& custody)
{
    const std::lock_guard<std::mutex> lock(custody.record()->mutex);
    const auto snapshot = detail::child_native_snapshot_locked(*custody.record());
    return snapshot.empty() ? Managed_child_native_status{} : snapshot.back();
}

detail::Managed_child_occurrence_record occurrence_of(const Managed_child_custody& custody,
                                                      const Managed_child_native_status& child)
{
    const std::lock_guard<std::mutex> lock(custody.record()->mutex);
    const auto* found =
        detail::find_occurrence_locked(*custody.record(), child.process_instance_id, child.occurrence);
    return found ? *found : detail::Managed_child_occurrence_record{};
}

Managed_child_custody launch_ready_child(Launch_scenario& scenario, const Spawn_options& options)
{
    Managed_child_custody custody = spawn_swarm_process(options);
    const bool ready = custody.wait_for_readiness_until(in_seconds(30)).readiness ==
                           Managed_child_readiness_state::ready &&
                       eventually([&custody] { return occurrence_of(custody, native_of(custody)).setup == 2; });
    return scenario.check(ready, "not ready: " + options.wait_for_instance_name) ? custody : Managed_child_custody();
}

bool published(const std::string& name)
{
    return dynamic_cast<detail::Name_table_coordinator&>(*s_coord).resolve_instance(name) != 0;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace corvix::test
