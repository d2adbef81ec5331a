/*
 * Fills in the description of a provider class in plain memory, one chained call at a time. Single
 * details are written into the class descriptor, while actions and states are appended to separate
 * lists, with the scope recorded in each entry's target. Nothing here touches a router, takes a
 * lock or checks a value, so calls may come in any order, and text that is not acceptable is
 * noticed at registration at the earliest. Each method returns the object itself.
 */
#include "control/control_provider_class_export.h"

namespace qvx {
namespace {

// One template serves actions and states because both descriptor types have the same field names.
// The type must be given explicitly, since it appears only as the return type and cannot be
// deduced.
template <typename Descriptor>
Descriptor callable(const QString& name, const QString& description, const QVariantMap& argument_schema,
                    const QString& side_effect, QVX_control_target_scope scope)
{
    Descriptor descriptor;
    descriptor.name = name;
    descriptor.description = description;
    descriptor.argument_schema = argument_schema;
    descriptor.side_effect = side_effect;
    descriptor.target = scope;
    // Callables described by name are always given the direct policy. The overloads that take a
    // finished descriptor leave its policy as the caller set it.
    descriptor.thread_policy = QVX_control_thread_policy::direct;
    return descriptor;
}

constexpr auto class_scope = QVX_control_target_scope::class_scope;
constexpr auto instance_scope = QVX_control_target_scope::instance_scope;

}

// Plain assignment: the last call wins, and an empty id is stored like any other.
QVX_control_provider_class_export& QVX_control_provider_class_export::id(const QString& text)
{
    descriptor.id = text;
    return *this;
}

QVX_control_provider_class_export& QVX_control_provider_class_export::label(const QString& text)
{
    descriptor.label = text;
    return *this;
}

QVX_control_provider_class_export& QVX_control_provider_class_export::description(const QString& text)
{
    descriptor.description = text;
    return *this;
}

QVX_control_provider_class_export& QVX_control_provider_class_export::category(const QString& text)
{
    descriptor.category = text;
    return *this;
}

// Appends, so repeated calls build a list in call order, and the same tag given twice is kept
// twice.
QVX_control_provider_class_export& QVX_control_provider_class_export::tag(const QString& text)
{
    descriptor.tags.append(text);
    return *this;
}

QVX_control_provider_class_export& QVX_control_provider_class_export::usage(const QString& command,
                                                                            const QString& usage_description)
{
    descriptor.usage.append({command, usage_description});
    return *this;
}

QVX_control_provider_class_export&
QVX_control_provider_class_export::set_enumerable_instances(bool enumerable)
{
    // The flag is kept in two places and both are set here. Registration from an export copies
    // enumerable_instances over the descriptor's field, so a descriptor set to true by hand with
    // the member still false ends up as false.
    descriptor.instances_enumerable = enumerable;
    enumerable_instances = enumerable;
    return *this;
}

// Each call adds an entry. The same name used twice gives two entries, as no lookup is made here.
QVX_control_provider_class_export&
QVX_control_provider_class_export::class_action(const QString& name, const QString& action_description,
                                                const QVariantMap& argument_schema,
                                                const QString& side_effect)
{
    actions.append(callable<QVX_control_action_descriptor>(name, action_description, argument_schema,
                                                           side_effect, class_scope));
    return *this;
}

// Shares the actions list with class_action; only the target tells the two apart, so code that
// walks the list must look at it.
QVX_control_provider_class_export&
QVX_control_provider_class_export::instance_action(const QString& name, const QString& action_description,
                                                   const QVariantMap& argument_schema,
                                                   const QString& side_effect)
{
    actions.append(callable<QVX_control_action_descriptor>(name, action_description, argument_schema,
                                                           side_effect, instance_scope));
    return *this;
}

// States go into their own list, so an action and a state may have the same name here without
// affecting each other.
QVX_control_provider_class_export&
QVX_control_provider_class_export::class_state(const QString& name, const QString& state_description,
                                               const QVariantMap& argument_schema, const QString& side_effect)
{
    state_providers.append(callable<QVX_control_state_descriptor>(name, state_description, argument_schema,
                                                                  side_effect, class_scope));
    return *this;
}

QVX_control_provider_class_export&
QVX_control_provider_class_export::instance_state(const QString& name, const QString& state_description,
                                                  const QVariantMap& argument_schema,
                                                  const QString& side_effect)
{
    state_providers.append(callable<QVX_control_state_descriptor>(name, state_description, argument_schema,
                                                                  side_effect, instance_scope));
    return *this;
}

// For callers that need fields the named form does not take, such as another thread policy.
QVX_control_provider_class_export&
QVX_control_provider_class_export::class_action(QVX_control_action_descriptor action)
{
    // Replaces whatever target the descriptor came with, so it cannot contradict the method
    // called. It has to happen before the move, which hands the contents to the list.
    action.target = class_scope;
    actions.append(std::move(action));
    return *this;
}

QVX_control_provider_class_export&
QVX_control_provider_class_export::instance_action(QVX_control_action_descriptor action)
{
    action.target = instance_scope;
    actions.append(std::move(action));
    return *this;
}

QVX_control_provider_class_export&
QVX_control_provider_class_export::class_state(QVX_control_state_descriptor state)
{
    state.target = class_scope;
    state_providers.append(std::move(state));
    return *this;
}

QVX_control_provider_class_export&
QVX_control_provider_class_export::instance_state(QVX_control_state_descriptor state)
{
    // As for actions, the method sets the scope. Since the parameter is a copy, one descriptor can
    // be passed to class_state and then to instance_state without the first call changing it.
    state.target = instance_scope;
    state_providers.append(std::move(state));
    return *this;
}

}
