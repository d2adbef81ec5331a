#pragma once

// The writer's wait for an octile that readers guard: it polls the guard
// counts, clears counts that no live reader claims, and every 5 ms evicts the
// readers that keep it out or have fallen a whole ring behind. A live reader
// that it may not evict, and that neither finishes nor changes through 2 s of
// the writer's effort, is reported once, as a spinlock waiter reports a
// holder that does not let go.

#include <corvix/detail/ipc/ring_control.h>
#include <corvix/detail/ipc/spin_backoff.h>

#include <qvx/platform/process_info.h>

#include <cstdint>
#include <optional>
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
    void watch_for_stall(int slot, std::int32_t pid);
    void evict(int slot, std::uint64_t limit);
    // Sleeps 100 microseconds, counting the time asleep as a spinlock waiter does.
    void sleep();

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

    // The writer's effort so far, read at each eviction pass, and per slot the
    // blocking reader's state and reading sequence with the effort since they
    // last changed.
    struct Stall {
        bool tracking = false;
        bool reported = false;
        std::uint32_t state = 0;
        std::uint64_t reading_sequence = 0;
        std::uint64_t baseline = 0;
        std::uint64_t last_effort = 0;
    };
    Precision_sleeper m_sleeper;
    std::optional<qvx::platform::Thread_run_delay> m_run_delay;
    std::uint64_t m_slept = 0;
    bool m_effort_known = false;
    std::uint64_t m_effort = 0;
    Stall m_stalls[Ring_control::slot_count];
};

} // namespace corvix::detail
