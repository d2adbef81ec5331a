#include "hosted_worker/hosted_worker_forwarded_providers.h"

#include "control/control_provider_boundary.h"
#include "control/control_router.h"
#include "hosted_worker/hosted_worker_host_calls.h"

#include <QVariantList>

#include <stdexcept>

namespace qvx {
namespace {

constexpr unsigned int enumeration_kind = 3;

QVX_control_result unavailable(const QString& message)
{
    return QVX_control_result::failure(QVX_control_error_code::provider_unavailable, message, QVariant());
}

// The page request as the call the worker answers: a class target whose lease the forwarding looks up, and
// exactly the arguments "limit" and "cursor".
QVX_control_call enumeration_call(const QString& provider_namespace, const QVX_control_instance_page_request& request)
{
    QVX_control_call call;
    call.request_id = request.request_id;
    call.provider_namespace = provider_namespace;
    call.target = qvx_control_class_target(request.provider_class, 0);
    call.arguments = {{QStringLiteral("limit"), request.limit}, {QStringLiteral("cursor"), request.cursor}};
    call.context = request.context;
    call.deadline_ns_from_now = request.deadline_ns_from_now;
    return call;
}

QString text_of(const QVariantMap& map, const QString& key)
{
    return map.value(key).toString();
}

bool present(const QVariantMap& map, const QString& key)
{
    const auto found = map.constFind(key);
    return found != map.constEnd() && !found->isNull();
}

QVX_control_instance_descriptor instance_descriptor(const QVariant& element)
{
    if (element.typeId() != QMetaType::QVariantMap)
        throw std::runtime_error("provider instance enumeration response contains a non-object instance");
    const QVariantMap instance = element.toMap();
    QVX_control_instance_descriptor descriptor;
    descriptor.id = text_of(instance, QStringLiteral("id"));
    descriptor.label = text_of(instance, QStringLiteral("label"));
    descriptor.description = text_of(instance, QStringLiteral("description"));
    descriptor.lifecycle = text_of(instance, QStringLiteral("lifecycle"));
    if (present(instance, QStringLiteral("metadata"))) {
        const QVariant metadata = instance.value(QStringLiteral("metadata"));
        if (metadata.typeId() != QMetaType::QVariantMap)
            throw std::runtime_error("provider instance enumeration response contains non-object metadata");
        descriptor.metadata = metadata.toMap();
    }
    return descriptor;
}

}

Provider_bridge_identity Hosted_worker_provider_forwarding::bridge_identity() const
{
    const std::lock_guard lock(mutex);
    return identity;
}

void Hosted_worker_provider_forwarding::set_bridge_identity(Provider_bridge_identity next)
{
    const std::lock_guard lock(mutex);
    identity = std::move(next);
}

void Hosted_worker_provider_forwarding::set_host(std::shared_ptr<QVX_Hosted_worker_rpc_gate> next_gate,
                                                 unsigned long long target)
{
    const std::lock_guard lock(mutex);
    gate = std::move(next_gate);
    host_rpc_target = target;
}

QVX_control_result Hosted_worker_provider_forwarding::forward_request(
    const QVX_control_call& call, unsigned int kind, const std::shared_ptr<QVX_control_router>& router) const
{
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> call_gate;
    unsigned long long target = 0;
    QString token;
    {
        const std::lock_guard lock(mutex);
        call_gate = gate;
        target = host_rpc_target;
        token = identity.token;
    }
    if (target == 0 || token.isEmpty())
        return unavailable(QStringLiteral("hosted worker session is not running"));
    std::chrono::nanoseconds timeout{0};
    if (!qvx_provider_deadline_timeout(call.deadline_ns_from_now, &timeout))
        return QVX_control_result::failure(
            QVX_control_error_code::bad_arguments,
            QStringLiteral("provider request deadline_ns_from_now must be a positive representable deadline"),
            QVariant());
    const int lease_generation =
        call.target.lease_generation != 0
            ? call.target.lease_generation
            : qvx_provider_class_lease_generation(router, call.target.provider_class, call.provider_namespace);
    if (lease_generation <= 0)
        return unavailable(
            QStringLiteral("hosted worker provider class '%1' is not available").arg(call.target.provider_class));

    Provider_request_rpc_request request;
    request.bridge_token = token.toStdString();
    request.call_context = qvx_provider_transport_call_context_json(
        call.context, call.request_id, call.deadline_ns_from_now, QVX_provider_request_deadline_policy::deadline);
    request.provider_namespace = call.provider_namespace.toStdString();
    request.class_id = call.target.provider_class.toStdString();
    request.instance_id = call.target.instance_id.toStdString();
    request.lease_generation = static_cast<std::uint32_t>(lease_generation);
    request.kind = kind;
    request.callable_name = call.name.toStdString();
    request.arguments = qvx_compact_json_bytes(call.arguments).toStdString();
    const Provider_request_rpc_result result = request_hosted_worker_provider_request(
        call_gate, target, request, timeout, nullptr, std::nullopt, QVX_hosted_worker_rpc_wait_policy::finite);
    if (!result.error.isEmpty())
        return QVX_control_result::failure(result.error_code, result.error, QVariant());

    bool decoded = false;
    const QVX_provider_transport_response response = qvx_provider_transport_response_from_json(result.reply, &decoded);
    if (!decoded)
        return unavailable(QStringLiteral("hosted worker provider request returned an invalid response"));
    return qvx_provider_request_result_from_host_code(kind, response.host_code, response.payload, response.message,
                                                      response.error_code);
}

QVX_control_instance_page Hosted_worker_provider_forwarding::forward_instance_enumeration(
    const QString& provider_namespace, const QVX_control_instance_page_request& request,
    const std::shared_ptr<QVX_control_router>& router) const
{
    const QVX_control_result result =
        forward_request(enumeration_call(provider_namespace, request), enumeration_kind, router);
    QVX_control_instance_page page;
    if (!result.ok) {
        page.failed = true;
        page.failure = result;
        return page;
    }
    if (result.payload.typeId() != QMetaType::QVariantMap)
        throw std::runtime_error("provider instance enumeration response is not an object");
    const QVariantMap answer = result.payload.toMap();
    const QVariant instances = answer.value(QStringLiteral("instances"));
    if (instances.typeId() != QMetaType::QVariantList)
        throw std::runtime_error("provider instance enumeration response is missing instances");
    page.provider_class = answer.contains(QStringLiteral("provider_class"))
                              ? text_of(answer, QStringLiteral("provider_class"))
                              : request.provider_class;
    if (present(answer, QStringLiteral("next_cursor")))
        page.next_cursor = text_of(answer, QStringLiteral("next_cursor"));
    for (const QVariant& element : instances.toList())
        page.instances.append(instance_descriptor(element));
    return page;
}

}
