#include "hosted_worker/qvx_neutral_worker_host_services.h"

#include "logging/qvx_logger.h"

#include <cstdio>
#include <exception>

namespace qvx {

namespace {

Log_entry::Level logger_level(int level)
{
    switch (level) {
    case 0:
        return Log_entry::debug_info;
    case 2:
        return Log_entry::warning;
    case 3:
        return Log_entry::error;
    default:
        return Log_entry::info;
    }
}

}

Qvx_neutral_worker_host_services::Qvx_neutral_worker_host_services(Qvx_neutral_worker_host_services_config given)
    : config(std::move(given)),
      provider_transport(config.provider_transport),
      event_transport(config.event_transport),
      callbacks(callback_table(this))
{
    if (!config.provider_forwarding_enabled)
        return;
    if (config.session_id.isEmpty() || config.package_id.isEmpty() || config.family_id.isEmpty())
        log(3, "provider forwarding requires session, package, and family identity");
    if (!provider_transport)
        log(3, "provider forwarding requires a provider transport");
}

Qvx_neutral_worker_host_services::~Qvx_neutral_worker_host_services()
{
    begin_teardown();
}

Qvx_neutral_worker_host_services::Entrypoint_scope::Entrypoint_scope(Qvx_neutral_worker_host_services& services)
    : services(services)
{
    services.entrypoint_mutex.lock();
    services.entrypoint_owner.store(std::this_thread::get_id());
    ++services.entrypoint_depth;
}

Qvx_neutral_worker_host_services::Entrypoint_scope::~Entrypoint_scope()
{
    if (--services.entrypoint_depth == 0)
        services.entrypoint_owner.store(std::thread::id());
    services.entrypoint_mutex.unlock();
}

bool Qvx_neutral_worker_host_services::holds_entrypoint_lock_on_this_thread() const
{
    return entrypoint_owner.load() == std::this_thread::get_id();
}

void Qvx_neutral_worker_host_services::set_provider_event_receiver(void* instance,
                                                                   Provider_event_receiver on_provider_event)
{
    std::lock_guard lock(state_mutex);
    provider_event_receiver_instance = instance;
    provider_event_receiver = on_provider_event;
}

bool Qvx_neutral_worker_host_services::teardown_started() const
{
    std::lock_guard lock(state_mutex);
    return tearing_down;
}

int Qvx_neutral_worker_host_services::callback_gate_locked() const
{
    if (tearing_down)
        return QVX_HOST_TORN_DOWN;
    return active ? QVX_HOST_OK : QVX_HOST_STALE;
}

void Qvx_neutral_worker_host_services::begin_teardown()
{
    end_service(Ending::tear_down, "begin_teardown");
    // A plug-in entry point running on another thread returns before teardown does; on a thread that holds
    // the lock already this does not wait.
    Entrypoint_scope scope(*this);
}

void Qvx_neutral_worker_host_services::invalidate_generation()
{
    end_service(Ending::invalidate, "invalidate_generation");
}

void Qvx_neutral_worker_host_services::end_service(Ending ending, const char* operation)
{
    // Called from inside the plug-in or a delivery, nothing may wait for work on other threads that may wait
    // for this one.
    const bool drain = !call_is_reentrant();
    if (!drain)
        report_provider_delivery_drain_skipped(operation);
    std::shared_ptr<Qvx_neutral_provider_transport> transport;
    std::vector<std::uint64_t> subscription_ids;
    std::vector<Callback_state> states;
    {
        std::lock_guard lock(state_mutex);
        transport = provider_transport;
        for (const auto& entry : subscription_leases)
            subscription_ids.push_back(entry.first);
        states = provider_callback_states_locked();
        active = false;
        if (ending == Ending::tear_down)
            tearing_down = true;
        wakes.clear();
        subscription_leases.clear();
        subscription_states.clear();
        pending_subscription_states.clear();
        leases.clear();
    }
    cancel_event_binary_credit();
    for (const Callback_state& state : states)
        deactivate_provider_callback_state(state, drain);
    if (transport) {
        for (const std::uint64_t id : subscription_ids)
            transport->unsubscribe_provider_events(id);
    }
}

void Qvx_neutral_worker_host_services::report_provider_delivery_drain_skipped(const char* operation)
{
    try {
        char text[256];
        std::snprintf(text, sizeof text,
                      "%s was reached from a plugin entrypoint or a provider event callback; the provider event "
                      "deliveries in flight on other threads are left running instead of drained",
                      operation);
        log(3, text);
    } catch (...) {
    }
}

int Qvx_neutral_worker_host_services::log(int level, const char* message)
{
    QString text;
    {
        std::lock_guard lock(state_mutex);
        if (const int gate = callback_gate_locked())
            return gate;
        if (!message)
            return QVX_HOST_INVALID_ARGUMENTS;
        text = QStringLiteral("[worker package=%1 family=%2 session=%3 generation=%4] %5")
                   .arg(config.package_id, config.family_id, config.session_id,
                        QString::number(config.worker_generation), QString::fromUtf8(message));
    }
    QVX_logger::instance()->log(logger_level(level), text.toStdString(), 0);
    return QVX_HOST_OK;
}

}
