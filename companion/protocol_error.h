#pragma once

#include <QString>

namespace sorvane::companion {

enum class Protocol_error_code : qint32 {
    none = 0,
    invalid_utf8 = 1,
    message_too_large = 2,
    malformed_json = 3,
    root_not_object = 4,
    missing_field = 5,
    invalid_field_type = 6,
    field_out_of_range = 7,
    invalid_decimal_sequence = 8,
    json_depth_exceeded = 9,
    object_member_limit_exceeded = 10,
    collection_limit_exceeded = 11,
    json_value_limit_exceeded = 12,
    string_limit_exceeded = 13,
    unknown_message_type = 14,
    unknown_capability = 15,
    unknown_event = 16,
    unknown_operation = 17,
    protocol_major_mismatch = 18,
    protocol_minor_mismatch = 19,
    invalid_message = 20,
    invalid_state_transition = 21,
};

// The first failing check of a companion value; code none with empty texts is success.
struct Protocol_error {
    Protocol_error_code code = Protocol_error_code::none;
    QString field_path;
    QString message;

    bool failed() const { return code != Protocol_error_code::none; }
    friend bool operator==(const Protocol_error&, const Protocol_error&) = default;
};

Protocol_error protocol_error(Protocol_error_code code, const QString& field_path, const QString& message);

// The wire name of a code; "invalid_protocol_error" outside the enumeration.
QString protocol_error_code_name(Protocol_error_code code);

// Paths of members and array elements: "payload.sessions[3].session_id".
QString record_field_path(const QString& path, const QString& name);
QString array_field_path(const QString& path, qint64 index);

}
