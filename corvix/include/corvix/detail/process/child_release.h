#pragma once

// The release of a managed child's custody plans one action at a time from
// the custody's state, under the record's lock, and carries it out without it.

#include <corvix/detail/process/child_custody.h>

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

namespace corvix::detail {

// One occurrence that owns a native process, as a release attempt sees it.
struct Managed_child_release_occurrence {
    std::uint64_t process_instance_id = 0;
    std::uint32_t occurrence = 0;
    bool current_slot = false; // the active occurrence of its process instance id
};

namespace managed_child_release_action {
struct stop_attempt {};
struct complete_release {};
struct apply_cleanup {
    std::vector<Managed_child_release_occurrence> occurrences;
};
struct retire_current_transport {
    std::vector<Managed_child_release_occurrence> occurrences;
};
struct retire_historical_communication {
    std::vector<Managed_child_release_occurrence> occurrences;
};
struct wait_for_change {};
} // namespace managed_child_release_action

using Managed_child_release_action =
    std::variant<managed_child_release_action::stop_attempt, managed_child_release_action::complete_release,
                 managed_child_release_action::apply_cleanup, managed_child_release_action::retire_current_transport,
                 managed_child_release_action::retire_historical_communication,
                 managed_child_release_action::wait_for_change>;

// The caller holds the record's mutex.
Managed_child_release_action
plan_managed_child_release_action_locked(const Managed_child_custody_record& record,
                                         const std::vector<Managed_child_release_occurrence>& occurrences,
                                         std::uint64_t generation, bool cleanup_done);

#if defined(CORVIX_TEST_HOOKS)
// Runs on a release worker just before it marks a child draining, so a test can hold that step open.
void set_release_draining_hold(std::function<void()> hold);
#endif

} // namespace corvix::detail
