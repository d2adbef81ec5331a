#pragma once

// The exit of a start's host as the start sees it: the subscription that records the exit as a crash of that
// start on its shared state, and the waits of a launch that needs to know whether such a record came. Any
// thread; the registry's mutex is taken before the start state's crash mutex, never the other way round.

#include "hosted_worker/hosted_worker_session_records.h"

#include <chrono>
#include <memory>

namespace qvx {

struct Hosted_worker_provider_request_registry;

// The ids that tell one start's host from every other.
struct Hosted_worker_start_identity {
    unsigned long long host_instance_id = 0;
    unsigned long long start_request_id = 0;
    unsigned long long start_generation = 0;
};

process_exit_t process_exit_of(const corvix::Managed_child_exit& exit);

// A crash of exactly this start's host is recorded, and an exit still counts as one.
bool start_state_records_crash_of(const Hosted_worker_start_state& state, const Hosted_worker_start_identity& identity);

// Stores the crash while the start still observes its host and the session still receives, then posts one of
// the start's reserved delivery events unless an event is already on its way.
void record_start_state_crash(const std::shared_ptr<Hosted_worker_start_state>& state,
                              const std::shared_ptr<Hosted_worker_provider_request_registry>& registry,
                              const Hosted_worker_start_identity& identity, process_exit_t exit);
// True once a crash of exactly this start is recorded; false when none came within the timeout.
bool wait_for_start_state_crash(const std::shared_ptr<Hosted_worker_start_state>& state,
                                const Hosted_worker_start_identity& identity, std::chrono::milliseconds timeout);
// The host is known to be gone: gives its exit notice a second to arrive, then records it without exit facts.
void record_inferred_start_crash_if_unobserved(const std::shared_ptr<Hosted_worker_start_state>& state,
                                               const std::shared_ptr<Hosted_worker_provider_request_registry>& registry,
                                               const Hosted_worker_start_identity& identity);
// Subscribes to the exit of the custody's newest host process; false when the runtime refuses. A start state
// that no longer observes its host drops the new subscription at once.
bool observe_start_state_host_exit(const std::shared_ptr<Hosted_worker_start_state>& state,
                                   const std::shared_ptr<Hosted_worker_provider_request_registry>& registry,
                                   const corvix::Managed_child_custody& custody,
                                   const Hosted_worker_start_identity& identity);
// Ends the subscription, outside the crash mutex: unsubscribing waits for a callback in flight.
void unsubscribe_start_state_exit(const std::shared_ptr<Hosted_worker_start_state>& state);
// An exit of the host no longer counts as a crash of this start; waiters wake and the subscription ends.
void disarm_start_state_exit(const std::shared_ptr<Hosted_worker_start_state>& state);

}
