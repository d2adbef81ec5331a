#include "control/control_json.h"

namespace qvx::remote_control_internal {

QByteArray ok_envelope_bytes(const QJsonValue& payload)
{
    QJsonObject envelope;
    envelope.insert(QStringLiteral("ok"), true);
    envelope.insert(QStringLiteral("payload"), payload);
    return compact_json_bytes(envelope);
}

std::string ok_envelope_string(const QJsonValue& payload)
{
    return ok_envelope_bytes(payload).toStdString();
}

std::string result_envelope_string(const QVX_control_result& result)
{
    if (result.ok)
        return ok_envelope_string(qvx_control_json_value(result.payload, as_null));
    QJsonObject envelope;
    envelope.insert(QStringLiteral("ok"), false);
    envelope.insert(QStringLiteral("error"), result.message);
    if (!result.error_code.isEmpty())
        envelope.insert(QStringLiteral("error_code"), result.error_code);
    if (result.payload.isValid() && !result.payload.isNull())
        envelope.insert(QStringLiteral("payload"), qvx_control_json_value(result.payload, as_null));
    return compact_json_string(envelope);
}

QVX_control_result coded_failure(QVX_control_error_code code, const QString& message)
{
    return QVX_control_result::failure(code, message, QVariant());
}

QVX_control_result validation_failure(QVX_control_error_code code, const QString& message)
{
    return coded_failure(code, message);
}

QVX_control_result event_validation_failure(QVX_control_error_code code, const QString& message)
{
    return coded_failure(code, message);
}

QVX_control_result instance_enumeration_failure(QVX_control_error_code code, const QString& message)
{
    return coded_failure(code, message);
}

}
