#pragma once

// Managed children of the custody tests: swarm-node children launched by the
// scenario's coordinator, their native state and their names at the coordinator.

#include <corvix/detail/process/child_custody.h>
#include <corvix/detail/process/managed_child_launch.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace corvix::test {

std::chrono::steady_clock::time_point in_seconds(int seconds);

// A swarm-node child "node-<index>" whose launch waits until it published that name.
Spawn_options child_request(int index, const std::vector<std::string>& extra = {});

// The newest occurrence's native state.
Managed_child_native_status native_of(const Managed_child_custody& custody);

// A copy of that occurrence's record, with its native action; empty when missing.
detail::Managed_child_occurrence_record occurrence_of(const Managed_child_custody& custody,
                                                      const Managed_child_native_status& child);

class Launch_scenario;

// Launches the child and waits until it is ready with its launch settled; an empty handle, with a
// failed check, when it is not.
Managed_child_custody launch_ready_child(Launch_scenario& scenario, const Spawn_options& options);

// The name resolves at the coordinator of this process.
bool published(const std::string& name);

// Polls until the condition holds; false when the deadline passed first.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds deadline = std::chrono::seconds(10));

} // namespace corvix::test
