#include "control/control_router.h"

#include "control/control_descriptor_rules.h"
#include "control/control_json.h"

namespace qvx {

using namespace remote_control_internal;

QVX_control_router::QVX_control_router() : m_state(std::make_shared<QVX_control_router_state>()) {}

QVX_control_provider_group QVX_control_router::make_provider_group(const QString& provider_namespace)
{
    return make_group(provider_namespace, QStringLiteral("same_process"), nullptr, nullptr);
}

QVX_control_provider_group
QVX_control_router::mount_forwarded_provider(const QString& provider_namespace,
                                             QVX_control_forwarded_provider_export provider_export,
                                             QVX_control_forwarded_provider_callbacks callbacks)
{
    return make_group(provider_namespace, QStringLiteral("forwarded"), &provider_export, &callbacks);
}

QVX_control_provider_group
QVX_control_router::make_group(const QString& provider_namespace, const QString& mode,
                               const QVX_control_forwarded_provider_export* provider_export,
                               const QVX_control_forwarded_provider_callbacks* callbacks)
{
    std::lock_guard lock(m_state->lock);
    auto group = std::make_shared<QVX_control_provider_group_state>(
        m_state->next_group_id++, m_state->next_lease_generation++, provider_namespace, mode);
    if (!is_valid_provider_path(provider_namespace)) {
        group->registration_results.append(
            coded_failure(QVX_control_error_code::bad_arguments,
                          QStringLiteral("invalid provider namespace '%1'").arg(provider_namespace)));
        return QVX_control_provider_group(m_state, group);
    }
    if (m_state->namespaces.contains(provider_namespace)) {
        group->registration_results.append(
            coded_failure(QVX_control_error_code::duplicate_namespace,
                          QStringLiteral("duplicate provider namespace '%1'").arg(provider_namespace)));
        return QVX_control_provider_group(m_state, group);
    }
    QList<Prepared_forwarded_class> prepared;
    if (provider_export) {
        QList<QVX_control_result> failures =
            prepare_forwarded_classes_unlocked(*m_state, group, *provider_export, *callbacks,
                                               max_router_classes, max_callables_per_kind, &prepared);
        if (!failures.isEmpty()) {
            group->registration_results = std::move(failures);
            return QVX_control_provider_group(m_state, group);
        }
    }
    group->active = true;
    group->accepting = true;
    m_state->namespaces.insert(provider_namespace, group);
    for (Prepared_forwarded_class& entry : prepared) {
        const QString id = entry.descriptor.id;
        m_state->classes.insert(id, std::move(entry));
    }
    return QVX_control_provider_group(m_state, group);
}

int QVX_control_router::provider_class_lease_generation(const QString& class_id) const
{
    std::lock_guard lock(m_state->lock);
    const auto entry = m_state->classes.constFind(class_id);
    if (entry == m_state->classes.constEnd() || !entry->group || !entry->group->available())
        return 0;
    return int(entry->group->lease_generation);
}

int QVX_control_router::provider_class_lease_generation(const QString& class_id,
                                                        const QString& provider_namespace) const
{
    std::lock_guard lock(m_state->lock);
    const auto entry = m_state->classes.constFind(class_id);
    if (entry == m_state->classes.constEnd() || !entry->group || !entry->group->available() ||
        entry->namespace_ != provider_namespace)
        return 0;
    return int(entry->group->lease_generation);
}

}
