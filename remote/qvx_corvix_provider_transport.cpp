#include "remote/qvx_corvix_provider_transport.h"

#include "remote/provider_bridge_replies.h"
#include "remote/provider_rpc_limit.h"
#include "remote/qvx_corvix_provider_rpc.h"

#include "control/control_provider_boundary.h"

#include <corvix/detail/instance_id.h>

#include <cmath>
#include <exception>
#include <limits>

namespace qvx {

using namespace provider_bridge_detail;

namespace {

QVX_control_result call_failure(const QString& message)
{
    return QVX_control_result::failure(QVX_control_error_code::provider_unavailable, message, QVariant());
}

// The common shape of the operations that answer the bridge's reply: no bridge, nothing sent; a failed call
// becomes a failure named after the operation.
template <typename Send>
QVX_control_result bridge_result(std::uint64_t bridge, const char* label, Send&& send)
{
    if (bridge == 0)
        return QVX_Corvix_provider_transport::provider_unavailable();
    try {
        return QVX_Corvix_provider_transport::control_result_from_string(send(bridge));
    } catch (const std::exception& error) {
        return call_failure(QStringLiteral("%1 failed: %2")
                                .arg(QString::fromUtf8(label), QString::fromUtf8(error.what())));
    } catch (...) {
        return call_failure(QStringLiteral("%1 failed with an unknown exception").arg(QString::fromUtf8(label)));
    }
}

std::string compact(const QVariantMap& map)
{
    return qvx_compact_json_bytes(map).toStdString();
}

std::string context_json(const QVX_control_call_context& context, const QString& request_id,
                         quint64 deadline_ns_from_now)
{
    return qvx_provider_transport_call_context_json(context, request_id, deadline_ns_from_now,
                                                    QVX_provider_request_deadline_policy::deadline);
}

} // namespace

QVX_Corvix_provider_transport::QVX_Corvix_provider_transport(std::string bridge_name, std::string bridge_token)
    : m_bridge_name(std::move(bridge_name)), m_bridge_token(std::move(bridge_token))
{
}

std::uint64_t QVX_Corvix_provider_transport::bridge_instance_id() const
{
    try {
        return corvix::get_instance_id(m_bridge_name);
    } catch (...) {
        return 0;
    }
}

QVX_control_result QVX_Corvix_provider_transport::provider_unavailable()
{
    return call_failure(QStringLiteral("provider bridge is not available"));
}

int QVX_Corvix_provider_transport::provider_class_lease_generation(const QString& class_id,
                                                                   const QString& provider_namespace)
{
    const std::uint64_t bridge = bridge_instance_id();
    if (bridge == 0)
        return 0;
    try {
        const std::string reply = call_within<provider_bridge_rpc::resolve_provider_lease>(
            bridge, provider_rpc_wait_end(0), m_bridge_token, provider_namespace.toStdString(),
            class_id.toStdString());
        return lease_generation_from_reply(reply);
    } catch (...) {
        return 0;
    }
}

QVX_control_result QVX_Corvix_provider_transport::emit_provider_event(const QVX_control_provider_event& event)
{
    return bridge_result(bridge_instance_id(), "provider event bridge RPC", [&](std::uint64_t bridge) {
        return call_within<provider_bridge_rpc::emit_provider_event>(
            bridge, provider_rpc_wait_end(0), m_bridge_token, event.namespace_.toStdString(),
            event.provider_class.toStdString(), event.instance_id.toStdString(),
            static_cast<std::uint32_t>(event.lease_generation), std::uint64_t{event.sequence},
            event.event_type.toStdString(), compact(event.payload), event.correlation_id.toStdString());
    });
}

QVX_control_result QVX_Corvix_provider_transport::call_route(const char* route, const QVX_control_call& call)
{
    return bridge_result(bridge_instance_id(), "provider route bridge RPC", [&](std::uint64_t bridge) {
        return call_within<provider_bridge_rpc::call_provider_route>(
            bridge, provider_rpc_wait_end(call.deadline_ns_from_now), m_bridge_token, std::string(route),
            call.provider_namespace.toStdString(), call.target.provider_class.toStdString(),
            call.target.instance_id.toStdString(), static_cast<std::uint32_t>(call.target.lease_generation),
            call.name.toStdString(), compact(call.arguments),
            context_json(call.context, call.request_id, call.deadline_ns_from_now));
    });
}

QVX_control_result QVX_Corvix_provider_transport::call_provider_action(const QVX_control_call& call)
{
    return call_route("action", call);
}

QVX_control_result QVX_Corvix_provider_transport::read_provider_state(const QVX_control_call& call)
{
    return call_route("state", call);
}

QVX_control_result
QVX_Corvix_provider_transport::enumerate_provider_instances(const QString& provider_namespace,
                                                            const QVX_control_instance_page_request& request)
{
    return bridge_result(
        bridge_instance_id(), "provider instance enumeration bridge RPC", [&](std::uint64_t bridge) {
            return call_within<provider_bridge_rpc::enumerate_provider_instances>(
                bridge, provider_rpc_wait_end(request.deadline_ns_from_now), m_bridge_token,
                provider_namespace.toStdString(), request.provider_class.toStdString(),
                std::int32_t{request.limit}, request.cursor.toStdString(),
                context_json(request.context, request.request_id, request.deadline_ns_from_now));
        });
}

QVX_control_result QVX_Corvix_provider_transport::subscribe_provider_events(
    const QVX_control_provider_event_subscription& subscription, QVX_control_provider_event_callback,
    quint64* subscription_id)
{
    if (subscription_id)
        *subscription_id = 0;
    const std::uint64_t bridge = bridge_instance_id();
    if (bridge == 0)
        return provider_unavailable();
    try {
        const std::string reply = call_within<provider_bridge_rpc::subscribe_provider_events>(
            bridge, provider_rpc_wait_end(0), m_bridge_token, subscription.namespace_.toStdString(),
            subscription.provider_class.toStdString(), subscription.instance_id.toStdString(),
            subscription.event_type.toStdString(), compact(subscription.filter),
            static_cast<std::uint32_t>(subscription.lease_generation));
        bool is_object = false;
        const QJsonObject object = parse_result_object(reply, &is_object);
        if (!is_object)
            return provider_unavailable();
        QVX_control_result result = control_result_from_object(object);
        if (subscription_id && result.ok)
            *subscription_id = subscription_id_from_object(object);
        return result;
    } catch (const std::exception& error) {
        return call_failure(QStringLiteral("provider event subscription bridge RPC failed: %1")
                                .arg(QString::fromUtf8(error.what())));
    } catch (...) {
        return call_failure(
            QStringLiteral("provider event subscription bridge RPC failed with an unknown exception"));
    }
}

QVX_control_result QVX_Corvix_provider_transport::unsubscribe_provider_events(quint64 subscription_id)
{
    return bridge_result(bridge_instance_id(), "provider event unsubscribe bridge RPC", [&](std::uint64_t bridge) {
        return call_within<provider_bridge_rpc::unsubscribe_provider_events>(
            bridge, provider_rpc_wait_end(0), m_bridge_token, std::uint64_t{subscription_id});
    });
}

int QVX_Corvix_provider_transport::lease_generation_from_reply(const std::string& reply)
{
    bool is_object = false;
    const QJsonObject object = parse_result_object(reply, &is_object);
    const QJsonValue ok = object.value(QStringLiteral("ok"));
    if (!is_object || !ok.isBool() || !ok.toBool())
        return 0;
    const QJsonValue generation = object.value(QStringLiteral("lease_generation"));
    const double value = generation.toDouble();
    if (!generation.isDouble() || std::trunc(value) != value || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(value);
}

std::uint64_t QVX_Corvix_provider_transport::subscription_id_from_object(const QJsonObject& reply)
{
    const QJsonValue id = reply.value(QStringLiteral("subscription_id"));
    if (!id.isString())
        return id.toVariant().toULongLong();
    bool parsed = false;
    const std::uint64_t value = id.toString().toULongLong(&parsed, 10);
    return parsed ? value : 0;
}

QVX_control_result QVX_Corvix_provider_transport::control_result_from_string(const std::string& reply)
{
    bool is_object = false;
    const QJsonObject object = parse_result_object(reply, &is_object);
    if (!is_object)
        return call_failure(QStringLiteral("provider bridge returned an invalid response"));
    return control_result_from_object(object);
}

QVX_control_result QVX_Corvix_provider_transport::control_result_from_object(const QJsonObject& reply)
{
    QVX_control_result result;
    const QJsonValue ok = reply.value(QStringLiteral("ok"));
    result.ok = ok.isBool() && ok.toBool();
    result.error_code = reply.value(QStringLiteral("error_code")).toString();
    result.message = reply.value(QStringLiteral("error")).toString();
    if (reply.contains(QStringLiteral("payload")))
        result.payload = reply.value(QStringLiteral("payload")).toVariant();
    return result;
}

std::shared_ptr<QVX_Corvix_provider_transport> qvx_make_corvix_provider_transport(std::string bridge_name,
                                                                                  std::string bridge_token)
{
    return std::make_shared<QVX_Corvix_provider_transport>(std::move(bridge_name), std::move(bridge_token));
}

} // namespace qvx
