/*
 * Forwards the events of a subscription to the worker host and turns each reply into the result
 * the router gets. make_provider_delivery_callback binds a context to a callback; on each event it
 * looks up the receiver by name, makes the call with a wait limit and reads the reply through
 * read_host_answer. The host may end the subscription in its reply, which is carried out on the
 * context's router before the result returns. A missing receiver or an exception becomes a
 * provider_unavailable result.
 */
#include "remote/provider_event_delivery.h"

#include "remote/provider_bridge_replies.h"
#include "remote/provider_rpc_limit.h"
#include "remote/qvx_corvix_provider_rpc.h"

#include "control/control_provider_boundary.h"
#include "control/control_router.h"

#include <corvix/detail/instance_id.h>

#include <cmath>
#include <limits>

namespace qvx::provider_bridge_detail {

// Starts from the failed answer and overwrites only what the reply validly states, so an
// unreadable reply never counts as a delivery.
Host_answer read_host_answer(const std::string& reply)
{
    Host_answer answer;
    bool is_object = false;
    const QJsonObject object = parse_result_object(reply, &is_object);
    if (!is_object)
        return answer;
    const QJsonValue code = object.value(QStringLiteral("host_code"));
    if (code.isDouble()) {
        const double value = code.toDouble();
        // Converting a double outside the range of int is undefined, so only whole numbers within
        // it are taken: 3.0 gives 3, while 2.5 and 3000000000 leave the default 7.
        if (std::trunc(value) == value && value >= std::numeric_limits<int>::min() &&
            value <= std::numeric_limits<int>::max())
            answer.host_code = static_cast<int>(value);
    }
    const QJsonValue unsubscribe = object.value(QStringLiteral("unsubscribe_after_delivery"));
    // Only a JSON true counts; 1 or "true" leaves the subscription in place.
    answer.unsubscribe_after_delivery = unsubscribe.isBool() && unsubscribe.toBool();
    return answer;
}

namespace {

QVX_control_result host_receiver_unavailable()
{
    return QVX_control_result::failure(QVX_control_error_code::provider_unavailable,
                                       QStringLiteral("provider event host receiver is not available"),
                                       QVariant());
}

} // namespace

QVX_control_result delivery_rpc_exception_result(const std::exception& error)
{
    return QVX_control_result::failure(
        QVX_control_error_code::provider_unavailable,
        QStringLiteral("provider event delivery bridge RPC failed: %1").arg(QString::fromUtf8(error.what())),
        QVariant());
}

QVX_control_result delivery_rpc_unknown_exception_result()
{
    return QVX_control_result::failure(
        QVX_control_error_code::provider_unavailable,
        QStringLiteral("provider event delivery bridge RPC failed with an unknown exception"), QVariant());
}

QVX_control_result deliver_provider_event_to_host(const Provider_delivery_context& context,
                                                  const QVX_control_provider_delivered_event& event)
{
    try {
        // Looked up for each event instead of being kept in the context, which holds only the
        // name. An id of 0 is taken as no receiver.
        const std::uint64_t host = corvix::get_instance_id(context.host_receiver_name);
        if (host == 0)
            return host_receiver_unavailable();
        // The 0 means no deadline, so the default wait of 5 s applies. The arguments follow the
        // order of the receiver's deliver_provider_event, where subscription id and sequence are
        // neighbours of the same type and easily swapped.
        const std::string reply = call_within<provider_event_rpc::deliver_provider_event>(
            host, provider_rpc_wait_end(0), context.token, event.namespace_.toStdString(),
            event.provider_class.toStdString(), event.instance_id.toStdString(),
            static_cast<std::uint32_t>(event.lease_generation), std::uint64_t{event.subscription_id},
            std::uint64_t{event.sequence}, event.event_type.toStdString(),
            qvx_compact_json_bytes(event.payload).toStdString(), event.correlation_id.toStdString());
        const Host_answer answer = read_host_answer(reply);
        // This runs inside the router's own callback, so the router is entered again during a
        // delivery. The result of the removal is not used; the host's code decides what is
        // returned.
        if (answer.unsubscribe_after_delivery && context.router)
            context.router->unsubscribe_provider_events(event.subscription_id);
        return qvx_control_result_from_host_code(answer.host_code);
    } catch (const std::exception& error) {
        return delivery_rpc_exception_result(error);
    } catch (...) {
        return delivery_rpc_unknown_exception_result();
    }
}

QVX_control_provider_event_callback make_provider_delivery_callback(Provider_delivery_context context)
{
    return [context = std::move(context)](const QVX_control_provider_delivered_event& event) {
        return deliver_provider_event_to_host(context, event);
    };
}

} // namespace qvx::provider_bridge_detail
