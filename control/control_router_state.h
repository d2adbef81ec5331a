#pragma once

#include "control/control_deferred_reply.h"
#include "control/control_event_rules.h"
#include "control/control_instance_pages.h"
#include "control/control_names.h"

#include <QHash>
#include <QList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace qvx {

using QVX_control_handler = std::function<QVX_control_result(const QVX_control_call&)>;
using QVX_control_deferred_handler =
    std::function<void(const QVX_control_call&, std::shared_ptr<QVX_control_deferred_reply>)>;

// The replies handed out for one registration; its identity also names that registration.
struct QVX_control_registration_token {
    QList<std::weak_ptr<QVX_control_deferred_reply>> replies;
};

struct QVX_control_routed_callable_descriptor {
    remote_control_internal::QVX_control_callable_kind kind =
        remote_control_internal::QVX_control_callable_kind::action;
    QString name;
    QString label;
    QString description;
    QVariantMap argument_schema;
    QString side_effect;
    QVX_control_target_scope target = QVX_control_target_scope::class_scope;
    QVX_control_thread_policy thread_policy = QVX_control_thread_policy::direct;
};

struct QVX_control_callable_entry {
    QVX_control_routed_callable_descriptor descriptor;
    QVX_control_handler handler;
    QVX_control_deferred_handler deferred_handler;
    std::shared_ptr<QVX_control_registration_token> pending_replies;
};

// Flags, in-flight count and results are guarded by the router lock; the rest never changes.
struct QVX_control_provider_group_state {
    QVX_control_provider_group_state(quint64 group_id, quint32 generation, QString group_namespace,
                                     QString group_mode)
        : id(group_id), lease_generation(generation), namespace_(std::move(group_namespace)),
          mode(std::move(group_mode))
    {
    }

    const quint64 id;
    const quint32 lease_generation;
    const QString namespace_;
    const QString mode;
    bool active = false;
    bool accepting = false;
    int in_flight_routes = 0;
    QList<QVX_control_result> registration_results;

    bool available() const { return active && accepting; }
};

struct QVX_control_class_entry {
    QVX_control_provider_class_descriptor descriptor;
    QString namespace_;
    QString kind;
    std::shared_ptr<QVX_control_provider_group_state> group;
    QHash<QString, QVX_control_callable_entry> callables;
    QVX_control_instance_enumerator enumerator;
    std::shared_ptr<QVX_control_registration_token> enumerator_token;
};

struct QVX_control_provider_subscription_entry {
    QVX_control_provider_subscription_entry(quint64 subscription_id,
                                            QVX_control_provider_event_subscription request,
                                            QVX_control_provider_event_callback function)
        : id(subscription_id), filter(std::move(request)), callback(std::move(function))
    {
    }

    const quint64 id;
    const QVX_control_provider_event_subscription filter;
    bool active = true;
    QVX_control_provider_event_callback callback;
    std::shared_ptr<QVX_control_provider_group_state> owner_group;
    std::shared_ptr<QVX_control_provider_group_state> class_group;

    std::mutex delivery_lock;
    std::condition_variable delivery_condition;
    std::thread::id holding_thread;
    quint32 holds = 0;
    bool accepting = true;
    // Deliveries handed over by publications on other threads, run by the holder after its own callback.
    QList<std::function<void()>> handed_over;
};

struct QVX_control_router_state {
    std::mutex lock;
    std::condition_variable route_condition;
    quint64 next_group_id = 1;
    quint64 next_subscription_id = 1;
    quint32 next_lease_generation = 1;
    quint32 subscription_count = 0;
    QHash<QString, std::shared_ptr<QVX_control_provider_group_state>> namespaces;
    QHash<QString, QVX_control_class_entry> classes;
    QHash<quint64, std::shared_ptr<QVX_control_provider_subscription_entry>> subscriptions;
};

struct QVX_control_forwarded_provider_callbacks {
    QVX_control_handler action_callback;
    QVX_control_handler state_callback;
    QVX_control_instance_enumerator enumerator_callback;
};

}

namespace qvx::remote_control_internal {

inline constexpr int max_router_classes = 256;
inline constexpr int max_callables_per_kind = 256;
inline constexpr long long max_call_payload_bytes = 65536;
inline constexpr long long max_event_bytes = 65536;

enum class Active_route_kind : int { provider_call = 0, event_publication = 1 };

// Marks a provider function of a group running for the router, so that the group's clear() waits for it
// on other threads and never for it further down its own stack. Begun under the router lock.
class Active_provider_route {
public:
    Active_provider_route(std::shared_ptr<QVX_control_router_state> state,
                          std::shared_ptr<QVX_control_provider_group_state> group, Active_route_kind kind);
    ~Active_provider_route();
    Active_provider_route(const Active_provider_route&) = delete;
    Active_provider_route& operator=(const Active_provider_route&) = delete;

private:
    std::shared_ptr<QVX_control_router_state> m_state;
    std::shared_ptr<QVX_control_provider_group_state> m_group;
};

int count_own_routes_into(const std::shared_ptr<QVX_control_router_state>& state,
                          const std::shared_ptr<QVX_control_provider_group_state>& group);
void wait_for_other_routes(const std::shared_ptr<QVX_control_router_state>& state,
                           const std::shared_ptr<QVX_control_provider_group_state>& group, int own_routes);
// The group of the innermost provider call on this thread in the given router, if any.
std::shared_ptr<QVX_control_provider_group_state>
innermost_provider_group(const std::shared_ptr<QVX_control_router_state>& state, bool* found);

bool registered_by(const QVX_control_class_entry& entry, const QVX_control_provider_group_state& group);
// Cancels replies outside every lock; a completion that throws is logged and the rest are still cancelled.
void cancel_replies(const QList<std::weak_ptr<QVX_control_deferred_reply>>& replies);

}
