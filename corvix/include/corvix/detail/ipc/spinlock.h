#pragma once

// A lock word in shared memory for the processes of a swarm. A holder that
// exited is taken over; a live holder is waited for without limit.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace qvx::platform {
class Thread_run_delay;
}

namespace corvix {

// Where a lock was asked for, shown in the waiter's diagnostics.
struct spinlock_site {
    const char* file = nullptr;
    std::uint32_t line = 0;

    constexpr spinlock_site() = default;
    constexpr spinlock_site(const char* file_name, std::uint32_t line_number)
        : file(file_name), line(line_number)
    {
    }
    // The caller's file and line when used as a default argument (also where
    // the standard library's source_location is missing, as with clang 14).
    static constexpr spinlock_site here(const char* file_name = __builtin_FILE(),
                                        std::uint32_t line_number = __builtin_LINE())
    {
        return spinlock_site(file_name, line_number);
    }
};

// A line for standard error, built without allocating: at most 511 characters.
class Spinlock_diagnostic {
public:
    Spinlock_diagnostic& text(const char* characters);
    Spinlock_diagnostic& number(std::uint64_t value);
    // Adds the waiter's site and a line end, and writes the line.
    void print(const spinlock_site& site);

private:
    static constexpr std::size_t capacity = 512;
    char m_text[capacity] = {};
    std::size_t m_length = 0;
};

// 16 bytes of a shared file. The owner word is 0 when free, else the holder's
// process instance value; the counter is odd while held.
struct alignas(8) spinlock {
    std::uint64_t owner = 0;
    std::uint64_t release_counter = 0;

    // False when the waiter gave up: the calling thread's shared-memory guard
    // of the lock word failed, so the word may lie on a page of a cut file,
    // which no other process sees any more. The caller's section then ends in
    // the refusal of that memory.
    bool lock(const spinlock_site& site = spinlock_site::here());
    bool try_take_over_exited_owner(std::uint64_t me, const spinlock_site& site);
    [[noreturn]] void report_live_owner_stall(std::uint32_t pid, std::uint64_t effort_ns,
                                              const spinlock_site& site);

    // Holds the lock for its scope. Destroyed in a forked child it leaves the
    // lock alone: the parent's hold is not the child's to end.
    class locker {
    public:
        explicit locker(spinlock& lock, const spinlock_site& site = spinlock_site::here());
        ~locker();
        locker(const locker&) = delete;
        locker& operator=(const locker&) = delete;

    private:
        spinlock& m_lock;
        pid_t m_pid;
        bool m_held = false;
    };
};

static_assert(sizeof(spinlock) == 16);
static_assert(offsetof(spinlock, owner) == 0);
static_assert(offsetof(spinlock, release_counter) == 8);
static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);

class Precision_sleeper;

namespace detail {

// How a waiter tells a stuck holder from a slow one, here and in the ring writer's wait for a reader:
// a holder that neither lets go nor changes through 2 s of the waiter's effort is stuck. The effort is
// the waiter's CPU time plus the time it slept off the processor, each sleep counted up to 20 ms; time
// spent waiting for a processor is none, since on a busy machine the holder waits as long.
inline constexpr std::uint64_t stall_effort_ns = 2000000000;
inline constexpr std::uint64_t longest_counted_sleep_ns = 20000000;

// False when the thread's CPU clock cannot be read.
bool waiter_effort(std::uint64_t slept, std::uint64_t* effort);
// Sleeps 100 microseconds from `now` and returns the part of it spent asleep; `woke` is the time after.
std::uint64_t sleep_off_processor(const Precision_sleeper& sleeper,
                                  const qvx::platform::Thread_run_delay& delay, std::uint64_t now,
                                  std::uint64_t* woke);

} // namespace detail
} // namespace corvix
