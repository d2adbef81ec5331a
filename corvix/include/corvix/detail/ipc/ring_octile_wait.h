#pragma once

// The writer's wait for an octile that readers guard: it polls the guard
// counts, clears counts that no live reader claims, and every 5 ms evicts the
// readers that keep it out or have fallen a whole ring behind.

#include <corvix/detail/ipc/ring_control.h>

#include <cstdint>
#include <system_error>

namespace corvix::detail {

class Octile_wait {
public:
    // `local_head` already includes the frame being reserved.
    Octile_wait(Ring_control& control, std::uint64_t ring_size, std::uint64_t local_head, std::uint32_t target);
    // Clears the request bits this wait set, also when it ends by an exception.
    ~Octile_wait();
    Octile_wait(const Octile_wait&) = delete;
    Octile_wait& operator=(const Octile_wait&) = delete;

    // Returns once the target's guard count is zero. Throws std::system_error
    // when a blocking reader's process cannot be probed three times running.
    void run();

private:
    void scavenge();
    // True when a count that no slot claims was cleared at once.
    bool clear_unclaimed_count();
    void eviction_pass();
    bool watched(std::uint32_t state) const;
    bool candidate(int slot, std::uint32_t state, std::uint64_t limit) const;
    void observe_blocking_reader(int slot);
    void evict(int slot, std::uint64_t limit);

    Ring_control& m_control;
    std::uint64_t m_ring_size;
    std::uint64_t m_local_head;
    std::uint32_t m_target;
    bool m_requests_set = false;

    // Per slot: the reset error the last sweep reported, the owner last seen
    // and how many probes of it in a row could not decide.
    std::error_code m_reset_errors[Ring_control::slot_count];
    std::int32_t m_seen_pid[Ring_control::slot_count] = {};
    std::uint64_t m_seen_stamp[Ring_control::slot_count] = {};
    std::uint32_t m_undecided_probes[Ring_control::slot_count] = {};

    bool m_stale_checked = false;
    std::uint64_t m_stale_word = 0;
    std::uint64_t m_stale_since = 0;
};

} // namespace corvix::detail
