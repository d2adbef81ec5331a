#include "control/control_provider_boundary.h"

#include "control/control_json.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace qvx {
namespace {

constexpr quint32 min_request_size = 104;
constexpr quint32 min_response_size = 40;
constexpr quint32 min_extension_size = 12;
constexpr int invalid_request_code = 3;

const unsigned char empty_text[] = "";

}

quint32 qvx_provider_request_min_struct_size()
{
    return min_request_size;
}

quint32 qvx_provider_response_min_struct_size()
{
    return min_response_size;
}

bool qvx_provider_response_can_write(const qvx_provider_response_t& response)
{
    return response.struct_size >= min_response_size;
}

bool qvx_provider_request_deadline_policy(const qvx_provider_request_t& request, quint32* policy)
{
    if (!policy)
        return false;
    *policy = external_cancellation;
    if (request.struct_size < min_request_size)
        return false;
    const qvx_provider_request_extension_t* extension = request.extension;
    if (!extension)
        return true;
    if (extension->struct_size < min_extension_size || extension->version != 1 ||
        (extension->deadline_policy != external_cancellation && extension->deadline_policy != deadline))
        return false;
    *policy = extension->deadline_policy;
    return true;
}

QJsonValue qvx_provider_request_payload_value(const qvx_provider_request_t& request, bool* ok)
{
    if (ok)
        *ok = false;
    if (request.struct_size < min_request_size)
        return QJsonValue(QJsonValue::Undefined);
    if (request.payload_size == 0) {
        if (ok)
            *ok = true;
        return QJsonValue(QJsonObject());
    }
    if ((request.payload_size & 0x80000000u) != 0 || !request.payload)
        return QJsonValue(QJsonValue::Undefined);
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(request.payload),
                                                        qsizetype(request.payload_size)),
                                &error);
    if (error.error != QJsonParseError::NoError || (!document.isObject() && !document.isArray()))
        return QJsonValue(QJsonValue::Undefined);
    if (ok)
        *ok = true;
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

void qvx_clear_provider_response(int host_code, qvx_provider_response_t& response)
{
    if (!qvx_provider_response_can_write(response))
        return;
    response.host_code = quint32(host_code);
    response.payload = nullptr;
    response.payload_size = 0;
    response.error_code = nullptr;
    response.message = nullptr;
}

int qvx_finish_provider_response(int host_code, const QVariant& payload, const QString& error_code,
                                 const QString& message, Qvx_provider_response_buffers& buffers,
                                 qvx_provider_response_t& response)
{
    if (!qvx_provider_response_can_write(response))
        return invalid_request_code;
    buffers.payload = qvx_compact_json_bytes(payload);
    buffers.error_code = error_code.toUtf8();
    buffers.message = message.toUtf8();
    response.host_code = quint32(host_code);
    response.payload = buffers.payload.isNull()
                           ? empty_text
                           : reinterpret_cast<const unsigned char*>(buffers.payload.constData());
    response.payload_size = quint32(buffers.payload.size());
    response.error_code = error_code.isEmpty() ? nullptr : buffers.error_code.constData();
    response.message = message.isEmpty() ? nullptr : buffers.message.constData();
    return host_code;
}

}
