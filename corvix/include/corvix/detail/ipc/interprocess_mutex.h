#pragma once

// A try-only mutex in a shared file that outlives its holder: a holder whose
// process exited (or whose id now names another process) is cleared by the
// next attempt. Owner changes happen under a small recovery gate.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <system_error>

namespace corvix::detail {

// 128 bytes of a shared file, native byte order.
struct alignas(8) interprocess_mutex {
    std::uint64_t owner_word = 0; // (pid << 32) | low 32 bits of the holding thread's id
    std::uint64_t owner_start_stamp = 0;
    std::uint64_t owner_process_instance = 0;
    std::uint64_t reserved_after_owner[5] = {};
    std::uint64_t recovery_gate = 0; // process instance value of the process changing the owner fields
    std::uint64_t reserved_after_gate[7] = {};

    // The holders' entry point: true when the calling thread now owns the
    // mutex. A holder releases it by a compare-exchange of the owner word from
    // `owner_out` to 0, from the process that took it.
    bool try_lock_cleanup(std::uint64_t& owner_out, bool& acquired, std::error_code* error);

    bool try_acquire(std::uint64_t owner, bool recursion_is_error, bool* acquired);
    bool try_acquire_unowned_when_no_recovery(std::uint64_t owner, bool* acquired);
    // True when the mutex is free afterwards.
    bool try_recover(std::uint64_t seen_owner);
    bool acquire_recovery_gate(std::uint64_t& instance_out);
    bool owner_has_exited(std::uint64_t owner, std::uint64_t owner_stamp, std::uint64_t my_instance) const;

    // Releases the recovery gate at the end of its scope, never from a forked child.
    class Gate_release {
    public:
        Gate_release(interprocess_mutex& mutex, std::uint64_t gate_value);
        ~Gate_release();
        Gate_release(const Gate_release&) = delete;
        Gate_release& operator=(const Gate_release&) = delete;

    private:
        interprocess_mutex& m_mutex;
        std::uint64_t m_gate_value;
        int m_pid;
    };
};

static_assert(sizeof(interprocess_mutex) == 128);
static_assert(offsetof(interprocess_mutex, owner_word) == 0);
static_assert(offsetof(interprocess_mutex, owner_start_stamp) == 8);
static_assert(offsetof(interprocess_mutex, owner_process_instance) == 16);
static_assert(offsetof(interprocess_mutex, recovery_gate) == 64);
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);

} // namespace corvix::detail
