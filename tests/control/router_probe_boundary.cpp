/*
 * Prints three views of the provider boundary: the sizes and field offsets of the C structs, the
 * host codes chosen for given error codes, and the transport context read from JSON. Each probe
 * takes its answer from the compiler or the boundary code and writes it without judging it, so the
 * comparison is left to whoever reads the output. The commands share no state.
 */
#include "tests/control/router_probe.h"

#include "control/control_provider_boundary.h"

#include <QJsonObject>

#include <cstdio>

using namespace qvx;

namespace {

QJsonObject layout_of(size_t size, const QJsonObject& offsets)
{
    // QJsonValue has no size_t constructor, so the size is cast to qint64 to pick one overload.
    return QJsonObject{{"size", qint64(size)}, {"offsets", offsets}};
}

}

// Expands to one name and offset pair of a QJsonObject initializer list; stringizing the field
// makes the printed key match the member's name.
#define QVX_OFFSET(type, field)                                                                              \
    {                                                                                                        \
#field, qint64(offsetof(type, field))                                                                \
    }

int probe_layout()
{
    // Fields are listed by hand: one added to a struct gets no offset entry until it is named here
    // too.
    const QJsonObject request = layout_of(
        sizeof(qvx_provider_request_t),
        {QVX_OFFSET(qvx_provider_request_t, struct_size), QVX_OFFSET(qvx_provider_request_t, lease_handle),
         QVX_OFFSET(qvx_provider_request_t, lease_generation),
         QVX_OFFSET(qvx_provider_request_t, provider_namespace),
         QVX_OFFSET(qvx_provider_request_t, provider_class), QVX_OFFSET(qvx_provider_request_t, instance_id),
         QVX_OFFSET(qvx_provider_request_t, name), QVX_OFFSET(qvx_provider_request_t, payload),
         QVX_OFFSET(qvx_provider_request_t, payload_size),
         QVX_OFFSET(qvx_provider_request_t, deadline_ns_from_now),
         QVX_OFFSET(qvx_provider_request_t, request_id), QVX_OFFSET(qvx_provider_request_t, reserved),
         QVX_OFFSET(qvx_provider_request_t, extension)});
    const QJsonObject extension = layout_of(sizeof(qvx_provider_request_extension_t),
                                            {QVX_OFFSET(qvx_provider_request_extension_t, struct_size),
                                             QVX_OFFSET(qvx_provider_request_extension_t, version),
                                             QVX_OFFSET(qvx_provider_request_extension_t, deadline_policy)});
    const QJsonObject response = layout_of(
        sizeof(qvx_provider_response_t),
        {QVX_OFFSET(qvx_provider_response_t, struct_size), QVX_OFFSET(qvx_provider_response_t, host_code),
         QVX_OFFSET(qvx_provider_response_t, payload), QVX_OFFSET(qvx_provider_response_t, payload_size),
         QVX_OFFSET(qvx_provider_response_t, error_code), QVX_OFFSET(qvx_provider_response_t, message)});
    print_json_line(QJsonObject{{"request", request}, {"extension", extension}, {"response", response}});
    return 0;
}

#undef QVX_OFFSET

int probe_host_codes(const QStringList& codes)
{
    for (const QString& code : codes) {
        QVX_control_result failure = QVX_control_result::failure(QStringLiteral("probe"), QVariant());
        // failure() takes only a message and a payload, so the code under test is set afterwards.
        failure.error_code = code;
        std::printf("%d\n", qvx_host_code_from_control_result(failure));
    }
    return 0;
}

int probe_context()
{
    bool ok = false;
    const QVX_provider_transport_call_context context =
        qvx_provider_transport_call_context_from_json(read_standard_input(), &ok);
    // The fields are printed even when ok is false, so the reader also sees what a refused context
    // holds. Handles, generations and the deadline go out as decimal text because many JSON
    // readers keep numbers as doubles, which cannot hold 9007199254740993, for example.
    print_json_line(
        QJsonObject{{"caller_session_id", context.caller_session_id},
                    {"caller_worker_generation", QString::number(context.caller_worker_generation)},
                    {"caller_package_id", context.caller_package_id},
                    {"caller_family_id", context.caller_family_id},
                    {"caller_lease_handle", QString::number(context.caller_lease_handle)},
                    {"caller_lease_generation", QString::number(context.caller_lease_generation)},
                    {"request_id", context.request_id},
                    {"deadline_ns_from_now", QString::number(context.deadline_ns_from_now)},
                    {"external_cancellation", qint64(context.external_cancellation)},
                    {"ok", ok}});
    return 0;
}
