#pragma once

// What work finished on other threads waits for a hosted worker session's owner thread, in the registry that
// keeps at most one delivery event in flight; the phase publications that emit the consequences of a phase
// change one signal at a time; and the lifecycle terminals that end each start and close request once.
// Every event a delivery may need is allocated before the decision that needs it, so that nothing allocates
// after one.

#include "framework/process_exit_report.h"
#include "hosted_worker/hosted_worker_restart_supervision.h"
#include "hosted_worker/qvx_hosted_worker_results.h"
#include "hosted_worker/qvx_hosted_worker_session.h"
#include "remote/qvx_remote_runtime.h"

#include <QEvent>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace qvx {

class QVX_Hosted_worker_session;
struct Hosted_worker_lifecycle_terminal_state;

// What a posted delivery event delivers; the registry, not the event, says it.
enum class Hosted_worker_owner_delivery_source : std::uint32_t {
    none = 0,
    crash = 1,
    provider_result = 2,
    close_continuation = 3,
    phase_publications = 4,
    timeout_retirement = 5,
};

// What a delivery event is posted for.
struct Hosted_worker_owner_delivery_target {
    Hosted_worker_owner_delivery_source source = Hosted_worker_owner_delivery_source::none;
    unsigned long long argument = 0;
};

// The one event type of every delivery event in this process; the events carry no data.
QEvent::Type hosted_worker_owner_delivery_event_type();
std::unique_ptr<QEvent> reserve_owner_delivery_event();
// `count` events in a vector of exactly that capacity.
std::vector<std::unique_ptr<QEvent>> reserve_owner_delivery_events(std::size_t count);
// Nine: as many as one publication can need, one per signal after which the session may have moved.
std::vector<std::unique_ptr<QEvent>> reserve_phase_delivery_events();
// A fresh crash delivery with its sixteen events; null when that cannot be allocated.
std::shared_ptr<Hosted_worker_crash_delivery> reserve_crash_delivery();

// Raised by one on each thread change of the session; work that captured it before a step stops when it changed.
struct Hosted_worker_owner_affinity_state {
    std::atomic<unsigned long long> epoch{1};
};

// Work a background thread finished for the owner thread, taken there once; `deliver` runs it with the owner
// epoch of that turn.
struct Hosted_worker_owner_work {
    std::vector<std::unique_ptr<QEvent>> events;
    std::function<void(unsigned long long epoch)> deliver;
};

struct Hosted_worker_start_state;
struct Hosted_worker_start_launch_context;
struct Hosted_worker_close_state;

// The owner-thread side of one admitted close; leaves the registry when the owner thread takes it. Its
// `events` are the nine reserved at admission, one spent each time it is posted.
struct Hosted_worker_close_continuation : Hosted_worker_owner_work {
    unsigned long long close_request_id = 0;
    bool was_running = false;
    bool was_starting = false;
    std::shared_ptr<Hosted_worker_start_state> start_state;
    std::shared_ptr<QVX_RemoteRuntime::Hosted_worker_lifecycle_operation> start_operation;
    std::shared_ptr<QVX_RemoteRuntime::Hosted_worker_lifecycle_operation> close_operation;
    std::shared_ptr<Hosted_worker_close_state> close_state;
    std::shared_ptr<Hosted_worker_lifecycle_terminal_state> terminal;
    // Capacity for one claim, custody and lease per owed host cleanup, in the order of the owed cleanups.
    std::vector<QVX_RemoteRuntime::detail::Hosted_worker_custody_transaction> pending_transactions;
    std::vector<corvix::Managed_child_custody> pending_custodies;
    std::shared_ptr<QVX_RemoteRuntime::detail::Hosted_worker_custody_lease> host_lease;
    std::vector<std::shared_ptr<QVX_RemoteRuntime::detail::Hosted_worker_custody_lease>> pending_leases;
    // Somebody runs (or is about to run) the continuation; a second runner backs off.
    bool delivery_claimed = false;
    // The exit observation and the remote surface were already detached for this close.
    bool outward_detached = false;
};

// One crash of one host, resumable on the owner thread from its stored stage. Its `events` are the sixteen
// reserved in advance, so that recording the crash on a foreign thread never allocates.
struct Hosted_worker_crash_delivery : Hosted_worker_owner_work {
    unsigned long long host_instance_id = 0;
    unsigned long long start_request_id = 0;
    unsigned long long start_generation = 0;
    process_exit_t exit;
    bool during_start = false;
    std::uint32_t stage = 0;
    std::uint32_t resume_stage = 26;
    unsigned long long publication_ticket = 0;
    std::weak_ptr<Hosted_worker_provider_request_registry> registry;
    std::shared_ptr<Hosted_worker_owner_affinity_state> owner_affinity;
    Session_restart_policy restart_policy;
    bool start_in_flight = false;
    bool was_starting = false;
    bool was_running = false;
    bool new_starting = false;
    bool new_running = false;
    QVX_Hosted_worker_session_phase new_phase = QVX_Hosted_worker_session_phase::idle;
    QVX_RemoteRuntime::detail::Hosted_worker_custody_transaction custody_transaction;
    std::atomic<bool> cleanup_claimed{false};
    std::atomic<bool> cleanup_succeeded{false};
    corvix::Managed_child_custody host_custody;
    QString error_text;
    std::shared_ptr<Hosted_worker_lifecycle_terminal_state> start_terminal;
};

// Admitted with its event reserved; `result_ready` is set when its result waits for the owner thread.
struct Hosted_worker_provider_request_entry : Hosted_worker_owner_work {
    unsigned long long request_id = 0;
    bool result_ready = false;
};

namespace phase_step {
constexpr std::int32_t starting = 0;
constexpr std::int32_t running = 1;
constexpr std::int32_t hand_over_start = 2;
constexpr std::int32_t clear_start_error = 3;
constexpr std::int32_t continue_start_launch = 4;
constexpr std::int32_t settle_unlaunched_start = 5;
constexpr std::int32_t reset_after_failure = 6;
constexpr std::int32_t started = 7;
constexpr std::int32_t start_terminal = 8;
constexpr std::int32_t reset_after_stop = 9;
constexpr std::int32_t stopped = 10;
constexpr std::int32_t error = 11;
constexpr std::int32_t close_terminal = 12;
constexpr std::int32_t done = 13;
}

struct Hosted_worker_phase_publication {
    // Read under the registry's mutex by any thread that decides what the owner thread does next.
    std::atomic<std::int32_t> step{phase_step::done};
    std::int32_t resume_step = phase_step::done;
    std::int32_t after_stopped_step = phase_step::done;
    std::int32_t after_error_step = phase_step::done;
    std::int32_t after_start_terminal_step = phase_step::done;
    unsigned long long sequence = 0;
    bool superseded = false;
    bool running_changed = false;
    bool new_starting = false;
    bool new_running = false;
    bool emit_stopped = false;
    // The start launch waiting for its turn.
    std::shared_ptr<Hosted_worker_start_launch_context> launch_context;
    std::weak_ptr<Hosted_worker_lifecycle_terminal_state> start_terminal;
    std::weak_ptr<Hosted_worker_lifecycle_terminal_state> close_terminal;
    QString error_text;
    std::vector<std::unique_ptr<QEvent>> events;
    Hosted_worker_phase_publication* next_queued = nullptr;
    std::shared_ptr<Hosted_worker_phase_publication> self_retain;
    bool queued = false;

    bool done() const { return step.load() == phase_step::done; }
};

enum class Hosted_worker_lifecycle_terminal_kind : std::uint32_t { start = 0, close = 1 };

// Collects the candidate results of one request: the first arbitration settles it, and it is published once.
struct Hosted_worker_lifecycle_terminal_state {
    Hosted_worker_lifecycle_terminal_kind kind = Hosted_worker_lifecycle_terminal_kind::start;
    unsigned long long request_id = 0;
    unsigned long long publication_sequence = 0;
    std::atomic<bool> settled{false};
    std::atomic<bool> published{false};
    std::optional<QVX_Hosted_worker_start_result> staged_start_result;
    std::optional<QVX_Hosted_worker_start_result> final_start_result;
    std::optional<QVX_Hosted_worker_close_result> final_close_result;
    QVX_Hosted_worker_start_result destruction_start_result;
    QVX_Hosted_worker_close_result destruction_close_result;
    std::shared_ptr<Hosted_worker_phase_publication> start_publication;
    std::shared_ptr<Hosted_worker_phase_publication> close_publication;
    // Start terminals: the custody lease of the start's host.
    std::shared_ptr<QVX_RemoteRuntime::detail::Hosted_worker_custody_lease> retained;
    // Close terminals only: only a close the user asked for (or adopted) emits close_finished.
    bool user_requested = false;
    // A close that retires a generation: that generation, and whether the worker starts again once it ended well.
    unsigned long long retired_generation = 0;
    bool auto_restart = false;
};

// Allocates everything publishing the terminal may need, before the caller changes any state; null when that
// fails.
std::shared_ptr<Hosted_worker_lifecycle_terminal_state>
reserve_lifecycle_terminal(Hosted_worker_lifecycle_terminal_kind kind, unsigned long long request_id,
                           unsigned long long publication_sequence);

using Hosted_worker_terminal_map =
    std::unordered_map<unsigned long long, std::shared_ptr<Hosted_worker_lifecycle_terminal_state>>;

// Provider requests live in a session at once, at most: admission refuses more.
inline constexpr std::size_t hosted_worker_provider_request_backlog_limit = 8;

struct Hosted_worker_provider_request_registry {
    std::mutex mutex;
    QVX_Hosted_worker_session* session = nullptr;
    bool event_posted = false;
    Hosted_worker_owner_delivery_source source = Hosted_worker_owner_delivery_source::none;
    unsigned long long argument = 0;
    std::shared_ptr<Hosted_worker_close_continuation> close_continuation;
    std::shared_ptr<Hosted_worker_crash_delivery> crash_delivery;
    // The delivery of a crash the start state had recorded when the session last moved: the thread it left
    // can no longer read the start state, yet may be the one to announce it. The owner's next turn drops it.
    std::shared_ptr<Hosted_worker_crash_delivery> start_crash_at_move;
    Hosted_worker_phase_publication* phase_queue_head = nullptr;
    Hosted_worker_phase_publication* phase_queue_tail = nullptr;
    Hosted_worker_terminal_map start_terminals;
    Hosted_worker_terminal_map close_terminals;
    bool delivery_open = true;
    bool cleanup_detach_in_progress = false;
    unsigned long long timeout_retirement_generation = 0;
    std::unique_ptr<QEvent> timeout_retirement_event;
    // Runs on the owner thread for the generation whose provider timeouts are retired.
    std::function<void(unsigned long long generation)> retire_timeouts;
    std::unordered_map<QByteArray, std::unique_ptr<Hosted_worker_provider_request_entry>> provider_requests;
};

// Each of these expects the registry's mutex to be held; none allocates.
// Nothing posted or waiting, no terminal unpublished: what a session needs to take another identity.
bool owner_delivery_idle_locked(const Hosted_worker_provider_request_registry& registry);
void post_reserved_owner_delivery_event_locked(Hosted_worker_provider_request_registry& registry,
                                               std::unique_ptr<QEvent>& event,
                                               Hosted_worker_owner_delivery_source source,
                                               unsigned long long argument);
// Posts the last reserved event of `events`, dropping its emptied slot.
void post_last_reserved_event_locked(Hosted_worker_provider_request_registry& registry,
                                     std::vector<std::unique_ptr<QEvent>>& events,
                                     Hosted_worker_owner_delivery_source source, unsigned long long argument);
// Makes sure one event is posted if anything waits, choosing the most urgent kind of work; a crash recorded on
// the start state counts when the owner thread names it, or when it was recorded before the session last moved.
void ensure_any_owner_delivery_event_locked(Hosted_worker_provider_request_registry& registry,
                                            const Hosted_worker_start_state* start_state = nullptr);
// The less urgent kinds share one turn, taken in their order whatever the event was posted for: the first of
// them that waits takes the posted event over, as a more urgent kind does, and gives the work the event was
// posted for one of its reserved events, so that a turn it ends early (a crash delivery ends its turn when it
// finishes) leaves that work announceable. Called by the handler before it reads the source.
void hand_turn_to_first_waiting_kind_locked(Hosted_worker_provider_request_registry& registry,
                                            const Hosted_worker_start_state* start_state);
// Nothing is posted, yet work waits that a turn of the owner thread takes whenever it comes: a close no
// runner holds, a crash, a ready provider result or a retirement. Left so when the kind that took its event
// over had none to give, or when it spent all of its own. The most urgent such work; source none if none.
Hosted_worker_owner_delivery_target
unannounced_owner_work_locked(const Hosted_worker_provider_request_registry& registry,
                              const Hosted_worker_start_state* start_state);
// Called on the thread the session leaves, before it goes: keeps the delivery of a crash the start state has
// recorded for `ensure_any_owner_delivery_event_locked` and `unannounced_owner_work_locked` to find.
void note_start_crash_at_move_locked(Hosted_worker_provider_request_registry& registry,
                                     const Hosted_worker_start_state* start_state);
void retain_phase_publication_locked(Hosted_worker_provider_request_registry& registry,
                                     const std::shared_ptr<Hosted_worker_phase_publication>& publication);
void post_phase_delivery_event_locked(Hosted_worker_provider_request_registry& registry,
                                      Hosted_worker_phase_publication& publication);
// Drops finished publications from the head of the queue and returns the first unfinished one, if any.
Hosted_worker_phase_publication* trim_phase_queue_locked(Hosted_worker_provider_request_registry& registry);
// The session is going: nothing is posted to it any more, and queued publications let go of themselves.
void retire_owner_deliveries_locked(Hosted_worker_provider_request_registry& registry);
void remove_phase_publication_locked(Hosted_worker_provider_request_registry& registry,
                                     Hosted_worker_phase_publication& publication);

// Takes the registry's mutex: announces whatever waits with no event posted for it, with its reserved events
// first and else with one event made here, outside the mutex. For the thread that runs (or just ran) the
// session's deliveries: work that spent all of its events, or whose event a kind without one to give took
// over, still gets its turn. Without memory for the event, the work waits for the event of other work.
void announce_waiting_owner_work(Hosted_worker_provider_request_registry& registry,
                                 const Hosted_worker_start_state* start_state);

}
