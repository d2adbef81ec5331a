#include "hosted_worker/qvx_neutral_worker_host_services.h"

#include "control/control_provider_boundary.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

namespace qvx {

namespace {

// The services this thread is delivering a provider event through, innermost last.
std::vector<Qvx_neutral_worker_host_services*>& provider_delivery_objects_for_thread()
{
    thread_local std::vector<Qvx_neutral_worker_host_services*> s_provider_delivery_objects;
    return s_provider_delivery_objects;
}

}

bool Qvx_neutral_worker_host_services::called_from_provider_delivery() const
{
    const auto& objects = provider_delivery_objects_for_thread();
    return std::find(objects.begin(), objects.end(), this) != objects.end();
}

bool Qvx_neutral_worker_host_services::call_is_reentrant() const
{
    return called_from_provider_delivery() || holds_entrypoint_lock_on_this_thread();
}

Qvx_neutral_worker_host_services*
Qvx_neutral_worker_host_services::begin_provider_callback_delivery(const Callback_state& state)
{
    if (!state)
        return nullptr;
    std::lock_guard lock(state->mutex);
    if (!state->active || !state->services)
        return nullptr;
    auto& objects = provider_delivery_objects_for_thread();
    objects.push_back(state->services);
    try {
        state->delivering_threads.push_back(std::this_thread::get_id());
    } catch (...) {
        objects.pop_back();
        throw;
    }
    return state->services;
}

void Qvx_neutral_worker_host_services::end_provider_callback_delivery(const Callback_state& state)
{
    if (!state)
        return;
    provider_delivery_objects_for_thread().pop_back();
    {
        std::lock_guard lock(state->mutex);
        auto& threads = state->delivering_threads;
        const auto self = std::find(threads.begin(), threads.end(), std::this_thread::get_id());
        if (self != threads.end())
            threads.erase(self);
    }
    state->delivery_ended.notify_all();
}

Qvx_neutral_worker_host_services::Deactivation
Qvx_neutral_worker_host_services::deactivate_provider_callback_state(const Callback_state& state, bool drain)
{
    if (!state)
        return {};
    std::unique_lock lock(state->mutex);
    state->active = false;
    state->services = nullptr;
    auto& threads = state->delivering_threads;
    if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) != threads.end())
        return {true, false};
    if (drain) {
        state->delivery_ended.wait(lock, [&threads] { return threads.empty(); });
        return {};
    }
    return {false, !threads.empty()};
}

void Qvx_neutral_worker_host_services::request_provider_callback_unsubscribe_after_delivery(const Callback_state& state)
{
    if (!state)
        return;
    std::lock_guard lock(state->mutex);
    state->unsubscribe_after_delivery = true;
}

bool Qvx_neutral_worker_host_services::take_provider_callback_unsubscribe_after_delivery(const Callback_state& state)
{
    if (!state)
        return false;
    std::lock_guard lock(state->mutex);
    return std::exchange(state->unsubscribe_after_delivery, false);
}

std::vector<Qvx_neutral_worker_host_services::Callback_state>
Qvx_neutral_worker_host_services::provider_callback_states_locked() const
{
    std::vector<Callback_state> states;
    for (const auto& entry : subscription_states)
        states.push_back(entry.second);
    states.insert(states.end(), pending_subscription_states.begin(), pending_subscription_states.end());
    return states;
}

QVX_control_result
Qvx_neutral_worker_host_services::deliver_provider_event_from_callback(const Callback_state& state,
                                                                       const QVX_control_provider_delivered_event& event)
{
    Qvx_neutral_worker_host_services* services = begin_provider_callback_delivery(state);
    if (!services)
        return qvx_control_result_from_host_code(QVX_HOST_TORN_DOWN);
    struct Delivery_guard {
        const Callback_state& state;
        ~Delivery_guard() { end_provider_callback_delivery(state); }
    } guard{state};
    return qvx_control_result_from_host_code(services->deliver_provider_event(event));
}

int Qvx_neutral_worker_host_services::deliver_provider_event_from_transport(
    const QVX_control_provider_delivered_event& event, bool* unsubscribe_after_delivery)
{
    if (unsubscribe_after_delivery)
        *unsubscribe_after_delivery = false;
    Callback_state state;
    {
        std::lock_guard lock(state_mutex);
        if (const int gate = callback_gate_locked())
            return gate;
        const auto found = subscription_states.find(event.subscription_id);
        if (found == subscription_states.end())
            return QVX_HOST_NOT_AVAILABLE;
        state = found->second;
    }
    const int code = qvx_host_code_from_control_result(deliver_provider_event_from_callback(state, event));
    if (unsubscribe_after_delivery)
        *unsubscribe_after_delivery = take_provider_callback_unsubscribe_after_delivery(state);
    return code;
}

int Qvx_neutral_worker_host_services::deliver_provider_event(const QVX_control_provider_delivered_event& event)
{
    {
        std::lock_guard lock(state_mutex);
        if (const int gate = callback_gate_locked())
            return gate;
        if (!provider_event_receiver_instance || !provider_event_receiver)
            return QVX_HOST_NOT_AVAILABLE;
    }
    const QByteArray payload = qvx_compact_json_bytes(event.payload);
    const QByteArray event_type = event.event_type.toUtf8();
    const QByteArray correlation_id = event.correlation_id.toUtf8();
    qvx_provider_delivered_event_t record{};
    record.struct_size = sizeof record;
    {
        std::lock_guard lock(state_mutex);
        record.namespace_number = provider_numeric_id_locked(QStringLiteral("namespace:") + event.namespace_);
        record.class_number = provider_numeric_id_locked(QStringLiteral("class:") + event.provider_class);
        record.instance_number = provider_numeric_id_locked(
            QStringLiteral("instance:%1:%2").arg(event.provider_class, event.instance_id));
    }
    record.lease_generation = std::uint32_t(event.lease_generation);
    record.subscription_id = event.subscription_id;
    record.sequence = event.sequence;
    record.event_type = event_type.constData();
    record.payload = payload.constData();
    record.payload_size = std::uint32_t(payload.size());
    record.correlation_id = correlation_id.isEmpty() ? nullptr : correlation_id.constData();
    const int result = call_provider_event_receiver(record);
    if (result == QVX_HOST_BACKPRESSURE) {
        std::lock_guard lock(state_mutex);
        ++dropped_provider_events;
    }
    return result;
}

int Qvx_neutral_worker_host_services::call_provider_event_receiver(const qvx_provider_delivered_event_t& record)
{
    Entrypoint_scope scope(*this);
    void* instance = nullptr;
    Provider_event_receiver receiver = nullptr;
    {
        std::lock_guard lock(state_mutex);
        if (const int gate = callback_gate_locked())
            return gate;
        instance = provider_event_receiver_instance;
        receiver = provider_event_receiver;
    }
    if (!instance || !receiver)
        return QVX_HOST_NOT_AVAILABLE;
    // Copied while the exception lives: its text goes with it.
    std::string reason = "unknown exception";
    try {
        return receiver(instance, &record);
    } catch (const std::exception& error) {
        reason = error.what();
    } catch (...) {
    }
    char text[512];
    std::snprintf(text, sizeof text, "provider event callback qvx_on_provider_event threw: %s", reason.c_str());
    try {
        log(2, text);
    } catch (...) {
    }
    return QVX_HOST_FAILURE;
}

std::uint64_t Qvx_neutral_worker_host_services::dropped_provider_event_count() const
{
    std::lock_guard lock(state_mutex);
    return dropped_provider_events;
}

}
