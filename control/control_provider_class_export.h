/*
 * Plain data that describes a provider class and its callables, with chained methods for filling
 * it in. It holds descriptions only and no handlers, so it can be copied and kept in lists without
 * tying up any code that would run.
 */
#pragma once

#include "control/control_result.h"

#include <QList>

namespace qvx {

// A class with all its callables, described in one piece and registered whole.
struct QVX_control_provider_class_export {
    // Its instances_enumerable field is overwritten from enumerable_instances when a group
    // registers the export.
    QVX_control_provider_class_descriptor descriptor;
    // Class and instance actions are mixed in this list and told apart by each entry's target.
    QList<QVX_control_action_descriptor> actions;
    QList<QVX_control_state_descriptor> state_providers;
    // This copy of the flag decides at registration. Use set_enumerable_instances, which keeps
    // both copies equal.
    bool enumerable_instances = false;

    // The methods return a reference to this object, not a new one. A chain started on a temporary
    // must therefore be copied into a variable within the same statement, not bound to a
    // reference.
    QVX_control_provider_class_export& id(const QString& text);
    QVX_control_provider_class_export& label(const QString& text);
    QVX_control_provider_class_export& description(const QString& text);
    QVX_control_provider_class_export& category(const QString& text);
    QVX_control_provider_class_export& tag(const QString& text);
    QVX_control_provider_class_export& usage(const QString& command, const QString& usage_description);
    QVX_control_provider_class_export& set_enumerable_instances(bool enumerable);

    QVX_control_provider_class_export& class_action(const QString& name, const QString& action_description,
                                                    const QVariantMap& argument_schema,
                                                    const QString& side_effect);
    QVX_control_provider_class_export& instance_action(const QString& name, const QString& action_description,
                                                       const QVariantMap& argument_schema,
                                                       const QString& side_effect);
    QVX_control_provider_class_export& class_state(const QString& name, const QString& state_description,
                                                   const QVariantMap& argument_schema,
                                                   const QString& side_effect);
    QVX_control_provider_class_export& instance_state(const QString& name, const QString& state_description,
                                                      const QVariantMap& argument_schema,
                                                      const QString& side_effect);
    // These overloads keep every field of the given descriptor except the target.
    QVX_control_provider_class_export& class_action(QVX_control_action_descriptor action);
    QVX_control_provider_class_export& instance_action(QVX_control_action_descriptor action);
    QVX_control_provider_class_export& class_state(QVX_control_state_descriptor state);
    QVX_control_provider_class_export& instance_state(QVX_control_state_descriptor state);
};

using QVX_control_forwarded_provider_export = QList<QVX_control_provider_class_export>;

}
