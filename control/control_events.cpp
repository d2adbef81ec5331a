#include "control/control_router.h"

#include "control/control_json.h"
#include "control/control_subscription_holds.h"

#include <exception>
#include <optional>

namespace qvx {

using namespace remote_control_internal;

namespace {

using Code = QVX_control_error_code;

constexpr quint32 max_subscriptions = 1024;
constexpr qsizetype max_deliveries = 4096;

struct Provider_event_delivery {
    QVX_control_provider_delivered_event event;
    std::shared_ptr<QVX_control_provider_subscription_entry> entry;
};

// The checks subscribing and publishing share, under the router lock; the class entry on success.
std::optional<QVX_control_result> class_breach(const QVX_control_router_state& state, const QString& class_id,
                                               const QString& provider_namespace,
                                               const QVX_control_class_entry** entry)
{
    const auto found = state.classes.constFind(class_id);
    if (found == state.classes.constEnd())
        return coded_failure(Code::unknown_class,
                             QStringLiteral("provider class '%1' is not registered").arg(class_id));
    if (!found->group || !found->group->available())
        return coded_failure(Code::provider_unavailable,
                             QStringLiteral("provider class '%1' is not available").arg(class_id));
    if (found->namespace_ != provider_namespace)
        return coded_failure(Code::unknown_class,
                             QStringLiteral("provider class '%1' is not owned by namespace '%2'")
                                 .arg(class_id, provider_namespace));
    *entry = &*found;
    return std::nullopt;
}

QVX_control_result callback_result(const QVX_control_provider_event_callback& callback,
                                   const QVX_control_provider_delivered_event& event)
{
    try {
        return callback(event);
    } catch (const std::exception& exception) {
        return coded_failure(Code::handler_failed, QStringLiteral("provider event handler threw: ") +
                                                       QString::fromUtf8(exception.what()));
    } catch (...) {
        return coded_failure(Code::handler_failed, QStringLiteral("provider event handler threw"));
    }
}

// A delivery runs as a route of the subscription's owner group; false when that group is gone.
bool begin_delivery_route(const std::shared_ptr<QVX_control_router_state>& state,
                          const Provider_event_delivery& delivery,
                          std::optional<Active_provider_route>& route)
{
    std::lock_guard lock(state->lock);
    const auto& owner = delivery.entry->owner_group;
    if (!owner || !owner->available())
        return false;
    route.emplace(state, owner, Active_route_kind::provider_call);
    return true;
}

QList<Provider_event_delivery> collect_deliveries(const QVX_control_router_state& state,
                                                  const QVX_control_provider_event& event,
                                                  const QVX_control_class_entry& entry, bool* over_limit)
{
    *over_limit = false;
    QList<Provider_event_delivery> deliveries;
    const int generation =
        event.lease_generation != 0 ? event.lease_generation : int(entry.group->lease_generation);
    for (const auto& subscription : state.subscriptions) {
        if (!subscription->active || !subscription->callback || !subscription->class_group ||
            subscription->class_group->id != entry.group->id ||
            !provider_event_matches_subscription(event, subscription->filter))
            continue;
        if (deliveries.size() >= max_deliveries) {
            *over_limit = true;
            return {};
        }
        QVX_control_provider_delivered_event delivered{
            event.namespace_, event.provider_class, event.instance_id, generation,          subscription->id,
            event.sequence,   event.event_type,     event.payload,     event.correlation_id};
        deliveries.append({std::move(delivered), subscription});
    }
    return deliveries;
}

void remember_failure(std::optional<QVX_control_result>& first_failure, QVX_control_result result)
{
    if (result.ok || first_failure)
        return;
    if (result.error_code.isEmpty())
        result.error_code = qvx_control_error_code_name(Code::handler_failed);
    if (result.message.isEmpty())
        result.message = QStringLiteral("provider event handler failed");
    first_failure = std::move(result);
}

}

QVX_control_result
QVX_control_router::subscribe_provider_events(const QVX_control_provider_event_subscription& subscription,
                                              QVX_control_provider_event_callback callback,
                                              quint64* subscription_id) const
{
    if (subscription_id)
        *subscription_id = 0;
    QVX_control_result check = validate_event_subscription_request(subscription, callback, max_event_bytes);
    if (!check.ok)
        return check;
    std::lock_guard lock(m_state->lock);
    const QVX_control_class_entry* entry = nullptr;
    if (auto breach = class_breach(*m_state, subscription.provider_class, subscription.namespace_, &entry))
        return *breach;
    const quint32 generation = entry->group->lease_generation;
    if (subscription.lease_generation != 0 && quint32(subscription.lease_generation) != generation)
        return coded_failure(
            Code::stale_target,
            QStringLiteral("subscription target for provider class '%1' has stale lease generation %2")
                .arg(subscription.provider_class)
                .arg(subscription.lease_generation));
    if (m_state->subscription_count >= max_subscriptions)
        return coded_failure(Code::backpressure, QStringLiteral("provider event subscription limit reached"));
    bool inside_route = false;
    std::shared_ptr<QVX_control_provider_group_state> owner =
        innermost_provider_group(m_state, &inside_route);
    if (inside_route && !owner->available())
        return coded_failure(Code::provider_unavailable,
                             QStringLiteral("provider event subscription owner group is not active"));
    if (!inside_route)
        owner = entry->group;
    QVX_control_provider_event_subscription filter = subscription;
    if (filter.lease_generation == 0)
        filter.lease_generation = int(generation);
    const quint64 id = m_state->next_subscription_id++;
    auto subscription_entry =
        std::make_shared<QVX_control_provider_subscription_entry>(id, std::move(filter), std::move(callback));
    subscription_entry->owner_group = std::move(owner);
    subscription_entry->class_group = entry->group;
    m_state->subscriptions.insert(id, std::move(subscription_entry));
    ++m_state->subscription_count;
    if (subscription_id)
        *subscription_id = id;
    return QVX_control_result::success(QVariant(id));
}

QVX_control_result QVX_control_router::unsubscribe_provider_events(quint64 subscription_id) const
{
    std::shared_ptr<QVX_control_provider_subscription_entry> entry;
    {
        std::lock_guard lock(m_state->lock);
        const auto found = m_state->subscriptions.constFind(subscription_id);
        if (found == m_state->subscriptions.constEnd() || !(*found)->active)
            return coded_failure(
                Code::unknown_subscription,
                QStringLiteral("provider event subscription %1 is not registered").arg(subscription_id));
        entry = *found;
        entry->active = false;
        --m_state->subscription_count;
    }
    drain_subscription(m_state, entry);
    return QVX_control_result::success(QVariant());
}

QVX_control_result QVX_control_router::publish_provider_event(const QVX_control_provider_event& event) const
{
    return publish_provider_event_impl(event, {});
}

QVX_control_result QVX_control_router::publish_provider_event_impl(const QVX_control_provider_event& event,
                                                                   const std::function<void()>& hook) const
{
    QVX_control_result check = validate_provider_event_request(event, max_event_bytes);
    if (!check.ok)
        return check;
    std::optional<Active_provider_route> publication;
    QList<Provider_event_delivery> deliveries;
    {
        std::lock_guard lock(m_state->lock);
        const QVX_control_class_entry* entry = nullptr;
        if (auto breach = class_breach(*m_state, event.provider_class, event.namespace_, &entry))
            return *breach;
        if (event.lease_generation != 0 && quint32(event.lease_generation) != entry->group->lease_generation)
            return coded_failure(
                Code::stale_target,
                QStringLiteral("event target for provider class '%1' has stale lease generation %2")
                    .arg(event.provider_class)
                    .arg(event.lease_generation));
        bool over_limit = false;
        deliveries = collect_deliveries(*m_state, event, *entry, &over_limit);
        if (over_limit)
            return coded_failure(Code::backpressure, QStringLiteral("provider event delivery limit reached"));
        publication.emplace(m_state, entry->group, Active_route_kind::event_publication);
    }
    if (hook)
        hook();
    quint64 delivered = 0;
    std::optional<QVX_control_result> first_failure;
    for (const Provider_event_delivery& delivery : deliveries) {
        // Handed to another thread's hold, this delivery runs there after that thread's own callback.
        const auto handed_over = [state = m_state, delivery] {
            std::optional<Active_provider_route> route;
            if (begin_delivery_route(state, delivery, route))
                callback_result(delivery.entry->callback, delivery.event);
        };
        const Delivery_hold hold = take_delivery_hold(m_state, delivery.entry, handed_over);
        if (hold == Delivery_hold::withdrawn)
            continue;
        if (hold == Delivery_hold::handed_over) {
            ++delivered;
            continue;
        }
        std::optional<Active_provider_route> route;
        if (begin_delivery_route(m_state, delivery, route)) {
            ++delivered;
            remember_failure(first_failure, callback_result(delivery.entry->callback, delivery.event));
        }
        release_delivery_hold(m_state, delivery.entry);
    }
    if (first_failure)
        return *first_failure;
    return QVX_control_result::success(QVariant(delivered));
}

}
