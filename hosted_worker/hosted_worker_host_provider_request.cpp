// Provider requests the application's control router routed to a provider class of the running plug-in:
// checked, built into the plug-in's C records, served by qvx_on_provider_request and answered as JSON.
#include "hosted_worker/qvx_hosted_worker_host.h"

#include "control/control_provider_boundary.h"
#include "hosted_worker/qvx_neutral_worker_host_services.h"
#include "remote/qvx_corvix_provider_bridge.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>

namespace qvx {

namespace {

constexpr int unavailable = 1;
constexpr int unsupported = 2;
constexpr int bad_arguments = 3;
constexpr int failure = 7;
constexpr std::uint32_t deadline_extension_version = 1;
constexpr std::uint32_t external_cancellation_policy = 2;
constexpr const char* callback_name = "qvx_on_provider_request";

std::string provider_request_result_string(int host_code, const QVariant& payload = {},
                                           const QString& message = {}, const QString& error_code = {})
{
    return qvx_provider_transport_response_json(
        QVX_provider_transport_response{host_code, payload, message, error_code});
}

const char* null_when_empty(const QByteArray& text)
{
    return text.isEmpty() ? nullptr : text.constData();
}

void fallback_provider_callback_exception(const char* name, const char* what)
{
    char text[512];
    std::snprintf(text, sizeof text, "Provider callback %s failed: %s", name, what);
    if (text[0] != '\0')
        std::fprintf(stderr, "[%s:%s] %s\n", "QVX_HostedWorkerHost", "WARN", text);
}

void log_provider_callback_exception(const char* name, const char* what)
{
    char text[512];
    std::snprintf(text, sizeof text, "Provider callback %s failed: %s", name, what);
    try {
        QVX_Hosted_worker_host::log_host_message(2, text);
    } catch (...) {
        fallback_provider_callback_exception(name, what);
    }
}

QString text_or_empty(const char* text)
{
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

}

std::string QVX_Hosted_worker_host::deliver_provider_request_in_process(
    const std::string& token, const std::string& call_context_json, const std::string& namespace_id,
    const std::string& class_id, const std::string& instance_id, std::uint32_t lease_generation,
    std::uint32_t request_kind, const std::string& callable_name, const std::string& arguments_json)
{
    if (m_worker_state.load() != Hosted_worker_state::running)
        return provider_request_result_string(unavailable);
    if (m_adapter_instance != 0)
        return provider_request_result_string(
            unsupported, {}, QStringLiteral("worker family adapter does not support provider requests"));
    if (!m_host_services)
        return provider_request_result_string(unavailable);
    // The token is the bridge's credential: compared in constant time after a length check.
    if (!provider_bridge_detail::token_matches(m_provider_bridge_token, token))
        return provider_request_result_string(bad_arguments);
    if (request_kind < provider_action || request_kind > provider_enumeration)
        return provider_request_result_string(bad_arguments);
    if (m_plugin_instance == nullptr || m_plugin_exports.on_provider_request == nullptr)
        return provider_request_result_string(unsupported);
    bool parsed = false;
    const QVX_provider_transport_call_context caller =
        qvx_provider_transport_call_context_from_json(call_context_json, &parsed);
    if (!parsed)
        return provider_request_result_string(bad_arguments);
    qvx_json_object_from_string(arguments_json, &parsed);
    if (!parsed)
        return provider_request_result_string(bad_arguments);

    const QByteArray caller_session = caller.caller_session_id.toUtf8();
    const QByteArray caller_package = caller.caller_package_id.toUtf8();
    const QByteArray caller_family = caller.caller_family_id.toUtf8();
    const QByteArray request_id = caller.request_id.toUtf8();
    qvx_provider_call_context_t context{};
    context.struct_size = sizeof context;
    context.caller_session_id = null_when_empty(caller_session);
    context.caller_worker_generation = caller.caller_worker_generation;
    context.caller_package_id = null_when_empty(caller_package);
    context.caller_family_id = null_when_empty(caller_family);
    context.caller_lease_handle = caller.caller_lease_handle;
    context.caller_lease_generation = caller.caller_lease_generation;

    const qvx_provider_request_extension_t extension{sizeof extension, deadline_extension_version,
                                                     external_cancellation_policy};
    qvx_provider_request_t request{};
    request.struct_size = sizeof request;
    request.lease_generation = lease_generation;
    request.provider_namespace = namespace_id.c_str();
    request.provider_class = class_id.c_str();
    request.instance_id = instance_id.empty() ? nullptr : instance_id.c_str();
    request.name = callable_name.c_str();
    request.payload = reinterpret_cast<const unsigned char*>(arguments_json.c_str());
    request.payload_size = static_cast<std::uint32_t>(arguments_json.size());
    request.deadline_ns_from_now = caller.deadline_ns_from_now;
    request.request_id = null_when_empty(request_id);
    request.extension = caller.external_cancellation != 0 ? &extension : nullptr;
    // The kind travels in the low half of the word the router's own calls leave reserved; the rest stays 0.
    std::memcpy(reinterpret_cast<char*>(&request) + offsetof(qvx_provider_request_t, reserved), &request_kind,
                sizeof request_kind);

    qvx_provider_response_t response{};
    response.struct_size = sizeof response;
    const int called = m_host_services->run_entrypoint([&] {
        void* const instance = m_plugin_instance;
        if (m_worker_state.load() != Hosted_worker_state::running || instance == nullptr ||
            m_plugin_exports.on_provider_request == nullptr)
            return unavailable;
        try {
            return m_plugin_exports.on_provider_request(instance, &context, &request, &response);
        } catch (const std::exception& error) {
            log_provider_callback_exception(callback_name, error.what());
        } catch (...) {
            log_provider_callback_exception(callback_name, "unknown exception");
        }
        response = qvx_provider_response_t{};
        response.struct_size = sizeof response;
        response.host_code = failure;
        return failure;
    });
    if (!qvx_provider_response_can_write(response))
        return provider_request_result_string(
            failure, {}, QStringLiteral("provider request response struct is too small"));
    const int code = called != 0 ? called : static_cast<int>(response.host_code);
    const QVariant payload = qvx_json_variant_from_bytes(response.payload, response.payload_size, &parsed);
    if (!parsed)
        return provider_request_result_string(
            failure, {}, QStringLiteral("provider request response payload is invalid JSON"));
    return provider_request_result_string(code, payload, text_or_empty(response.message),
                                          text_or_empty(response.error_code));
}

}
