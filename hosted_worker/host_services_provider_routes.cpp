#include "hosted_worker/qvx_neutral_worker_host_services.h"

#include "control/control_provider_boundary.h"

#include <QJsonObject>

namespace qvx {

namespace {

bool names_other_text(const char* given, const QString& lease_text)
{
    return given && *given && QString::fromUtf8(given) != lease_text;
}

QVX_control_call_context provider_call_context(const Qvx_neutral_worker_host_services_config& config,
                                               const qvx_provider_request_t& request)
{
    QVX_control_call_context context;
    context.caller_session_id = config.session_id;
    context.caller_worker_generation = config.worker_generation;
    context.caller_package_id = config.package_id;
    context.caller_family_id = config.family_id;
    context.caller_lease_handle = request.lease_handle;
    context.caller_lease_generation = request.lease_generation;
    return context;
}

QVX_control_instance_page_request page_request(const QVariantMap& arguments)
{
    QVX_control_instance_page_request page;
    bool numeric = false;
    page.limit = arguments.value(QStringLiteral("limit")).toInt(&numeric);
    if (!numeric)
        page.limit = 0;
    page.cursor = arguments.value(QStringLiteral("cursor")).toString();
    return page;
}

}

int Qvx_neutral_worker_host_services::open_route_lease(const qvx_provider_request_t& request,
                                                       Provider_lease_record* lease,
                                                       std::shared_ptr<Qvx_neutral_provider_transport>* transport)
{
    {
        std::lock_guard lock(state_mutex);
        if (const int code = open_provider_transport_locked(transport))
            return code;
        const auto found = leases.find(request.lease_handle);
        if (found == leases.end())
            return QVX_HOST_INVALID_ARGUMENTS;
        *lease = found->second;
    }
    if (!*transport)
        return QVX_HOST_NOT_AVAILABLE;
    if (request.lease_generation != lease->lease_generation)
        return QVX_HOST_STALE;
    const int generation =
        (*transport)->provider_class_lease_generation(lease->provider_class_id, lease->provider_namespace);
    if (generation <= 0)
        return QVX_HOST_NOT_AVAILABLE;
    if (std::uint32_t(generation) != lease->lease_generation)
        return QVX_HOST_STALE;
    if (names_other_text(request.provider_namespace, lease->provider_namespace) ||
        names_other_text(request.provider_class, lease->provider_class_id) ||
        names_other_text(request.instance_id, lease->instance_id))
        return QVX_HOST_INVALID_ARGUMENTS;
    return QVX_HOST_OK;
}

int Qvx_neutral_worker_host_services::call_provider_route(const qvx_provider_request_t* request,
                                                          qvx_provider_response_t* response, Provider_route route)
{
    if (!response || !qvx_provider_response_can_write(*response))
        return QVX_HOST_INVALID_ARGUMENTS;
    qvx_clear_provider_response(QVX_HOST_INVALID_ARGUMENTS, *response);
    if (!request || request->struct_size < qvx_provider_request_min_struct_size())
        return QVX_HOST_INVALID_ARGUMENTS;
    bool payload_ok = false;
    const QJsonValue payload = qvx_provider_request_payload_value(*request, &payload_ok);
    quint32 policy = 0;
    if (!payload_ok || !payload.isObject() || !qvx_provider_request_deadline_policy(*request, &policy) ||
        policy != 1 || !qvx_provider_deadline_ns_from_now_is_valid(request->deadline_ns_from_now))
        return QVX_HOST_INVALID_ARGUMENTS;
    const QVariantMap arguments = payload.toObject().toVariantMap();

    Provider_lease_record lease;
    std::shared_ptr<Qvx_neutral_provider_transport> transport;
    if (const int code = open_route_lease(*request, &lease, &transport)) {
        qvx_clear_provider_response(code, *response);
        return code;
    }
    const QVX_control_call_context context = provider_call_context(config, *request);
    const QString request_id = QString::fromUtf8(request->request_id);
    QVX_control_result result;
    if (route == Provider_route::enumerate) {
        QVX_control_instance_page_request page = page_request(arguments);
        page.request_id = request_id;
        page.provider_class = lease.provider_class_id;
        page.context = context;
        page.deadline_ns_from_now = request->deadline_ns_from_now;
        result = transport->enumerate_provider_instances(lease.provider_namespace, page);
    } else {
        QVX_control_call call;
        call.name = QString::fromUtf8(request->name);
        if (call.name.isEmpty()) {
            qvx_clear_provider_response(QVX_HOST_INVALID_ARGUMENTS, *response);
            return QVX_HOST_INVALID_ARGUMENTS;
        }
        const int generation = int(lease.lease_generation);
        call.target = lease.instance_id.isEmpty()
                          ? qvx_control_class_target(lease.provider_class_id, generation)
                          : qvx_control_instance_target(lease.provider_class_id, lease.instance_id, generation);
        call.request_id = request_id;
        call.provider_namespace = lease.provider_namespace;
        call.arguments = arguments;
        call.context = context;
        call.deadline_ns_from_now = request->deadline_ns_from_now;
        result = route == Provider_route::action ? transport->call_provider_action(call)
                                                 : transport->read_provider_state(call);
    }
    // What the response points at lives until this thread's next route call.
    thread_local Qvx_provider_response_buffers response_buffers;
    return qvx_finish_provider_response(qvx_host_code_from_control_result(result), result.payload,
                                        result.error_code, result.message, response_buffers, *response);
}

}
