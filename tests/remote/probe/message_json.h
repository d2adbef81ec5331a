#pragma once

#include "remote/qvx_remote_ui_messages.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>

namespace qvx::remote_probe {

// The probe's JSON form of an input message: the fields by name, "touch" and "file_drop" as objects,
// "text" as a string or "text_hex" as raw bytes. Floats are numbers or "nan", "inf", "-inf", "-0"; 64-bit
// numbers beyond the signed range are decimal strings. Absent fields keep their defaults.
struct Message_from_json {
    std::optional<qvx_ui_input_message_t> message;
    QString error;
};

Message_from_json message_from_json(const QJsonObject& object);
// Every plain field; "touch" and "file_drop" only when present.
QJsonObject message_to_json(const qvx_ui_input_message_t& message);
// A number, or a decimal string beyond the signed range.
QJsonValue unsigned_value(std::uint64_t value);
// A number, or "nan", "inf", "-inf", "-0".
QJsonValue real_value(double value);

}
