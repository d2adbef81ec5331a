#include "control/control_registration.h"

#include "control/control_descriptor_rules.h"
#include "control/control_json.h"

namespace qvx::remote_control_internal {
namespace {

using Code = QVX_control_error_code;

QVX_control_result group_not_active()
{
    return coded_failure(Code::provider_unavailable,
                         QStringLiteral("provider registration group is not active"));
}

QVX_control_result recorded(QVX_control_provider_group_state& group, QVX_control_result failure)
{
    group.registration_results.append(failure);
    return failure;
}

QVX_control_result class_limit_reached()
{
    return coded_failure(Code::payload_too_large,
                         QStringLiteral("router provider class limit has been reached"));
}

QVX_control_result not_registered_by_group(const QString& class_id)
{
    return coded_failure(Code::unknown_class,
                         QStringLiteral("provider class '%1' is not registered by this group").arg(class_id));
}

void enter_class(QVX_control_router_state& state,
                 const std::shared_ptr<QVX_control_provider_group_state>& group,
                 const QVX_control_provider_class_descriptor& descriptor)
{
    QVX_control_class_entry entry;
    entry.descriptor = descriptor;
    entry.namespace_ = group->namespace_;
    entry.kind = group->mode;
    entry.group = group;
    state.classes.insert(descriptor.id, std::move(entry));
}

int callable_count(const QVX_control_class_entry& entry, QVX_control_callable_kind kind)
{
    int count = 0;
    for (const QVX_control_callable_entry& callable : entry.callables) {
        if (callable.descriptor.kind == kind)
            ++count;
    }
    return count;
}

// Removes exactly the registration the token names and cancels its replies after unlocking.
std::function<void()> withdrawal_of(const std::shared_ptr<QVX_control_router_state>& state,
                                    const std::shared_ptr<QVX_control_provider_group_state>& group,
                                    const QString& class_id, const QString& key,
                                    const std::shared_ptr<QVX_control_registration_token>& token)
{
    std::weak_ptr<QVX_control_router_state> weak_state = state;
    std::weak_ptr<QVX_control_provider_group_state> weak_group = group;
    return [weak_state, weak_group, class_id, key, token] {
        const auto state = weak_state.lock();
        const auto group = weak_group.lock();
        if (!state || !group)
            return;
        QList<std::weak_ptr<QVX_control_deferred_reply>> replies;
        // Destroyed after unlocking: the provider's handler may hold things that call the router.
        QVX_control_callable_entry removed;
        {
            std::lock_guard lock(state->lock);
            const auto entry = state->classes.find(class_id);
            if (entry == state->classes.end() || !registered_by(*entry, *group))
                return;
            const auto callable = entry->callables.find(key);
            if (callable == entry->callables.end() || callable->pending_replies != token)
                return;
            removed = std::move(*callable);
            entry->callables.erase(callable);
            replies = std::exchange(token->replies, {});
        }
        cancel_replies(replies);
    };
}

}

QVX_control_result register_provider_class(const std::shared_ptr<QVX_control_router_state>& state,
                                           const std::shared_ptr<QVX_control_provider_group_state>& group,
                                           const QVX_control_provider_class_descriptor& descriptor)
{
    if (!state || !group)
        return group_not_active();
    std::lock_guard lock(state->lock);
    if (!group->available())
        return group_not_active();
    QVX_control_result check = validate_provider_class_descriptor(descriptor);
    if (!check.ok)
        return recorded(*group, check);
    if (state->classes.contains(descriptor.id))
        return recorded(*group,
                        coded_failure(Code::duplicate_class,
                                      QStringLiteral("duplicate provider class '%1'").arg(descriptor.id)));
    if (state->classes.size() >= max_router_classes)
        return recorded(*group, class_limit_reached());
    enter_class(*state, group, descriptor);
    return QVX_control_result::success(QVariant());
}

QVX_control_result update_provider_class(const std::shared_ptr<QVX_control_router_state>& state,
                                         const std::shared_ptr<QVX_control_provider_group_state>& group,
                                         const QVX_control_provider_class_descriptor& descriptor)
{
    if (!state || !group)
        return group_not_active();
    std::lock_guard lock(state->lock);
    if (!group->available())
        return group_not_active();
    QVX_control_result check = validate_provider_class_descriptor(descriptor);
    if (!check.ok)
        return recorded(*group, check);
    const auto existing = state->classes.find(descriptor.id);
    if (existing != state->classes.end()) {
        if (!registered_by(*existing, *group))
            return recorded(
                *group, coded_failure(Code::duplicate_class,
                                      QStringLiteral("provider class '%1' is owned by another provider group")
                                          .arg(descriptor.id)));
        existing->descriptor = descriptor;
        return QVX_control_result::success(QVariant());
    }
    if (state->classes.size() >= max_router_classes)
        return recorded(*group, class_limit_reached());
    enter_class(*state, group, descriptor);
    return QVX_control_result::success(QVariant());
}

QVX_control_result
register_callable(const std::shared_ptr<QVX_control_router_state>& state,
                  const std::shared_ptr<QVX_control_provider_group_state>& group, const QString& class_id,
                  const QVX_control_routed_callable_descriptor& descriptor, QVX_control_handler handler,
                  QVX_control_deferred_handler deferred_handler, std::function<void()>* withdrawal)
{
    if (withdrawal)
        *withdrawal = nullptr;
    if (!state || !group)
        return group_not_active();
    std::lock_guard lock(state->lock);
    if (!group->available())
        return group_not_active();
    QVX_control_result check = validate_callable_descriptor(descriptor);
    if (!check.ok)
        return recorded(*group, check);
    const QString kind = callable_kind_name(descriptor.kind);
    if (deferred_handler && descriptor.target != QVX_control_target_scope::class_scope)
        return recorded(*group, coded_failure(Code::target_scope_mismatch,
                                              QStringLiteral("deferred actions require a class target")));
    if (!deferred_handler && !handler)
        return recorded(*group,
                        coded_failure(Code::provider_error,
                                      QStringLiteral("%1 '%2' has no handler").arg(kind, descriptor.name)));
    const auto entry = state->classes.find(class_id);
    if (entry == state->classes.end() || !registered_by(*entry, *group))
        return recorded(*group, not_registered_by_group(class_id));
    const QString key = callable_key(descriptor.kind, descriptor.target, descriptor.name);
    if (entry->callables.contains(key))
        return recorded(*group, coded_failure(duplicate_callable_code(descriptor.kind),
                                              QStringLiteral("duplicate %1 %2 '%3' on provider class '%4'")
                                                  .arg(qvx_control_target_scope_name(descriptor.target), kind,
                                                       descriptor.name, class_id)));
    if (callable_count(*entry, descriptor.kind) >= max_callables_per_kind)
        return recorded(
            *group, coded_failure(
                        Code::payload_too_large,
                        QStringLiteral("provider class '%1' %2 limit has been reached").arg(class_id, kind)));
    auto token = std::make_shared<QVX_control_registration_token>();
    entry->callables.insert(key, {descriptor, std::move(handler), std::move(deferred_handler), token});
    if (withdrawal)
        *withdrawal = withdrawal_of(state, group, class_id, key, token);
    return QVX_control_result::success(QVariant());
}

QVX_control_result
register_instance_enumerator(const std::shared_ptr<QVX_control_router_state>& state,
                             const std::shared_ptr<QVX_control_provider_group_state>& group,
                             const QString& class_id, QVX_control_instance_enumerator enumerator)
{
    if (!state || !group)
        return group_not_active();
    std::lock_guard lock(state->lock);
    if (!group->available())
        return group_not_active();
    if (!enumerator)
        return recorded(
            *group,
            coded_failure(Code::provider_error,
                          QStringLiteral("provider class '%1' has no instance enumerator").arg(class_id)));
    const auto entry = state->classes.find(class_id);
    if (entry == state->classes.end() || !registered_by(*entry, *group))
        return recorded(*group, not_registered_by_group(class_id));
    if (entry->enumerator)
        return recorded(
            *group,
            coded_failure(
                Code::provider_error,
                QStringLiteral("provider class '%1' already has an instance enumerator").arg(class_id)));
    entry->descriptor.instances_enumerable = true;
    entry->enumerator = std::move(enumerator);
    entry->enumerator_token = std::make_shared<QVX_control_registration_token>();
    return QVX_control_result::success(QVariant());
}

}
