#include "companion/protocol_error.h"

namespace sorvane::companion {

Protocol_error protocol_error(Protocol_error_code code, const QString& field_path, const QString& message)
{
    return Protocol_error{code, field_path, message};
}

QString protocol_error_code_name(Protocol_error_code code)
{
    static constexpr const char* names[] = {
        "none",
        "invalid_utf8",
        "message_too_large",
        "malformed_json",
        "root_not_object",
        "missing_field",
        "invalid_field_type",
        "field_out_of_range",
        "invalid_decimal_sequence",
        "json_depth_exceeded",
        "object_member_limit_exceeded",
        "collection_limit_exceeded",
        "json_value_limit_exceeded",
        "string_limit_exceeded",
        "unknown_message_type",
        "unknown_capability",
        "unknown_event",
        "unknown_operation",
        "protocol_major_mismatch",
        "protocol_minor_mismatch",
        "invalid_message",
        "invalid_state_transition",
    };
    const auto index = static_cast<qint32>(code);
    if (index < 0 || index >= static_cast<qint32>(std::size(names)))
        return QStringLiteral("invalid_protocol_error");
    return QString::fromLatin1(names[index]);
}

QString record_field_path(const QString& path, const QString& name)
{
    return path.isEmpty() ? name : path + QLatin1Char('.') + name;
}

QString array_field_path(const QString& path, qint64 index)
{
    return QStringLiteral("%1[%2]").arg(path).arg(index);
}

}
