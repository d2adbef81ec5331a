// The event side of the provider bridge: emission into the router, and the subscriptions whose events the
// router hands to the worker host.

#include "remote/qvx_corvix_provider_bridge.h"

#include "remote/provider_bridge_admission.h"
#include "remote/provider_bridge_replies.h"
#include "remote/provider_event_delivery.h"

#include <exception>

namespace qvx {

using namespace provider_bridge_detail;

// Admission is checked against the emission grants first, so a refused caller's payload is never
// parsed. The arguments are then copied into one event, and the router's result goes back as reply
// text. A throw on the way is turned into a failed reply that names this call.
std::string QVX_Corvix_provider_bridge::emit_provider_event(
    const std::string& token, const std::string& provider_namespace, const std::string& class_id,
    const std::string& instance_id, std::uint32_t lease_generation, std::uint64_t emitter,
    const std::string& event_type, const std::string& payload_json, const std::string& correlation_id)
{
    try {
        const Admitted_call call = admit_call(*m_impl, token, provider_namespace, Grant::emission);
        if (call.refusal)
            return *call.refusal;
        bool is_object = false;
        QVX_control_provider_event event;
        // is_object starts false and alone decides: a payload not reported as an object is
        // answered with bad_arguments before the router sees an event.
        event.payload = qvx_json_object_from_string(payload_json, &is_object);
        if (!is_object)
            return failure_string(QVX_control_error_code::bad_arguments,
                                  QStringLiteral("provider event payload is not a JSON object"));
        event.namespace_ = QString::fromStdString(provider_namespace);
        event.provider_class = QString::fromStdString(class_id);
        event.instance_id = QString::fromStdString(instance_id);
        event.lease_generation = static_cast<int>(lease_generation);
        // The caller's emitter number becomes the event's sequence. On the way to a host,
        // deliver_provider_event_to_host likewise puts an event's sequence in the emitter
        // position.
        event.sequence = emitter;
        event.event_type = QString::fromStdString(event_type);
        event.correlation_id = QString::fromStdString(correlation_id);
        return result_string(call.router->publish_provider_event(event));
    } catch (const std::exception& error) {
        return rpc_exception_failure_string("emit_provider_event", error);
    } catch (...) {
        return rpc_unknown_exception_failure_string("emit_provider_event");
    }
}

std::string QVX_Corvix_provider_bridge::subscribe_provider_events(
    const std::string& token, const std::string& provider_namespace, const std::string& class_id,
    const std::string& instance_id, const std::string& event_type, const std::string& filter_json,
    std::uint32_t lease_generation)
{
    // The empty function means no hook, so nothing extra runs between the router's acceptance and
    // the recording of the id.
    return subscribe_provider_events_impl(token, provider_namespace, class_id, instance_id, event_type,
                                          filter_json, lease_generation, {});
}

// The router is asked first and the id is recorded afterwards. The bridge mutex is not held over
// the router call, so the state admitted at the start may be gone by its end; it is compared again
// before the id is kept, and the subscription is taken back if it changed.
std::string QVX_Corvix_provider_bridge::subscribe_provider_events_impl(
    const std::string& token, const std::string& provider_namespace, const std::string& class_id,
    const std::string& instance_id, const std::string& event_type, const std::string& filter_json,
    std::uint32_t lease_generation, const std::function<void()>& after_accept)
{
    const Admitted_call call = admit_call(*m_impl, token, provider_namespace, Grant::routes);
    if (call.refusal)
        return *call.refusal;
    const std::shared_ptr<QVX_control_router>& router = call.router;
    const Bridge_identity& identity = call.identity;
    // Without a receiver name no event could be delivered, so the call ends here, before the
    // router holds anything that would have to be undone.
    if (call.host_receiver_name.empty())
        return failure_string(QVX_control_error_code::provider_unavailable,
                              QStringLiteral("provider event host receiver is not configured"));
    bool is_object = false;
    QVX_control_provider_event_subscription subscription;
    subscription.filter = qvx_json_object_from_string(filter_json, &is_object);
    if (!is_object)
        return failure_string(QVX_control_error_code::bad_arguments,
                              QStringLiteral("provider event filter is not a JSON object"));
    subscription.namespace_ = QString::fromStdString(provider_namespace);
    subscription.provider_class = QString::fromStdString(class_id);
    subscription.instance_id = QString::fromStdString(instance_id);
    subscription.event_type = QString::fromStdString(event_type);
    // The subscriber comes from the identity that admission returned, not from an argument, so a
    // worker cannot subscribe under another caller's name.
    subscription.subscriber.caller_session_id = identity.caller_session_id;
    subscription.subscriber.caller_worker_generation = identity.caller_worker_generation;
    subscription.subscriber.caller_package_id = identity.caller_package_id;
    subscription.subscriber.caller_family_id = identity.caller_family_id;
    subscription.lease_generation = static_cast<int>(lease_generation);
    quint64 id = 0;
    // The router writes the new subscription's number to id. It is the key for every later
    // removal: by unsubscribe_provider_events, by clear, or by the rollback at the end of this
    // method.
    const QVX_control_result accepted = router->subscribe_provider_events(
        subscription, make_provider_delivery_callback({call.host_receiver_name, token, router}), &id);
    // Nothing has been recorded yet, so the router's refusal is passed on as it is.
    if (!accepted.ok)
        return result_string(accepted);
    if (after_accept)
        after_accept();
    // Locked only now, so the hook above may itself call clear or configure, which take this same
    // non-recursive mutex. Router and token must both still match: the same router configured
    // again with a new token belongs to a different start of the worker.
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    // A clear or reconfiguration meanwhile would never release this id: the subscription must not stay.
    if (m_impl->router == router && token_matches(m_impl->token, token)) {
        // Inserted under the lock that has just confirmed router and token, so a later clear finds
        // the id and unsubscribes it.
        m_impl->subscription_ids.insert(id);
        lock.unlock();
        QJsonObject reply = result_object(accepted);
        // Sent as decimal text because a reader that keeps JSON numbers as doubles would turn
        // 9007199254740993 into 9007199254740992 and later name the wrong subscription.
        reply.insert(QStringLiteral("subscription_id"), QString::number(id));
        return json_string(reply);
    }
    // Released before the rollback, so the router is not called with the bridge mutex held.
    lock.unlock();
    if (id != 0) {
        try {
            // This is the router that accepted the subscription, which may no longer be the
            // bridge's own. A throw is swallowed so that the caller still gets the reply below.
            router->unsubscribe_provider_events(id);
        } catch (...) {
        }
    }
    return failure_string(QVX_control_error_code::provider_unavailable,
                          QStringLiteral("provider bridge is not available"));
}

// Only ids recorded by this bridge reach the router, so a worker cannot end a foreign subscription
// by naming its number. The check runs under the lock, the router call without it, and the erase
// under a new lock.
std::string QVX_Corvix_provider_bridge::unsubscribe_provider_events(const std::string& token,
                                                                    std::uint64_t subscription_id)
{
    try {
        // The returned lock carries the verdict: if it is owned, the token was admitted, and
        // router and set can be read as one consistent state.
        auto lock = admit(*m_impl, token);
        if (!lock.owns_lock())
            return invalid_token_reply();
        const std::shared_ptr<QVX_control_router> router = m_impl->router;
        const bool held = m_impl->subscription_ids.count(subscription_id) > 0;
        lock.unlock();
        if (!router)
            return no_router_reply();
        if (!held)
            return failure_string(QVX_control_error_code::unknown_subscription,
                                  QStringLiteral("provider event subscription %1 is not registered")
                                      .arg(subscription_id));
        // If the router refuses, the id stays in the set, so the caller can try again and clear
        // still covers it.
        const QVX_control_result result = router->unsubscribe_provider_events(subscription_id);
        if (result.ok) {
            // A clear may have emptied the set during the router call; erasing an id that is no
            // longer there does nothing.
            const std::lock_guard<std::mutex> relock(m_impl->mutex);
            m_impl->subscription_ids.erase(subscription_id);
        }
        return result_string(result);
    } catch (const std::exception& error) {
        return rpc_exception_failure_string("unsubscribe_provider_events", error);
    } catch (...) {
        return rpc_unknown_exception_failure_string("unsubscribe_provider_events");
    }
}

} // namespace qvx
