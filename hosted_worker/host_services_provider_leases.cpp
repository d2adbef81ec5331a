#include "hosted_worker/qvx_neutral_worker_host_services.h"

#include "control/control_provider_boundary.h"

namespace qvx {

bool Qvx_neutral_worker_host_services::parse_payload_object(const unsigned char* bytes, unsigned int size,
                                                            QVariantMap* out)
{
    out->clear();
    bool ok = false;
    const QVariant value = qvx_json_variant_from_bytes(bytes, size, &ok);
    if (!ok || value.typeId() != QMetaType::QVariantMap)
        return false;
    *out = value.toMap();
    return true;
}

namespace {

bool same_lease(const Provider_lease_record& record, const QString& provider_namespace, const QString& class_id,
                const QString& instance_id, std::uint32_t generation)
{
    return record.lease_generation == generation && record.provider_namespace == provider_namespace &&
           record.provider_class_id == class_id && record.instance_id == instance_id;
}

}

int Qvx_neutral_worker_host_services::open_provider_transport_locked(
    std::shared_ptr<Qvx_neutral_provider_transport>* transport) const
{
    if (const int gate = callback_gate_locked())
        return gate;
    if (!provider_identity_complete())
        return QVX_HOST_NOT_ENABLED;
    *transport = provider_transport;
    return QVX_HOST_OK;
}

// Equal texts give equal numbers for the life of these services; teardown keeps the table.
std::uint64_t Qvx_neutral_worker_host_services::provider_numeric_id_locked(const QString& key)
{
    const auto [entry, added] = numeric_ids.try_emplace(key.toUtf8().toStdString(), next_numeric_id);
    if (added)
        ++next_numeric_id;
    return entry->second;
}

int Qvx_neutral_worker_host_services::resolve_provider_lease(const char* provider_namespace,
                                                             const char* provider_class_id,
                                                             const char* instance_id,
                                                             std::uint64_t* out_lease_handle)
{
    if (!provider_namespace || !provider_class_id || !out_lease_handle)
        return QVX_HOST_INVALID_ARGUMENTS;
    *out_lease_handle = 0;
    // A null instance reads as the empty one: a class lease.
    const QString namespace_text = QString::fromUtf8(provider_namespace);
    const QString class_id = QString::fromUtf8(provider_class_id);
    const QString instance = QString::fromUtf8(instance_id);
    if (namespace_text.isEmpty() || class_id.isEmpty())
        return QVX_HOST_INVALID_ARGUMENTS;
    std::shared_ptr<Qvx_neutral_provider_transport> transport;
    {
        std::lock_guard lock(state_mutex);
        if (const int code = open_provider_transport_locked(&transport))
            return code;
    }
    if (!transport)
        return QVX_HOST_NOT_AVAILABLE;
    const int generation = transport->provider_class_lease_generation(class_id, namespace_text);
    if (generation <= 0)
        return QVX_HOST_NOT_AVAILABLE;

    std::lock_guard lock(state_mutex);
    if (const int gate = callback_gate_locked())
        return gate;
    for (const auto& [handle, record] : leases) {
        if (same_lease(record, namespace_text, class_id, instance, std::uint32_t(generation))) {
            *out_lease_handle = handle;
            return QVX_HOST_OK;
        }
    }
    *out_lease_handle = add_provider_lease_locked(namespace_text, class_id, instance, std::uint32_t(generation)).lease_handle;
    return QVX_HOST_OK;
}

Provider_lease_record Qvx_neutral_worker_host_services::add_provider_lease_locked(const QString& provider_namespace,
                                                                                  const QString& class_id,
                                                                                  const QString& instance_id,
                                                                                  std::uint32_t generation)
{
    Provider_lease_record record;
    record.lease_handle = next_lease_handle++;
    record.lease_generation = generation;
    record.namespace_number = provider_numeric_id_locked(QStringLiteral("namespace:") + provider_namespace);
    record.class_number = provider_numeric_id_locked(QStringLiteral("class:") + class_id);
    record.instance_number = provider_numeric_id_locked(QStringLiteral("instance:%1:%2").arg(class_id, instance_id));
    record.provider_namespace = provider_namespace;
    record.provider_class_id = class_id;
    record.instance_id = instance_id;
    leases.emplace(record.lease_handle, record);
    return record;
}

int Qvx_neutral_worker_host_services::get_provider_lease(std::uint64_t lease_handle, qvx_provider_lease_t* out_lease)
{
    if (!out_lease || lease_handle == 0 || out_lease->struct_size < sizeof(qvx_provider_lease_t))
        return QVX_HOST_INVALID_ARGUMENTS;
    Provider_lease_record record;
    std::shared_ptr<Qvx_neutral_provider_transport> transport;
    {
        std::lock_guard lock(state_mutex);
        if (const int code = open_provider_transport_locked(&transport))
            return code;
        const auto found = leases.find(lease_handle);
        if (found == leases.end())
            return QVX_HOST_INVALID_ARGUMENTS;
        record = found->second;
    }
    if (!transport)
        return QVX_HOST_NOT_AVAILABLE;
    const int generation =
        transport->provider_class_lease_generation(record.provider_class_id, record.provider_namespace);
    if (generation <= 0)
        return QVX_HOST_NOT_AVAILABLE;
    if (std::uint32_t(generation) != record.lease_generation)
        return QVX_HOST_STALE;
    // Only the 32 bytes of this record are written, whatever size the caller declared.
    out_lease->struct_size = sizeof(qvx_provider_lease_t);
    out_lease->lease_generation = record.lease_generation;
    out_lease->namespace_number = record.namespace_number;
    out_lease->class_number = record.class_number;
    out_lease->instance_number = record.instance_number;
    return QVX_HOST_OK;
}

int Qvx_neutral_worker_host_services::emit_provider_event(const qvx_provider_event_t* event)
{
    if (!event || event->struct_size < sizeof(qvx_provider_event_t))
        return QVX_HOST_INVALID_ARGUMENTS;
    QVariantMap payload;
    if (!parse_payload_object(event->payload, event->payload_size, &payload))
        return QVX_HOST_INVALID_ARGUMENTS;
    bool found = false;
    Provider_lease_record record;
    std::shared_ptr<Qvx_neutral_provider_transport> transport;
    {
        std::lock_guard lock(state_mutex);
        if (const int code = open_provider_transport_locked(&transport))
            return code;
        for (const auto& entry : leases) {
            const Provider_lease_record& candidate = entry.second;
            if (candidate.namespace_number == event->namespace_number &&
                candidate.class_number == event->class_number &&
                candidate.instance_number == event->instance_number &&
                candidate.lease_generation == event->lease_generation) {
                record = candidate;
                found = true;
                break;
            }
        }
    }
    if (!found)
        return QVX_HOST_INVALID_ARGUMENTS;
    if (!transport)
        return QVX_HOST_NOT_AVAILABLE;
    QVX_control_provider_event provider_event;
    provider_event.namespace_ = record.provider_namespace;
    provider_event.provider_class = record.provider_class_id;
    provider_event.instance_id = record.instance_id;
    provider_event.lease_generation = int(record.lease_generation);
    provider_event.sequence = event->sequence;
    provider_event.event_type = QString::fromUtf8(event->event_type);
    provider_event.payload = payload;
    provider_event.correlation_id = QString::fromUtf8(event->correlation_id);
    return qvx_host_code_from_control_result(transport->emit_provider_event(provider_event));
}

}
