#include "control/control_router.h"

#include "control/control_descriptor_rules.h"

#include <algorithm>
#include <tuple>

namespace qvx {

using namespace remote_control_internal;

namespace {

struct QVX_control_class_metadata {
    QVX_control_provider_class_descriptor descriptor;
    QString namespace_;
    QString kind;
    int lease_generation = 0;
    QList<QVX_control_routed_callable_descriptor> callables;
};

// Compared code unit by code unit, case-sensitive, as QString's operator< does.
QVariantList callable_objects(QList<QVX_control_routed_callable_descriptor> callables,
                              QVX_control_callable_kind kind)
{
    callables.removeIf(
        [kind](const QVX_control_routed_callable_descriptor& callable) { return callable.kind != kind; });
    std::sort(callables.begin(), callables.end(), [](const auto& a, const auto& b) {
        const bool a_class = a.target == QVX_control_target_scope::class_scope;
        const bool b_class = b.target == QVX_control_target_scope::class_scope;
        if (a_class != b_class)
            return a_class;
        return a.name < b.name;
    });
    QVariantList objects;
    for (const QVX_control_routed_callable_descriptor& callable : callables)
        objects.append(callable_descriptor_payload(callable));
    return objects;
}

QVariantMap class_object(const QVX_control_class_metadata& snapshot)
{
    QStringList tags = snapshot.descriptor.tags;
    std::sort(tags.begin(), tags.end());
    QList<QVX_control_usage_example> usage = snapshot.descriptor.usage;
    std::sort(usage.begin(), usage.end(), [](const auto& a, const auto& b) {
        return std::tie(a.command, a.description) < std::tie(b.command, b.description);
    });
    QVariantList usage_objects;
    for (const QVX_control_usage_example& example : usage)
        usage_objects.append(QVariantMap{{"command", example.command}, {"description", example.description}});
    const bool enumerable = snapshot.descriptor.instances_enumerable;
    return {
        {"id", snapshot.descriptor.id},
        {"label", snapshot.descriptor.label},
        {"description", snapshot.descriptor.description},
        {"category", snapshot.descriptor.category},
        {"tags", tags},
        {"owner", QVariantMap{{"namespace", snapshot.namespace_},
                              {"kind", snapshot.kind},
                              {"lease_generation", snapshot.lease_generation}}},
        {"usage", usage_objects},
        {"actions", callable_objects(snapshot.callables, QVX_control_callable_kind::action)},
        {"state_providers", callable_objects(snapshot.callables, QVX_control_callable_kind::state)},
        {"instances", QVariantMap{{"enumerable", enumerable},
                                  {"pagination", enumerable ? QStringLiteral("cursor") : QString("")}}},
    };
}

}

QVariantMap QVX_control_router::discover() const
{
    return discover_impl({});
}

QVariantMap QVX_control_router::discover_impl(const std::function<void()>& hook) const
{
    QList<QVX_control_class_metadata> snapshots;
    {
        std::lock_guard lock(m_state->lock);
        snapshots.reserve(m_state->classes.size());
        for (const QVX_control_class_entry& entry : std::as_const(m_state->classes)) {
            if (!entry.group || !entry.group->available())
                continue;
            QVX_control_class_metadata snapshot{
                entry.descriptor, entry.namespace_, entry.kind, int(entry.group->lease_generation), {}};
            snapshot.callables.reserve(entry.callables.size());
            for (const QVX_control_callable_entry& callable : entry.callables)
                snapshot.callables.append(callable.descriptor);
            snapshots.append(std::move(snapshot));
        }
    }
    if (hook)
        hook();
    std::sort(snapshots.begin(), snapshots.end(), [](const auto& a, const auto& b) {
        return std::tie(a.descriptor.id, a.namespace_, a.kind) <
               std::tie(b.descriptor.id, b.namespace_, b.kind);
    });
    QVariantList classes;
    classes.reserve(snapshots.size());
    for (const QVX_control_class_metadata& snapshot : snapshots)
        classes.append(class_object(snapshot));
    return {{"protocol", QVariantMap{{"name", QStringLiteral("qvx.control")}, {"version", 1}}},
            {"provider_classes", classes}};
}

}
