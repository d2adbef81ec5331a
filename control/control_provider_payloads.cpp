#include "control/control_provider_boundary.h"

#include "control/control_json.h"
#include "control/control_router.h"

namespace qvx {

using namespace remote_control_internal;

bool qvx_control_arguments_are_valid(const QVariantMap& arguments, qint64 max_bytes)
{
    return qvx_control_json_is_valid_payload(arguments) &&
           qvx_control_json_size_is_within(arguments, max_bytes, bare_scalar);
}

QByteArray qvx_compact_json_bytes(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QByteArrayLiteral("{}");
    return qvx_control_json_compact_bytes(value, bare_scalar);
}

QVariant qvx_json_variant_from_bytes(const uchar* data, quint32 size, bool* ok)
{
    return qvx_control_json_variant_from_bytes(data, size, ok);
}

QVariantMap qvx_json_object_from_string(const std::string& text, bool* ok)
{
    return qvx_control_json_object_from_string(text, empty_is_object, ok).toVariantMap();
}

QVariantMap qvx_provider_class_payload(const QVariantMap& catalogue, const QString& class_id)
{
    for (const QVariant& provider_class : catalogue.value("provider_classes").toList()) {
        const QVariantMap map = provider_class.toMap();
        if (map.value("id").toString() == class_id)
            return map;
    }
    return {};
}

int qvx_provider_class_lease_generation(const QVariantMap& catalogue, const QString& class_id)
{
    return qvx_provider_class_payload(catalogue, class_id)
        .value("owner")
        .toMap()
        .value("lease_generation")
        .toInt();
}

int qvx_provider_class_lease_generation(const QVariantMap& catalogue, const QString& class_id,
                                        const QString& provider_namespace)
{
    const QVariantMap owner = qvx_provider_class_payload(catalogue, class_id).value("owner").toMap();
    if (owner.value("namespace").toString() != provider_namespace)
        return 0;
    return owner.value("lease_generation").toInt();
}

int qvx_provider_class_lease_generation(const QVX_control_router& router, const QString& class_id)
{
    return router.provider_class_lease_generation(class_id);
}

int qvx_provider_class_lease_generation(const QVX_control_router& router, const QString& class_id,
                                        const QString& provider_namespace)
{
    return router.provider_class_lease_generation(class_id, provider_namespace);
}

int qvx_provider_class_lease_generation(const std::shared_ptr<QVX_control_router>& router,
                                        const QString& class_id, const QString& provider_namespace)
{
    return router ? router->provider_class_lease_generation(class_id, provider_namespace) : 0;
}

}
