/*
 * Subscribes a worker to provider events and removes such subscriptions, keeping leases and
 * callback states in step under state_mutex. The transport is asked to subscribe or unsubscribe
 * with the mutex released, so subscribing checks callback_gate_locked again each time it retakes
 * the mutex. A new callback state waits in the pending list until the transport has given an id,
 * then moves to the maps keyed by that id; a failure on the way takes back the lease and
 * deactivates the state. Unsubscribing deactivates the state first, then tells the transport, then
 * forgets the records.
 */
#include "hosted_worker/qvx_neutral_worker_host_services.h"

#include "control/control_provider_boundary.h"

namespace qvx {

// Every id must be present: the session, package and family ids are what a subscription names as
// its caller.
bool Qvx_neutral_worker_host_services::provider_identity_complete() const
{
    return config.provider_forwarding_enabled && !config.session_id.isEmpty() && !config.package_id.isEmpty() &&
           !config.family_id.isEmpty();
}

// Both uses in subscribe_provider_events come after the state has left the pending list and
// state_mutex has been released.
void Qvx_neutral_worker_host_services::deactivate_after_removal(const Callback_state& state, const char* operation)
{
    if (deactivate_provider_callback_state(state, !call_is_reentrant()).left_running)
        report_provider_delivery_drain_skipped(operation);
}

int Qvx_neutral_worker_host_services::subscribe_provider_events(const qvx_provider_subscription_t* subscription,
                                                                std::uint64_t* out_subscription_id,
                                                                std::uint64_t* out_lease_handle)
{
    // The size is tested before the fields behind it are read, since a smaller structure might not
    // hold them.
    if (!subscription || !out_subscription_id || !out_lease_handle ||
        subscription->struct_size < sizeof(qvx_provider_subscription_t) || !subscription->provider_namespace ||
        !subscription->provider_class_id)
        return QVX_HOST_INVALID_ARGUMENTS;
    *out_subscription_id = 0;
    *out_lease_handle = 0;
    QVX_control_provider_event_subscription request;
    // Parsed before any lease exists, so a bad filter leaves nothing to undo.
    if (!parse_payload_object(subscription->filter, subscription->filter_size, &request.filter))
        return QVX_HOST_INVALID_ARGUMENTS;
    request.namespace_ = QString::fromUtf8(subscription->provider_namespace);
    request.provider_class = QString::fromUtf8(subscription->provider_class_id);
    // The instance id and event type are optional: fromUtf8 turns a null pointer into an empty
    // string.
    request.instance_id = QString::fromUtf8(subscription->instance_id);
    request.event_type = QString::fromUtf8(subscription->event_type);
    // The pointer test above lets "" through; an empty namespace or class is refused here.
    if (request.namespace_.isEmpty() || request.provider_class.isEmpty())
        return QVX_HOST_INVALID_ARGUMENTS;

    std::shared_ptr<Qvx_neutral_provider_transport> transport;
    {
        // The copied shared_ptr keeps the transport alive once the mutex is released.
        std::lock_guard lock(state_mutex);
        if (const int code = open_provider_transport_locked(&transport))
            return code;
        if (!provider_event_receiver_instance || !provider_event_receiver)
            return QVX_HOST_NOT_AVAILABLE;
    }
    if (!transport)
        return QVX_HOST_NOT_AVAILABLE;
    const int generation = transport->provider_class_lease_generation(request.provider_class, request.namespace_);
    // Also makes the later conversion to an unsigned generation exact.
    if (generation <= 0)
        return QVX_HOST_NOT_AVAILABLE;

    // Shared between the lists here and the transport's callback, so it lives as long as either
    // still holds it.
    const auto state = std::make_shared<Provider_subscription_callback_state>();
    state->services = this;
    Provider_lease_record lease;
    {
        std::lock_guard lock(state_mutex);
        // The mutex was free while the transport was asked for the generation, so the gate is
        // tested again before anything is recorded.
        if (const int gate = callback_gate_locked())
            return gate;
        // A subscription always owns a lease of its own.
        lease = add_provider_lease_locked(request.namespace_, request.provider_class, request.instance_id,
                                          std::uint32_t(generation));
        // There is no subscription id yet to file the state under.
        pending_subscription_states.push_back(state);
    }
    request.subscriber.caller_session_id = config.session_id;
    request.subscriber.caller_worker_generation = config.worker_generation;
    request.subscriber.caller_package_id = config.package_id;
    request.subscriber.caller_family_id = config.family_id;
    // The request carries the lease's handle, which is why the lease is made before the transport
    // is called.
    request.subscriber.caller_lease_handle = lease.lease_handle;
    request.subscriber.caller_lease_generation = lease.lease_generation;
    request.lease_generation = generation;

    // Takes state_mutex itself, so it must be called with the mutex released.
    const auto drop_pending = [&] {
        std::lock_guard lock(state_mutex);
        leases.erase(lease.lease_handle);
        std::erase(pending_subscription_states, state);
    };
    quint64 subscription_id = 0;
    int code = QVX_HOST_FAILURE;
    // An exception becomes a failure code here, so it takes the same cleanup path as a refusal;
    // otherwise the lease and the pending entry would stay behind.
    try {
        code = qvx_host_code_from_control_result(transport->subscribe_provider_events(
            request,
            [state](const QVX_control_provider_delivered_event& event) {
                return deliver_provider_event_from_callback(state, event);
            },
            &subscription_id));
    } catch (...) {
        code = QVX_HOST_FAILURE;
    }
    // The outputs still hold the zeros stored at the top.
    if (code != QVX_HOST_OK) {
        drop_pending();
        deactivate_after_removal(state, "subscribe_provider_events");
        return code;
    }

    int gate = QVX_HOST_OK;
    {
        std::lock_guard lock(state_mutex);
        std::erase(pending_subscription_states, state);
        // Tested under the same lock that records the subscription, so no other holder of the
        // mutex can come between the test and the records.
        gate = callback_gate_locked();
        if (gate == QVX_HOST_OK) {
            // Lets unsubscribe_provider_events find the lease from the id alone.
            subscription_leases[subscription_id] = lease.lease_handle;
            subscription_states[subscription_id] = state;
        } else {
            // Nothing was filed under the new id, so only the lease has to go.
            leases.erase(lease.lease_handle);
        }
    }
    if (gate == QVX_HOST_OK) {
        *out_subscription_id = subscription_id;
        *out_lease_handle = lease.lease_handle;
        return QVX_HOST_OK;
    }
    // Teardown or invalidation ran while the transport subscribed: what it created is removed again.
    deactivate_after_removal(state, "subscribe_provider_events");
    // The answer is ignored: the caller gets the gate's code, and its outputs stay 0.
    transport->unsubscribe_provider_events(subscription_id);
    return gate;
}

// Erasing a key that is already gone does nothing, so it does not matter if the records were
// removed meanwhile.
void Qvx_neutral_worker_host_services::forget_subscription(std::uint64_t subscription_id, std::uint64_t lease_handle)
{
    std::lock_guard lock(state_mutex);
    leases.erase(lease_handle);
    subscription_leases.erase(subscription_id);
    subscription_states.erase(subscription_id);
}

int Qvx_neutral_worker_host_services::unsubscribe_provider_events(std::uint64_t subscription_id)
{
    std::uint64_t lease_handle = 0;
    Callback_state state;
    std::shared_ptr<Qvx_neutral_provider_transport> transport;
    {
        std::lock_guard lock(state_mutex);
        if (const int code = open_provider_transport_locked(&transport))
            return code;
        const auto found = subscription_leases.find(subscription_id);
        if (found == subscription_leases.end())
            return QVX_HOST_NOT_AVAILABLE;
        // Copied out because the iterator must not be used once the mutex is released.
        lease_handle = found->second;
        if (const auto registered = subscription_states.find(subscription_id); registered != subscription_states.end())
            state = registered->second;
    }
    if (!transport)
        return QVX_HOST_NOT_AVAILABLE;
    // Comes before the transport is told, and its self_delivery flag decides below which way of
    // removal is used.
    const Deactivation flags = deactivate_provider_callback_state(state, !call_is_reentrant());
    if (flags.left_running)
        report_provider_delivery_drain_skipped("unsubscribe_provider_events");
    // The services forget the subscription whatever the transport answers.
    int code = QVX_HOST_FAILURE;
    try {
        // Outside the subscription's own delivery the transport removes it directly; inside,
        // removal is left until after that delivery, by the publisher or by the transport.
        if (!flags.self_delivery) {
            code = qvx_host_code_from_control_result(transport->unsubscribe_provider_events(subscription_id));
        } else if (transport->completes_unsubscribe_after_delivery_in_publisher()) {
            // Removed from inside its own delivery: the publisher removes it once that delivery returns.
            request_provider_callback_unsubscribe_after_delivery(state);
            code = QVX_HOST_OK;
        } else {
            code = qvx_host_code_from_control_result(
                transport->unsubscribe_provider_events_after_delivery(subscription_id));
        }
    } catch (...) {
        code = QVX_HOST_FAILURE;
    }
    // Reached after a refusal or an exception too, so a second call with the same id finds no
    // lease and answers QVX_HOST_NOT_AVAILABLE while the transport is open.
    forget_subscription(subscription_id, lease_handle);
    return code;
}

}
