#pragma once

// Custody of a managed child: one shared record follows every occurrence
// (launch) of the child from acceptance to release, with its launch
// settlement, native identity, initialization reservation and transport
// retirement, the child's readiness, release state and last failure. Every
// change wakes the record's change condition.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

namespace corvix {

class Process_message_reader;

struct Managed_child_exit;
struct Managed_child_exit_observation;

namespace detail {
struct Managed_child_custody_record;
struct Managed_child_exit_subscription_state;
struct Managed_process_lifetime;
} // namespace detail

enum class Managed_child_readiness_state : std::uint32_t { none = 0, pending = 1, ready = 2, failed = 3 };

struct Managed_child_failure {
    std::uint32_t kind = 0; // 0 none
    std::uint32_t occurrence = 0;
    std::int32_t native_error = 0;
    std::string message;
};

struct Managed_child_status {
    Managed_child_readiness_state readiness = Managed_child_readiness_state::none;
    std::uint32_t release = 0; // 0 none requested, 1 releasing, 2 released
    std::uint64_t occurrences = 0;
    std::uint64_t created = 0; // occurrences with a native identity
    std::uint64_t exited = 0;
    Managed_child_failure failure;
};

struct Managed_child_occurrence_identity {
    std::uint64_t process_instance_id = 0;
    std::uint32_t occurrence = 0;
    std::uint64_t custody_identity = 0;
};

struct Managed_child_native_error {
    std::uint32_t kind = 0; // 0 none, 1 a message only, 3 a system error whose errno is the code
    std::int32_t code = 0;
    std::string message;
};

// The step a native action reached.
enum Managed_child_native_stage : std::uint32_t {
    native_stage_begun = 0,
    native_stage_waiting = 1,
    native_stage_sending_term = 2,
    native_stage_term_sent = 3,
    native_stage_sending_kill = 4,
    native_stage_kill_sent = 5,
    native_stage_settled = 8,
};

enum Managed_child_native_outcome : std::uint32_t {
    native_outcome_none = 0,
    native_outcome_pending = 1,
    native_outcome_exited = 2,
    native_outcome_deadline = 3,
    native_outcome_failed = 4,
    native_outcome_abandoned = 5,
};

struct Managed_child_native_termination_request {
    std::uint32_t disposition = 0; // 0 refused, 1 started, 2 joined a pending action, 3 already exited
    std::uint64_t action_id = 0;
    Managed_child_native_error error;
};

// This platform has no native elevation: a request is always refused and carries no ticket.
struct Managed_child_native_elevation_request {
    std::uint32_t disposition = 0;
    std::uint64_t action_id = 0;
    Managed_child_native_error error;
};

struct Managed_child_native_status {
    std::uint64_t process_instance_id = 0;
    std::uint32_t occurrence = 0;
    std::uint64_t custody_identity = 0;
    std::uint32_t state = 0; // 3 exited, 2 live, 1 settled without a process, 0 pending
    bool owned = false;
    std::int32_t pid = -1;
    // The latest native action on the occurrence; action_id 0 before the first.
    std::uint64_t action_id = 0;
    Managed_child_native_stage stage = native_stage_begun;
    Managed_child_native_outcome outcome = native_outcome_none;
    Managed_child_native_error error;
    std::int32_t wait_status = 0;
    bool wait_status_known = false;
};

// A signal that hears about every change of the custodies that observe it.
class Managed_child_native_change_signal {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::uint64_t generation = 0;
    };

    Managed_child_native_change_signal() : m_state(std::make_shared<State>()) {}

    const std::shared_ptr<State>& state() const { return m_state; }
    std::uint64_t generation() const;

private:
    std::shared_ptr<State> m_state;
};

// The caller's handle: shares the record; dropping it never releases the custody.
class Managed_child_custody {
public:
    Managed_child_custody() = default;
    explicit Managed_child_custody(std::shared_ptr<detail::Managed_child_custody_record> record)
        : m_record(std::move(record))
    {
    }

    Managed_child_status status() const;
    // Waits while the readiness is pending; the largest deadline waits without a timeout.
    Managed_child_status wait_for_readiness_until(std::chrono::steady_clock::time_point deadline) const;
    Managed_child_status wait_until_released(std::chrono::steady_clock::time_point deadline) const;
    // Subscribes to the exit of the newest occurrence that has a native process; an exit that already
    // happened is delivered as well. Empty when refused.
    Managed_child_exit_observation
    observe_latest_created_exit(std::function<void(const Managed_child_exit&)> callback) const;
    // Ends that exact occurrence at once with SIGKILL, only while its pid still has its start time, and
    // puts the custody into a cleanup release.
    Managed_child_native_termination_request
    request_native_termination(const Managed_child_occurrence_identity& identity,
                               std::chrono::steady_clock::time_point deadline) const;
    Managed_child_native_elevation_request
    request_native_elevation(const Managed_child_occurrence_identity& identity,
                             std::chrono::steady_clock::time_point deadline) const;

    const std::shared_ptr<detail::Managed_child_custody_record>& record() const { return m_record; }

private:
    std::shared_ptr<detail::Managed_child_custody_record> m_record;
};

namespace detail {

// 1 to 2^64 - 2 grow by one; 0 and 2^64 - 1 become 1.
std::uint64_t advance_change_generation(std::uint64_t generation);

struct Managed_child_change_condition {
    std::condition_variable changed; // waited on with the record's mutex
    std::mutex observers_mutex;
    std::vector<std::weak_ptr<Managed_child_native_change_signal::State>> observers;

    void notify_all();
    // Registers the signal once and wakes it once at registration.
    void observe(const Managed_child_native_change_signal& signal);
};

struct Managed_child_transport_retirement {
    bool publication_retired = false;
    std::uint32_t state = 0; // 0 none, 1 authority captured, 2 retiring, 3 retired
    std::shared_ptr<Process_message_reader> reader;
};

struct Managed_child_occurrence_record {
    std::uint32_t occurrence = 0;
    std::uint64_t process_instance_id = 0;
    // When the occurrence was admitted, which its launch follows at once, and when it was found ready: its
    // awaited name published or its recovery enabled (a launch can take long on a busy machine; a life
    // counts from readiness).
    std::chrono::steady_clock::time_point admitted_at;
    std::optional<std::chrono::steady_clock::time_point> ready_at;
    std::uint32_t setup = 0; // 0 pending, 1 settled without a native process, 2 settled with one
    bool initialization_reserved = false;
    Managed_child_transport_retirement transport;
    std::uint32_t native = 0; // 0 absent, 1 live, 2 exited
    std::int32_t pid = -1;
    std::uint64_t start_stamp = 0;
    bool start_stamp_valid = false;
    std::int32_t wait_status = 0;
    bool wait_status_known = false;
    // Taken out at the first exit fact.
    std::vector<std::shared_ptr<Managed_child_exit_subscription_state>> exit_subscribers;
    // The latest native action on this occurrence.
    std::uint64_t action_id = 0;
    Managed_child_native_stage stage = native_stage_begun;
    Managed_child_native_outcome outcome = native_outcome_none;
    Managed_child_native_error error;
    bool termination_requested = false;
};

enum class Release_mode : std::uint32_t { passive = 0, cleanup = 1 };

struct Managed_child_release_state {
    bool cleanup_requested = false; // never cleared once set
    bool rerun_requested = false;
    std::uint64_t generation = 0;
    std::uint32_t attempt = 0; // 0 running, 1 blocked, 2 stopped
    std::uint32_t phase = 0;   // 0 none requested, 1 releasing, 2 released

    // The generation a worker must start for, 0 for none.
    std::uint64_t request(Release_mode mode);
    // The attempt of that generation may still change the custody.
    bool current(std::uint64_t attempt_generation) const;
};

struct Managed_child_custody_record {
    std::mutex mutex;
    Managed_child_change_condition change;
    std::weak_ptr<Managed_process_lifetime> lifetime;
    std::uint64_t custody_identity = 0;
    bool recovery_enabled = false;
    // The pause before the latest relaunch of a crashed occurrence; 0 for none.
    std::chrono::milliseconds recovery_pause{0};
    Managed_child_readiness_state readiness = Managed_child_readiness_state::none;
    std::atomic<bool> release_requested{false};
    Managed_child_release_state release;
    Managed_child_failure failure;
    std::vector<Managed_child_occurrence_record> occurrences;
};

// The exact key of one occurrence; an expired record makes every use a no-op.
struct Managed_child_occurrence_token {
    std::weak_ptr<Managed_child_custody_record> record;
    std::uint64_t process_instance_id = 0;
    std::uint32_t occurrence = 0;
};

// The occurrence last admitted for a process instance id.
struct Managed_child_active_occurrence {
    std::weak_ptr<Managed_child_custody_record> record;
    std::uint32_t occurrence = 0;
};

// The first occurrence with both the id and the number; null when none. The caller holds the record's mutex.
Managed_child_occurrence_record* find_occurrence_locked(Managed_child_custody_record& record,
                                                        std::uint64_t process_instance_id,
                                                        std::uint32_t occurrence);

// Taken before a custody record's mutex where an occurrence comes into being or ends.
std::mutex& native_process_family_mutex();

// What the native process family tells its observers about itself.
struct Native_family_status {
    std::uint32_t state = 0;
    std::uint32_t phase = 0;
    bool admitting = false;
    bool live = false;
    bool releasing = false;
    bool released = false;
    bool cleanup_requested = false;
    bool failed = false;
    std::uint32_t error_code = 0;
    std::uint64_t generation = 0;
    std::string message;
    std::vector<std::uint32_t> member_pids;

    bool operator==(const Native_family_status&) const = default;
};

// Scoped around a change of a family status: when it ends with anything of the status different, every
// waiter of the condition is woken, once; an unchanged status wakes nobody.
class Native_family_change_publication {
public:
    Native_family_change_publication(const Native_family_status& status, Managed_child_change_condition& condition);
    ~Native_family_change_publication();
    Native_family_change_publication(const Native_family_change_publication&) = delete;
    Native_family_change_publication& operator=(const Native_family_change_publication&) = delete;

private:
    const Native_family_status& m_status;
    const Native_family_status m_before;
    Managed_child_change_condition& m_condition;
};

// One element per occurrence, in order; the caller holds the record's mutex.
std::vector<Managed_child_native_status> child_native_snapshot_locked(const Managed_child_custody_record& record);

// Done: no initialization reservation, and settled without a process, or with one that exited and
// whose publication and transport are retired.
bool occurrence_finished(const Managed_child_occurrence_record& occurrence);

// Draws the occurrence's next native action id (never 0) and marks it pending. Holds the mutex.
std::uint64_t begin_child_native_action_locked(Managed_child_occurrence_record& occurrence);

// Replaces the failure unless it belongs to an older occurrence than the stored one. Holds the mutex.
void store_failure_locked(Managed_child_custody_record& record, const Managed_child_failure& failure);

} // namespace detail
} // namespace corvix
