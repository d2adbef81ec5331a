/*
 * Declares the conversions between the router's own types and the two forms a provider call takes
 * at its boundary: the C structs with integer host codes, and JSON text for a worker. Functions
 * that parse report failure through a bool, either returned or written to ok, so a returned value
 * means something only once that flag has been checked. Deadlines travel as nanoseconds counted
 * from now, and the checks for them accept one common range.
 */
#pragma once

#include "control/control_result.h"
#include "control/qvx_provider_abi.h"

#include <QByteArray>
#include <QJsonValue>

#include <chrono>
#include <memory>
#include <string>

namespace qvx {

// A forward declaration is enough, because the router appears below only by reference and inside a
// shared_ptr.
class QVX_control_router;

// The values start at 1, so a zeroed field matches neither policy. The same holds for the request
// kinds below.
enum QVX_provider_request_deadline_policy : quint32 { external_cancellation = 1, deadline = 2 };

// Request kinds when a request travels to a worker.
enum QVX_provider_request_kind : quint32 {
    provider_action = 1,
    provider_state = 2,
    provider_enumeration = 3
};

// Owns what a finished response points at, until the same buffers answer the next request.
struct Qvx_provider_response_buffers {
    // A QByteArray may move its data when it is changed, so a pointer into one of these buffers
    // holds only while the buffer is alive and unmodified.
    QByteArray payload;
    QByteArray error_code;
    QByteArray message;
};

struct QVX_provider_transport_response {
    int host_code = 7;
    QVariant payload;
    QString message;
    QString error_code;
};

struct QVX_provider_transport_call_context {
    QString caller_session_id;
    quint64 caller_worker_generation = 0;
    QString caller_package_id;
    QString caller_family_id;
    quint64 caller_lease_handle = 0;
    quint32 caller_lease_generation = 0;
    QString request_id;
    // A duration, not a point in time, so both ends need no common clock. It does not shrink by
    // itself while the call is waiting.
    quint64 deadline_ns_from_now = 0;
    quint32 external_cancellation = 0;
};

quint32 qvx_provider_request_min_struct_size();
quint32 qvx_provider_response_min_struct_size();
bool qvx_provider_response_can_write(const qvx_provider_response_t& response);
bool qvx_provider_request_deadline_policy(const qvx_provider_request_t& request, quint32* policy);
QJsonValue qvx_provider_request_payload_value(const qvx_provider_request_t& request, bool* ok);
void qvx_clear_provider_response(int host_code, qvx_provider_response_t& response);
// The buffers belong to the caller and must outlive every read of the response, as the response
// only points into them.
int qvx_finish_provider_response(int host_code, const QVariant& payload, const QString& error_code,
                                 const QString& message, Qvx_provider_response_buffers& buffers,
                                 qvx_provider_response_t& response);

int qvx_host_code_from_control_result(const QVX_control_result& result);
QVX_control_result qvx_control_result_from_host_code(int host_code);
QVX_control_result qvx_provider_request_result_from_host_code(quint32 kind, int host_code, QVariant payload,
                                                              QString message, QString error_code);
QVX_control_result qvx_provider_action_result_from_host_code(int host_code, QVariant payload, QString message,
                                                             QString error_code);

// Valid means 1 to 2^63 - 1: the value is read as signed, so zero and anything with the top bit
// set is refused.
bool qvx_provider_deadline_ns_from_now_is_valid(quint64 deadline_ns_from_now);
// Returns false for a null timeout. Otherwise timeout is written even on failure, when it becomes
// zero.
bool qvx_provider_deadline_timeout(quint64 deadline_ns_from_now, std::chrono::nanoseconds* timeout);
// On failure the output is 0, provided the pointer itself is not null.
bool qvx_provider_deadline_ns_from_variant(const QVariant& value, quint64* deadline_ns_from_now);

std::string qvx_provider_transport_call_context_json(const QVX_control_call_context& context,
                                                     const QString& request_id, quint64 deadline_ns_from_now,
                                                     QVX_provider_request_deadline_policy policy);
QVX_provider_transport_call_context qvx_provider_transport_call_context_from_json(const std::string& text,
                                                                                  bool* ok);
std::string qvx_provider_transport_response_json(const QVX_provider_transport_response& response);
QVX_provider_transport_response qvx_provider_transport_response_from_json(const std::string& text, bool* ok);

bool qvx_control_arguments_are_valid(const QVariantMap& arguments, qint64 max_bytes);
QByteArray qvx_compact_json_bytes(const QVariant& value);
QVariant qvx_json_variant_from_bytes(const uchar* data, quint32 size, bool* ok);
QVariantMap qvx_json_object_from_string(const std::string& text, bool* ok);
QVariantMap qvx_provider_class_payload(const QVariantMap& catalogue, const QString& class_id);
int qvx_provider_class_lease_generation(const QVariantMap& catalogue, const QString& class_id);
int qvx_provider_class_lease_generation(const QVariantMap& catalogue, const QString& class_id,
                                        const QString& provider_namespace);
int qvx_provider_class_lease_generation(const QVX_control_router& router, const QString& class_id);
int qvx_provider_class_lease_generation(const QVX_control_router& router, const QString& class_id,
                                        const QString& provider_namespace);
int qvx_provider_class_lease_generation(const std::shared_ptr<QVX_control_router>& router,
                                        const QString& class_id, const QString& provider_namespace);

}
