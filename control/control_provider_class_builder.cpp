/*
 * Registers the details of one provider class through chained calls, each acting on the shared
 * router state at once instead of collecting work for a final step. Class details take one path:
 * copy the current descriptor, change a field, pass the whole descriptor to update. Callables take
 * the other: build a routed descriptor and hand it to add with its handler. Both paths return the
 * builder and not a result, so a refused call looks the same to the chain as an accepted one. The
 * class should already be registered by the same group, as provider_class does before it creates a
 * builder.
 */
#include "control/control_provider_group.h"

#include "control/control_descriptor_rules.h"
#include "control/control_registration.h"

namespace qvx {

using namespace remote_control_internal;

namespace {

constexpr auto class_scope = QVX_control_target_scope::class_scope;
constexpr auto instance_scope = QVX_control_target_scope::instance_scope;

// Builds the descriptor for the overloads that take plain names. The two trailing defaults serve
// the short forms, which give neither a schema nor a side effect; fields not set here keep the
// defaults of the descriptor type.
QVX_control_routed_callable_descriptor
callable(QVX_control_callable_kind kind, QVX_control_target_scope scope, const QString& name,
         const QString& description, const QVariantMap& argument_schema = {}, const QString& side_effect = {})
{
    QVX_control_routed_callable_descriptor descriptor;
    descriptor.kind = kind;
    descriptor.name = name;
    descriptor.description = description;
    descriptor.argument_schema = argument_schema;
    descriptor.side_effect = side_effect;
    descriptor.target = scope;
    return descriptor;
}

// These constants select the kind in the overloads below. In the constructor, the parameter called
// state hides the constant of that name.
constexpr auto action = QVX_control_callable_kind::action;
constexpr auto state = QVX_control_callable_kind::state;

}

// The builder shares ownership of both state objects, so they stay alive as long as it does, even
// if the group handle that created it is gone.
QVX_control_provider_class_builder::QVX_control_provider_class_builder(
    std::shared_ptr<QVX_control_router_state> state, std::shared_ptr<QVX_control_provider_group_state> group,
    QString class_id)
    : m_state(std::move(state)), m_group(std::move(group)), m_class_id(std::move(class_id))
{
}

// Gate for every access to the shared state. With a null state, a null group or an empty class id,
// the chained calls do nothing and still return the builder. It does not look at whether the group
// is still active.
bool QVX_control_provider_class_builder::has_group() const
{
    return m_state && m_group && !m_class_id.isEmpty();
}

// Gives the setters a private copy to edit. If the class is not found, or belongs to another
// group, the result is a descriptor holding only the id, so the setter's change is then the only
// other detail in it.
QVX_control_provider_class_descriptor QVX_control_provider_class_builder::descriptor_snapshot() const
{
    if (has_group()) {
        // Held for the lookup and for the copy: the return value is built before the lock is
        // released, so the iterator is never used outside it.
        std::lock_guard lock(m_state->lock);
        const auto entry = m_state->classes.constFind(m_class_id);
        // Class ids share one map across groups. The ownership test keeps a class of another group
        // from being copied into this builder's update.
        if (entry != m_state->classes.constEnd() && registered_by(*entry, *m_group))
            return entry->descriptor;
    }
    QVX_control_provider_class_descriptor descriptor;
    descriptor.id = m_class_id;
    return descriptor;
}

QVX_control_provider_class_builder&
QVX_control_provider_class_builder::update(const QVX_control_provider_class_descriptor& descriptor)
{
    // Runs after descriptor_snapshot has released its lock. The whole descriptor is passed, not
    // just the changed field, so it must start from a snapshot or the other details would be
    // missing from it.
    if (has_group())
        update_provider_class(m_state, m_group, descriptor);
    return *this;
}

QVX_control_provider_class_builder&
QVX_control_provider_class_builder::add(QVX_control_routed_callable_descriptor descriptor,
                                        QVX_control_handler handler, QVX_control_deferred_handler deferred)
{
    // Callers fill one of handler and deferred and leave the other empty. The null last argument
    // asks for no withdrawal function, so a callable added through the builder cannot be withdrawn
    // singly by way of the chain.
    if (has_group())
        register_callable(m_state, m_group, m_class_id, descriptor, std::move(handler), std::move(deferred),
                          nullptr);
    return *this;
}

// Pattern for the setters below. After label("A") has been accepted, category("B") takes a new
// snapshot that already has label A, so its update carries both A and B. Calling a setter again
// replaces the earlier text.
QVX_control_provider_class_builder& QVX_control_provider_class_builder::label(const QString& text)
{
    QVX_control_provider_class_descriptor descriptor = descriptor_snapshot();
    descriptor.label = text;
    return update(descriptor);
}

QVX_control_provider_class_builder& QVX_control_provider_class_builder::description(const QString& text)
{
    QVX_control_provider_class_descriptor descriptor = descriptor_snapshot();
    descriptor.description = text;
    return update(descriptor);
}

QVX_control_provider_class_builder& QVX_control_provider_class_builder::category(const QString& text)
{
    QVX_control_provider_class_descriptor descriptor = descriptor_snapshot();
    descriptor.category = text;
    return update(descriptor);
}

// Adds to the tags already stored instead of replacing them. Repeats are not filtered here:
// tag("x") twice, with both updates accepted, sends a list with two entries.
QVX_control_provider_class_builder& QVX_control_provider_class_builder::tag(const QString& text)
{
    QVX_control_provider_class_descriptor descriptor = descriptor_snapshot();
    descriptor.tags.append(text);
    return update(descriptor);
}

QVX_control_provider_class_builder&
QVX_control_provider_class_builder::usage(const QString& command, const QString& usage_description)
{
    QVX_control_provider_class_descriptor descriptor = descriptor_snapshot();
    // Usage entries keep the order of the calls, since each goes to the end of the list read back
    // from the state.
    descriptor.usage.append({command, usage_description});
    return update(descriptor);
}

QVX_control_provider_class_builder&
QVX_control_provider_class_builder::enumerate_instances(QVX_control_instance_enumerator enumerator)
{
    // Goes straight to its own registration function, as an enumerator is neither part of the
    // descriptor nor a callable.
    if (has_group())
        register_instance_enumerator(m_state, m_group, m_class_id, std::move(enumerator));
    return *this;
}

// Short form: the schema stays an empty map and the side effect an empty string. The same applies
// to the three overloads that follow.
QVX_control_provider_class_builder&
QVX_control_provider_class_builder::class_action(const QString& name, const QString& action_description,
                                                 QVX_control_handler handler)
{
    return add(callable(action, class_scope, name, action_description), std::move(handler), {});
}

QVX_control_provider_class_builder&
QVX_control_provider_class_builder::instance_action(const QString& name, const QString& action_description,
                                                    QVX_control_handler handler)
{
    return add(callable(action, instance_scope, name, action_description), std::move(handler), {});
}

QVX_control_provider_class_builder&
QVX_control_provider_class_builder::class_state(const QString& name, const QString& state_description,
                                                QVX_control_handler handler)
{
    return add(callable(state, class_scope, name, state_description), std::move(handler), {});
}

QVX_control_provider_class_builder&
QVX_control_provider_class_builder::instance_state(const QString& name, const QString& state_description,
                                                   QVX_control_handler handler)
{
    return add(callable(state, instance_scope, name, state_description), std::move(handler), {});
}

// Long form, which differs from the short one only in passing on the schema and the side effect.
QVX_control_provider_class_builder&
QVX_control_provider_class_builder::class_action(const QString& name, const QString& action_description,
                                                 const QVariantMap& argument_schema,
                                                 const QString& side_effect, QVX_control_handler handler)
{
    return add(callable(action, class_scope, name, action_description, argument_schema, side_effect),
               std::move(handler), {});
}

QVX_control_provider_class_builder&
QVX_control_provider_class_builder::instance_action(const QString& name, const QString& action_description,
                                                    const QVariantMap& argument_schema,
                                                    const QString& side_effect, QVX_control_handler handler)
{
    return add(callable(action, instance_scope, name, action_description, argument_schema, side_effect),
               std::move(handler), {});
}

QVX_control_provider_class_builder&
QVX_control_provider_class_builder::class_state(const QString& name, const QString& state_description,
                                                const QVariantMap& argument_schema,
                                                const QString& side_effect, QVX_control_handler handler)
{
    return add(callable(state, class_scope, name, state_description, argument_schema, side_effect),
               std::move(handler), {});
}

QVX_control_provider_class_builder&
QVX_control_provider_class_builder::instance_state(const QString& name, const QString& state_description,
                                                   const QVariantMap& argument_schema,
                                                   const QString& side_effect, QVX_control_handler handler)
{
    return add(callable(state, instance_scope, name, state_description, argument_schema, side_effect),
               std::move(handler), {});
}

QVX_control_provider_class_builder&
QVX_control_provider_class_builder::class_action(QVX_control_action_descriptor descriptor,
                                                 QVX_control_handler handler)
{
    // The method called decides the scope, so a target already set by the caller is overwritten.
    // The descriptor is taken by value, which leaves the caller's copy unchanged.
    descriptor.target = class_scope;
    return add(routed_action(descriptor), std::move(handler), {});
}

QVX_control_provider_class_builder&
QVX_control_provider_class_builder::instance_action(QVX_control_action_descriptor descriptor,
                                                    QVX_control_handler handler)
{
    descriptor.target = instance_scope;
    return add(routed_action(descriptor), std::move(handler), {});
}

QVX_control_provider_class_builder&
QVX_control_provider_class_builder::class_state(QVX_control_state_descriptor descriptor,
                                                QVX_control_handler handler)
{
    // Set before routed_state reads the descriptor; changing the target afterwards would not reach
    // the routed copy.
    descriptor.target = class_scope;
    return add(routed_state(descriptor), std::move(handler), {});
}

QVX_control_provider_class_builder&
QVX_control_provider_class_builder::instance_state(QVX_control_state_descriptor descriptor,
                                                   QVX_control_handler handler)
{
    descriptor.target = instance_scope;
    return add(routed_state(descriptor), std::move(handler), {});
}

// Differs from the immediate overload only in the type of the handler, which here goes into the
// deferred slot of add while the immediate slot stays empty.
QVX_control_provider_class_builder&
QVX_control_provider_class_builder::class_action(QVX_control_action_descriptor descriptor,
                                                 QVX_control_deferred_handler handler)
{
    descriptor.target = class_scope;
    return add(routed_action(descriptor), {}, std::move(handler));
}

}
