#include "hosted_worker/hosted_worker_start_exit_observation.h"

#include "hosted_worker/hosted_worker_session_private.h"

namespace qvx {
namespace {

constexpr std::chrono::milliseconds exit_notice_wait{1000};

}

bool start_state_records_crash_of(const Hosted_worker_start_state& state, const Hosted_worker_start_identity& identity)
{
    return state.exit_observation_armed.load(std::memory_order_acquire)
           && state.crash_instance_id.load(std::memory_order_acquire) == identity.host_instance_id
           && state.crash_request_id.load(std::memory_order_acquire) == identity.start_request_id
           && state.crash_generation.load(std::memory_order_acquire) == identity.start_generation;
}

process_exit_t process_exit_of(const corvix::Managed_child_exit& exit)
{
    if (exit.kind != 1 && exit.kind != 2)
        return {};
    return {static_cast<std::int32_t>(exit.kind), static_cast<std::int32_t>(exit.code)};
}

void record_start_state_crash(const std::shared_ptr<Hosted_worker_start_state>& state,
                              const std::shared_ptr<Hosted_worker_provider_request_registry>& registry,
                              const Hosted_worker_start_identity& identity, process_exit_t exit)
{
    if (!state || !registry)
        return;
    const std::lock_guard lock(registry->mutex);
    if (registry->session == nullptr || !state->exit_observation_armed.load(std::memory_order_acquire))
        return;
    {
        const std::lock_guard crash_lock(state->crash_mutex);
        state->crash_exit.store(exit, std::memory_order_release);
        state->crash_request_id.store(identity.start_request_id, std::memory_order_release);
        state->crash_generation.store(identity.start_generation, std::memory_order_release);
        state->crash_instance_id.store(identity.host_instance_id, std::memory_order_release);
        state->crash_recorded.store(true, std::memory_order_release);
    }
    state->crash_signal.notify_all();
    // The events were reserved with the start: nothing here allocates.
    if (state->crash_delivery)
        post_last_reserved_event_locked(*registry, state->crash_delivery->events,
                                        Hosted_worker_owner_delivery_source::crash, 0);
}

bool wait_for_start_state_crash(const std::shared_ptr<Hosted_worker_start_state>& state,
                                const Hosted_worker_start_identity& identity, std::chrono::milliseconds timeout)
{
    if (!state)
        return false;
    std::unique_lock lock(state->crash_mutex);
    return state->crash_signal.wait_for(lock, timeout, [&] { return start_state_records_crash_of(*state, identity); });
}

void record_inferred_start_crash_if_unobserved(const std::shared_ptr<Hosted_worker_start_state>& state,
                                               const std::shared_ptr<Hosted_worker_provider_request_registry>& registry,
                                               const Hosted_worker_start_identity& identity)
{
    if (!wait_for_start_state_crash(state, identity, exit_notice_wait))
        record_start_state_crash(state, registry, identity, process_exit_t{});
}

bool observe_start_state_host_exit(const std::shared_ptr<Hosted_worker_start_state>& state,
                                   const std::shared_ptr<Hosted_worker_provider_request_registry>& registry,
                                   const corvix::Managed_child_custody& custody,
                                   const Hosted_worker_start_identity& identity)
{
    // Weakly: a finished start is not kept alive by its host's exit notice.
    const std::weak_ptr<Hosted_worker_start_state> weak_state = state;
    corvix::Managed_child_exit_observation observation =
        custody.observe_latest_created_exit([weak_state, registry, identity](const corvix::Managed_child_exit& exit) {
            if (const std::shared_ptr<Hosted_worker_start_state> observed = weak_state.lock())
                record_start_state_crash(observed, registry, identity, process_exit_of(exit));
        });
    if (!observation.subscription)
        return false;
    corvix::Managed_child_exit_subscription previous;
    {
        const std::lock_guard lock(state->crash_mutex);
        if (state->exit_observation_armed.load(std::memory_order_acquire))
            previous = std::exchange(state->exit_subscription, std::move(observation.subscription));
        else
            previous = std::move(observation.subscription);
    }
    return true;
}

void unsubscribe_start_state_exit(const std::shared_ptr<Hosted_worker_start_state>& state)
{
    if (!state)
        return;
    corvix::Managed_child_exit_subscription taken;
    {
        const std::lock_guard lock(state->crash_mutex);
        taken = std::move(state->exit_subscription);
    }
}

void disarm_start_state_exit(const std::shared_ptr<Hosted_worker_start_state>& state)
{
    if (!state)
        return;
    corvix::Managed_child_exit_subscription taken;
    {
        // Under the mutex, so that a subscription made meanwhile is either taken here or dropped by its maker.
        const std::lock_guard lock(state->crash_mutex);
        state->exit_observation_armed.store(false, std::memory_order_release);
        taken = std::move(state->exit_subscription);
    }
    state->crash_signal.notify_all();
}

void QVX_Hosted_worker_session::deactivate_exit_observation()
{
    disarm_start_state_exit(d->start_state);
}

}
