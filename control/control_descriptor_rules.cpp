#include "control/control_descriptor_rules.h"

#include "control/control_json.h"

#include <QSet>

#include <optional>

namespace qvx::remote_control_internal {
namespace {

using Code = QVX_control_error_code;
using Kind = QVX_control_callable_kind;

constexpr long long max_descriptor_bytes = 65536;
constexpr long long max_argument_schema_bytes = 16384;
constexpr int max_tags = 64;
constexpr int max_usage_examples = 64;

QVariantMap class_descriptor_payload(const QVX_control_provider_class_descriptor& descriptor)
{
    QVariantList usage;
    for (const QVX_control_usage_example& example : descriptor.usage)
        usage.append(QVariantMap{{"command", example.command}, {"description", example.description}});
    return {{"id", descriptor.id},
            {"label", descriptor.label},
            {"description", descriptor.description},
            {"category", descriptor.category},
            {"tags", descriptor.tags},
            {"usage", usage},
            {"instances_enumerable", descriptor.instances_enumerable}};
}

template <typename Descriptor>
QVX_control_routed_callable_descriptor routed(const Descriptor& source, Kind kind)
{
    QVX_control_routed_callable_descriptor descriptor;
    descriptor.kind = kind;
    descriptor.name = source.name;
    descriptor.label = source.label;
    descriptor.description = source.description;
    descriptor.argument_schema = source.argument_schema;
    descriptor.side_effect = source.side_effect;
    descriptor.target = source.target;
    descriptor.thread_policy = source.thread_policy;
    return descriptor;
}

bool needs_enumerator(const QVX_control_provider_class_export& class_export,
                      const QList<QVX_control_routed_callable_descriptor>& callables)
{
    if (class_export.descriptor.instances_enumerable || class_export.enumerable_instances)
        return true;
    for (const QVX_control_routed_callable_descriptor& callable : callables) {
        if (callable.target == QVX_control_target_scope::instance_scope)
            return true;
    }
    return false;
}

// Appends the breaches of one exported class; returns the entry when it has none.
std::optional<Prepared_forwarded_class>
prepare_class(const QVX_control_router_state& state,
              const std::shared_ptr<QVX_control_provider_group_state>& group,
              const QVX_control_provider_class_export& class_export,
              const QVX_control_forwarded_provider_callbacks& callbacks, int max_per_kind,
              QSet<QString>& seen_ids, QList<QVX_control_result>& failures)
{
    const QString& id = class_export.descriptor.id;
    const qsizetype failures_before = failures.size();
    QList<QVX_control_routed_callable_descriptor> callables;
    for (const QVX_control_action_descriptor& action : class_export.actions)
        callables.append(routed_action(action));
    for (const QVX_control_state_descriptor& state_provider : class_export.state_providers)
        callables.append(routed_state(state_provider));
    const bool enumerator_needed = needs_enumerator(class_export, callables);

    QVX_control_result descriptor_check = validate_provider_class_descriptor(class_export.descriptor);
    if (!descriptor_check.ok)
        failures.append(descriptor_check);
    if (seen_ids.contains(id))
        failures.append(coded_failure(Code::duplicate_class,
                                      QStringLiteral("duplicate forwarded provider class '%1'").arg(id)));
    if (state.classes.contains(id))
        failures.append(coded_failure(Code::duplicate_class,
                                      QStringLiteral("provider class '%1' is already registered").arg(id)));
    seen_ids.insert(id);
    if (class_export.actions.size() > max_per_kind)
        failures.append(coded_failure(
            Code::payload_too_large,
            QStringLiteral("provider class '%1' action export exceeds the class limit").arg(id)));
    if (class_export.state_providers.size() > max_per_kind)
        failures.append(coded_failure(
            Code::payload_too_large,
            QStringLiteral("provider class '%1' state provider export exceeds the class limit").arg(id)));
    if (!class_export.actions.isEmpty() && !callbacks.action_callback)
        failures.append(coded_failure(
            Code::provider_error,
            QStringLiteral("forwarded provider class '%1' has actions but no action callback").arg(id)));
    if (!class_export.state_providers.isEmpty() && !callbacks.state_callback)
        failures.append(coded_failure(
            Code::provider_error,
            QStringLiteral("forwarded provider class '%1' has state providers but no state callback")
                .arg(id)));
    if (enumerator_needed && !callbacks.enumerator_callback)
        failures.append(coded_failure(
            Code::provider_error,
            QStringLiteral("forwarded provider class '%1' requires an enumerator callback").arg(id)));

    Prepared_forwarded_class entry;
    for (const QVX_control_routed_callable_descriptor& callable : callables) {
        QVX_control_result callable_check = validate_callable_descriptor(callable);
        if (!callable_check.ok) {
            failures.append(callable_check);
            continue;
        }
        const QString key = callable_key(callable.kind, callable.target, callable.name);
        if (entry.callables.contains(key)) {
            failures.append(QVX_control_result::failure(
                duplicate_callable_code(callable.kind),
                QStringLiteral("duplicate forwarded %1 %2 '%3' on provider class '%4'")
                    .arg(qvx_control_target_scope_name(callable.target), callable_kind_name(callable.kind),
                         callable.name, id),
                QVariant()));
            continue;
        }
        const QVX_control_handler& callback =
            callable.kind == Kind::action ? callbacks.action_callback : callbacks.state_callback;
        entry.callables.insert(key,
                               {callable, callback, {}, std::make_shared<QVX_control_registration_token>()});
    }
    if (failures.size() != failures_before)
        return std::nullopt;
    entry.descriptor = class_export.descriptor;
    entry.namespace_ = group->namespace_;
    entry.kind = group->mode;
    entry.group = group;
    if (enumerator_needed) {
        entry.enumerator = callbacks.enumerator_callback;
        entry.enumerator_token = std::make_shared<QVX_control_registration_token>();
    }
    return entry;
}

}

QVX_control_result validate_provider_class_descriptor(const QVX_control_provider_class_descriptor& descriptor)
{
    const QString& id = descriptor.id;
    if (!is_valid_provider_path(id))
        return validation_failure(Code::bad_arguments,
                                  QStringLiteral("invalid provider class id '%1'").arg(id));
    const auto too_large = [&id](const char* what) {
        return validation_failure(Code::payload_too_large,
                                  QStringLiteral("provider class '%1' ").arg(id) + what);
    };
    if (descriptor.tags.size() > max_tags)
        return too_large("has too many tags");
    if (descriptor.usage.size() > max_usage_examples)
        return too_large("has too many usage examples");
    if (!is_valid_text_field(descriptor.label) || !is_valid_text_field(descriptor.description) ||
        !is_valid_text_field(descriptor.category))
        return too_large("descriptor text is too large");
    for (const QString& tag : descriptor.tags) {
        if (!is_valid_text_field(tag))
            return too_large("tag is too large");
    }
    for (const QVX_control_usage_example& example : descriptor.usage) {
        if (!is_valid_text_field(example.command) || !is_valid_text_field(example.description))
            return too_large("usage text is too large");
    }
    if (!is_encoded_json_size_within(class_descriptor_payload(descriptor), max_descriptor_bytes))
        return too_large("descriptor is too large");
    return QVX_control_result::success(QVariant());
}

QVX_control_result validate_callable_descriptor(const QVX_control_routed_callable_descriptor& descriptor)
{
    const QString kind = callable_kind_name(descriptor.kind);
    if (descriptor.name.isEmpty())
        return validation_failure(Code::bad_arguments, kind + " name is missing");
    if (!is_valid_control_name(descriptor.name))
        return validation_failure(Code::bad_arguments,
                                  QStringLiteral("invalid %1 name '%2'").arg(kind, descriptor.name));
    const QString subject = QStringLiteral("%1 '%2' ").arg(kind, descriptor.name);
    if (descriptor.target != QVX_control_target_scope::class_scope &&
        descriptor.target != QVX_control_target_scope::instance_scope)
        return validation_failure(Code::bad_arguments, subject + "has unsupported target scope");
    if (descriptor.thread_policy != QVX_control_thread_policy::direct)
        return validation_failure(Code::provider_error, subject + "has unsupported thread policy");
    if (!qvx_control_json_is_valid_payload(descriptor.argument_schema))
        return validation_failure(Code::provider_error,
                                  subject + "has a non-JSON-compatible argument schema");
    if (!is_encoded_json_size_within(descriptor.argument_schema, max_argument_schema_bytes))
        return validation_failure(Code::payload_too_large, subject + "argument schema is too large");
    if (!is_valid_text_field(descriptor.label) || !is_valid_text_field(descriptor.description) ||
        !is_valid_text_field(descriptor.side_effect))
        return validation_failure(Code::payload_too_large, subject + "descriptor text is too large");
    if (!is_encoded_json_size_within(callable_descriptor_payload(descriptor), max_descriptor_bytes))
        return validation_failure(Code::payload_too_large, subject + "descriptor is too large");
    return QVX_control_result::success(QVariant());
}

QVariantMap callable_descriptor_payload(const QVX_control_routed_callable_descriptor& descriptor)
{
    return {{"name", descriptor.name},
            {"target", qvx_control_target_scope_name(descriptor.target)},
            {"label", descriptor.label},
            {"description", descriptor.description},
            {"argument_schema", descriptor.argument_schema},
            {"side_effect", descriptor.side_effect},
            {"thread_policy", qvx_control_thread_policy_name(descriptor.thread_policy)}};
}

QVX_control_routed_callable_descriptor routed_action(const QVX_control_action_descriptor& action)
{
    return routed(action, Kind::action);
}

QVX_control_routed_callable_descriptor routed_state(const QVX_control_state_descriptor& state)
{
    return routed(state, Kind::state);
}

QList<QVX_control_result> prepare_forwarded_classes_unlocked(
    const QVX_control_router_state& state, const std::shared_ptr<QVX_control_provider_group_state>& group,
    const QVX_control_forwarded_provider_export& provider_export,
    const QVX_control_forwarded_provider_callbacks& callbacks, int max_router_classes,
    int max_callables_per_kind, QList<Prepared_forwarded_class>* prepared)
{
    QList<QVX_control_result> failures;
    if (max_router_classes < state.classes.size() + provider_export.size())
        failures.append(
            coded_failure(Code::payload_too_large,
                          QStringLiteral("forwarded provider class export exceeds the router class limit")));
    QSet<QString> seen_ids;
    for (const QVX_control_provider_class_export& class_export : provider_export) {
        if (auto entry = prepare_class(state, group, class_export, callbacks, max_callables_per_kind,
                                       seen_ids, failures))
            prepared->append(std::move(*entry));
    }
    return failures;
}

}
