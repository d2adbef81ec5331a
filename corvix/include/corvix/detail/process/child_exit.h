#pragma once

// Subscriptions to the exit of a managed child's newest created occurrence.
// Exits are delivered off the thread that noted them, by one child-exit
// dispatcher per process, in the order they were queued. Destroying a
// subscription unsubscribes; once that returns the callback no longer runs,
// unless it was destroyed inside that very callback.

#include <corvix/detail/process/child_custody.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvix {

struct Managed_child_exit {
    std::uint64_t process_instance_id = 0;
    std::uint32_t occurrence = 0;
    std::uint64_t custody_identity = 0;
    std::uint32_t kind = 0; // 0 unknown, 1 exited, 2 ended by a signal
    std::uint32_t code = 0; // the exit status for kind 1, the signal number for kind 2
    std::int32_t wait_status = 0;
    bool wait_status_known = false;
};

// Kind and code from a waitpid status; a stopped process's status (low bits 0x7f) is unknown.
Managed_child_exit make_managed_child_exit(const Managed_child_occurrence_identity& identity, int wait_status,
                                           bool wait_status_known);

class Managed_child_exit_subscription {
public:
    Managed_child_exit_subscription() = default;
    explicit Managed_child_exit_subscription(std::shared_ptr<detail::Managed_child_exit_subscription_state> state)
        : m_state(std::move(state))
    {
    }
    ~Managed_child_exit_subscription();
    Managed_child_exit_subscription(Managed_child_exit_subscription&& other) noexcept = default;
    Managed_child_exit_subscription& operator=(Managed_child_exit_subscription&& other) noexcept;
    Managed_child_exit_subscription(const Managed_child_exit_subscription&) = delete;
    Managed_child_exit_subscription& operator=(const Managed_child_exit_subscription&) = delete;

    explicit operator bool() const { return m_state != nullptr; }

private:
    std::shared_ptr<detail::Managed_child_exit_subscription_state> m_state;
};

// Empty (zero identity, no subscription) when refused.
struct Managed_child_exit_observation {
    Managed_child_occurrence_identity identity;
    Managed_child_exit_subscription subscription;
};

namespace detail {

// Set while this thread runs an exit callback.
extern thread_local bool tl_in_managed_child_exit_callback;

// Throws std::logic_error for a teardown entry point called from an exit callback.
void validate_managed_child_exit_callback_teardown(const char* operation);

struct Managed_child_exit_subscription_state {
    std::weak_ptr<Managed_child_custody_record> custody;
    Managed_child_occurrence_identity identity;
    std::mutex mutex;
    std::condition_variable delivered;
    std::function<void(const Managed_child_exit&)> callback; // empty once unsubscribed or delivered
    std::thread::id delivering_thread;
    bool delivering = false;
    // Queue state, under the dispatcher's mutex.
    Managed_child_exit pending_exit;
    std::shared_ptr<Managed_child_exit_subscription_state> queued_self;
    Managed_child_exit_subscription_state* next = nullptr;

    void deliver(const Managed_child_exit& exit);
    void unsubscribe();
    void remove_from_occurrence();
};

// The first exit fact of an occurrence on its way to the subscribers taken out of it.
struct Managed_child_exit_publication {
    Managed_child_exit exit;
    std::vector<std::shared_ptr<Managed_child_exit_subscription_state>> subscribers;
};

} // namespace detail
} // namespace corvix
