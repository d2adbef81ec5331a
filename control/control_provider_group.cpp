/*
 * A movable handle that owns the classes registered under one provider namespace. Registrations
 * pass through to shared functions together with the router state and the group state, which mark
 * whose entries they are. Clearing or destroying the handle withdraws them all: entries are taken
 * out under the router's lock, then released, cancelled and waited for outside it. Shared maps and
 * the group's fields are touched here only while that lock is held.
 */
#include "control/control_provider_group.h"

#include "control/control_json.h"
#include "control/control_descriptor_rules.h"
#include "control/control_registration.h"
#include "control/control_subscription_holds.h"

#include <vector>

namespace qvx {

using namespace remote_control_internal;

QVX_control_provider_group::QVX_control_provider_group(
    std::shared_ptr<QVX_control_router_state> state, std::shared_ptr<QVX_control_provider_group_state> group)
    : m_state(std::move(state)), m_group(std::move(group))
{
}

// Moving leaves both pointers of the source null, so its destructor finds nothing to clear and the
// registrations stay with the new handle.
QVX_control_provider_group::QVX_control_provider_group(QVX_control_provider_group&& other) noexcept
    : m_state(std::move(other.m_state)), m_group(std::move(other.m_group))
{
}

QVX_control_provider_group& QVX_control_provider_group::operator=(QVX_control_provider_group&& other) noexcept
{
    // Without this test, assigning a handle to itself would withdraw its own classes.
    if (this == &other)
        return *this;
    // The present registrations must be withdrawn before the pointers are replaced, as this handle
    // could no longer reach them afterwards.
    clear();
    m_state = std::move(other.m_state);
    m_group = std::move(other.m_group);
    return *this;
}

QVX_control_provider_group::~QVX_control_provider_group()
{
    // Can block, because clear ends by waiting for routes.
    clear();
}

QVX_control_result
QVX_control_provider_group::register_provider_class(const QVX_control_provider_class_descriptor& descriptor)
{
    return remote_control_internal::register_provider_class(m_state, m_group, descriptor);
}

QVX_control_result
QVX_control_provider_group::register_provider_class(const QVX_control_provider_class_export& class_export)
{
    QVX_control_provider_class_descriptor descriptor = class_export.descriptor;
    // The export's own flag takes precedence over the one inside its descriptor.
    descriptor.instances_enumerable = class_export.enumerable_instances;
    return register_provider_class(descriptor);
}

QVX_control_result
QVX_control_provider_group::update_provider_class(const QVX_control_provider_class_descriptor& descriptor)
{
    return remote_control_internal::update_provider_class(m_state, m_group, descriptor);
}

QVX_control_provider_class_builder QVX_control_provider_group::provider_class(const QString& class_id)
{
    QVX_control_provider_class_descriptor descriptor;
    descriptor.id = class_id;
    // The result is not passed on: a builder is returned even if registration was refused. Its
    // snapshot then holds only the id, unless this group already has the class.
    register_provider_class(descriptor);
    return QVX_control_provider_class_builder(m_state, m_group, class_id);
}

QVX_control_result
QVX_control_provider_group::register_action(const QString& class_id,
                                            const QVX_control_action_descriptor& descriptor,
                                            QVX_control_handler handler, std::function<void()>* withdrawal)
{
    // The immediate handler fills the first slot and the deferred slot stays empty;
    // register_async_action does the reverse.
    return register_callable(m_state, m_group, class_id, routed_action(descriptor), std::move(handler), {},
                             withdrawal);
}

QVX_control_result QVX_control_provider_group::register_state_provider(
    const QString& class_id, const QVX_control_state_descriptor& descriptor, QVX_control_handler handler,
    std::function<void()>* withdrawal)
{
    return register_callable(m_state, m_group, class_id, routed_state(descriptor), std::move(handler), {},
                             withdrawal);
}

QVX_control_result QVX_control_provider_group::register_async_action(
    const QString& class_id, const QVX_control_action_descriptor& descriptor,
    QVX_control_deferred_handler handler, std::function<void()>* withdrawal)
{
    return register_callable(m_state, m_group, class_id, routed_action(descriptor), {}, std::move(handler),
                             withdrawal);
}

QVX_control_result
QVX_control_provider_group::register_instance_enumerator(const QString& class_id,
                                                         QVX_control_instance_enumerator enumerator)
{
    return remote_control_internal::register_instance_enumerator(m_state, m_group, class_id,
                                                                 std::move(enumerator));
}

QVX_control_registration_result QVX_control_provider_group::registration_result() const
{
    QVX_control_registration_result result;
    if (!m_state || !m_group)
        return result;
    std::lock_guard lock(m_state->lock);
    // Copied under the lock, so the caller gets a stable list even if more failures are recorded
    // later.
    result.failures = m_group->registration_results;
    return result;
}

// Withdraws everything the group registered. The pointers are kept, so registration_result still
// works afterwards, and a second call finds no classes of this group left to remove unless some
// were registered in between.
void QVX_control_provider_group::clear()
{
    if (!m_state || !m_group)
        return;
    // Taken before anything is withdrawn and used only by the wait at the end.
    const int own_routes = count_own_routes_into(m_state, m_group);
    // Declared outside the locked block so that the entries, and whatever their handlers captured,
    // are destroyed after the lock is released.
    std::vector<QVX_control_class_entry> removed;
    QList<std::weak_ptr<QVX_control_deferred_reply>> replies;
    QList<std::shared_ptr<QVX_control_provider_subscription_entry>> subscriptions;
    {
        std::lock_guard lock(m_state->lock);
        const auto owner = m_state->namespaces.constFind(m_group->namespace_);
        // The id is compared because the namespace may by now belong to another group, whose entry
        // must stay. After a first clear, active is false and this is skipped.
        if (m_group->active && owner != m_state->namespaces.constEnd() && (*owner)->id == m_group->id)
            m_state->namespaces.erase(owner);
        m_group->active = false;
        m_group->accepting = false;
        subscriptions = withdraw_group_subscriptions_locked(*m_state, *m_group);
        // erase returns the next position, so the iterator is advanced by hand only for classes of
        // other groups.
        for (auto it = m_state->classes.begin(); it != m_state->classes.end();) {
            if (!registered_by(*it, *m_group)) {
                ++it;
                continue;
            }
            // Takes the pending replies and leaves an empty list behind, so each is collected
            // once. This must come before the entry is moved away.
            for (QVX_control_callable_entry& callable : it->callables)
                replies.append(std::exchange(callable.pending_replies->replies, {}));
            removed.push_back(std::move(*it));
            it = m_state->classes.erase(it);
        }
    }
    // From here on the lock is free. Handlers go first, then replies are cancelled and
    // subscriptions drained, and the wait comes last.
    removed.clear();
    cancel_replies(replies);
    drain_subscriptions(m_state, subscriptions);
    wait_for_other_routes(m_state, m_group, own_routes);
}

// Gives a caller whose registration failed an ordinary handle that reports the failure through
// registration_result. Its router state is new and private, so nothing done through the handle
// reaches the real router.
QVX_control_provider_group
QVX_control_provider_group::rejected_registration(const QString& provider_namespace,
                                                  QVX_control_result failure)
{
    auto state = std::make_shared<QVX_control_router_state>();
    // The group below is built with 1 for both of its numbers, so the counters continue at 2.
    state->next_group_id = 2;
    state->next_lease_generation = 2;
    auto group = std::make_shared<QVX_control_provider_group_state>(1, 1, provider_namespace,
                                                                    QStringLiteral("forwarded"));
    group->registration_results.append(std::move(failure));
    return QVX_control_provider_group(std::move(state), std::move(group));
}

}
