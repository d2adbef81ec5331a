/*
 * Forwards provider calls to a local transport and notes some of them on the way. Notes, counters
 * and switches share one mutex, which is held only while they are read or changed and is released
 * before the forwarded call. A test can thus read them from another thread, or from inside a
 * callback, while a call is still running.
 */
#include "tests/hosted_worker/support/recording_provider_transport.h"

#include "control/control_router_provider_transport.h"

#include <stdexcept>

namespace hosted_worker_test {

using namespace qvx;

Recording_provider_transport::Recording_provider_transport(std::shared_ptr<QVX_control_router> router,
                                                           bool publisher_completes)
    : local(qvx_make_local_provider_transport(std::move(router))), publisher_completes(publisher_completes)
{
}

int Recording_provider_transport::provider_class_lease_generation(const QString& class_id,
                                                                   const QString& provider_namespace)
{
    return local->provider_class_lease_generation(class_id, provider_namespace);
}

QVX_control_result Recording_provider_transport::emit_provider_event(const QVX_control_provider_event& event)
{
    return local->emit_provider_event(event);
}

// Only action calls obey the throw switch. A call that throws is neither recorded nor forwarded,
// so last_call keeps the one before it.
QVX_control_result Recording_provider_transport::call_provider_action(const QVX_control_call& given)
{
    {
        std::lock_guard lock(mutex);
        if (throwing)
            throw std::runtime_error("transport failed");
        call = given;
    }
    return local->call_provider_action(given);
}

QVX_control_result Recording_provider_transport::read_provider_state(const QVX_control_call& given)
{
    {
        std::lock_guard lock(mutex);
        // Shares one slot with the action calls, so last_call shows whichever came later.
        call = given;
    }
    return local->read_provider_state(given);
}

QVX_control_result Recording_provider_transport::enumerate_provider_instances(
    const QString& provider_namespace, const QVX_control_instance_page_request& request)
{
    {
        std::lock_guard lock(mutex);
        page = request;
    }
    return local->enumerate_provider_instances(provider_namespace, request);
}

QVX_control_result Recording_provider_transport::subscribe_provider_events(
    const QVX_control_provider_event_subscription& subscription, QVX_control_provider_event_callback callback,
    quint64* subscription_id)
{
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex);
        // Copied out so that it runs without the mutex: a hook that blocks until another thread
        // acts would otherwise hold up the counters and switches too. An empty hook is skipped.
        hook = subscribe_hook;
    }
    if (hook)
        hook();
    return local->subscribe_provider_events(subscription, std::move(callback), subscription_id);
}

QVX_control_result Recording_provider_transport::unsubscribe_provider_events(quint64 subscription_id)
{
    {
        std::lock_guard lock(mutex);
        // Counted before the call is forwarded, so a removal that fails counts too. Removals after
        // a delivery have their own counter.
        ++unsubscribes;
    }
    return local->unsubscribe_provider_events(subscription_id);
}

QVX_control_result Recording_provider_transport::unsubscribe_provider_events_after_delivery(quint64 subscription_id)
{
    {
        std::lock_guard lock(mutex);
        ++unsubscribes_after_delivery;
    }
    return local->unsubscribe_provider_events_after_delivery(subscription_id);
}

QVX_control_call Recording_provider_transport::last_call() const
{
    std::lock_guard lock(mutex);
    return call;
}

QVX_control_instance_page_request Recording_provider_transport::last_page() const
{
    std::lock_guard lock(mutex);
    return page;
}

void Recording_provider_transport::throw_on_calls(bool enabled)
{
    std::lock_guard lock(mutex);
    // Stays in force until called with false.
    throwing = enabled;
}

void Recording_provider_transport::before_subscribe(std::function<void()> hook)
{
    std::lock_guard lock(mutex);
    // Replaces the earlier hook; a subscribe that has already copied the old one still runs it.
    subscribe_hook = std::move(hook);
}

int Recording_provider_transport::unsubscribe_count() const
{
    std::lock_guard lock(mutex);
    return unsubscribes;
}

int Recording_provider_transport::unsubscribe_after_delivery_count() const
{
    std::lock_guard lock(mutex);
    return unsubscribes_after_delivery;
}

}
