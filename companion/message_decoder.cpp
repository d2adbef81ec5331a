#include "companion/message_decoder.h"

#include "companion/companion_preflight_limits.h"
#include "companion/companion_preflight_observer.h"
#include "companion/message_member_rules.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QtEndian>

namespace sorvane::companion {
namespace {

using Code = Protocol_error_code;

constexpr qsizetype record_header_bytes = 16;
constexpr quint32 record_version = 1;

Decode_result failed(const Protocol_error& error)
{
    Decode_result result;
    result.error = error;
    return result;
}

Protocol_error too_large(Message_size_class size_class)
{
    return protocol_error(Code::message_too_large, QStringLiteral("message"),
                          QStringLiteral("message exceeds %1 bytes").arg(maximum_message_bytes(size_class)));
}

quint32 header_field(QByteArrayView bytes, qsizetype offset)
{
    return qFromBigEndian<quint32>(bytes.data() + offset);
}

Protocol_error preflight_error(const Json_preflight_result& scan)
{
    const QString message_path = QStringLiteral("message");
    switch (scan.error) {
    case Json_preflight_error_code::invalid_utf8:
        return protocol_error(Code::invalid_utf8, message_path, scan.message);
    case Json_preflight_error_code::invalid_syntax:
        return protocol_error(Code::malformed_json, message_path, scan.message);
    case Json_preflight_error_code::depth_exceeded:
        return protocol_error(Code::json_depth_exceeded, message_path, scan.message);
    case Json_preflight_error_code::object_member_limit_exceeded:
        return protocol_error(Code::object_member_limit_exceeded, message_path, scan.message);
    case Json_preflight_error_code::array_item_limit_exceeded:
        return protocol_error(Code::collection_limit_exceeded, message_path, scan.message);
    case Json_preflight_error_code::value_limit_exceeded:
        return protocol_error(Code::json_value_limit_exceeded, message_path, scan.message);
    case Json_preflight_error_code::string_limit_exceeded:
        return protocol_error(Code::string_limit_exceeded, message_path, scan.message);
    case Json_preflight_error_code::invalid_number: {
        const QString member = captured_number_member(scan.error_context);
        return protocol_error(Code::field_out_of_range, member.isEmpty() ? message_path : member,
                              scan.message);
    }
    default:
        return protocol_error(Code::invalid_message, message_path, scan.message);
    }
}

// The class the message itself belongs to, known from the raw bytes the pre-scan captured.
Message_size_class own_size_class(const Preflight_metadata& metadata)
{
    if (metadata.type_capture.whole() && metadata.type_capture.view() == QByteArrayView("event") &&
        metadata.name_capture.whole())
        return event_message_size_class(metadata.name_capture.view());
    return Message_size_class::standard;
}

}

bool is_binary_application_record(QByteArrayView bytes)
{
    if (bytes.size() < record_header_bytes ||
        bytes.size() > maximum_message_bytes(Message_size_class::standard) || !bytes.startsWith("SCBE") ||
        header_field(bytes, 4) != record_version)
        return false;
    const quint64 json_length = header_field(bytes, 8);
    const quint64 attachment_length = header_field(bytes, 12);
    return json_length != 0 && attachment_length != 0 &&
           record_header_bytes + json_length + attachment_length == static_cast<quint64>(bytes.size());
}

Message_size_class message_size_class(const Companion_message& message)
{
    if (const Event_message* event = std::get_if<Event_message>(&message))
        return event_message_size_class(QStringView(event->name));
    return Message_size_class::standard;
}

Protocol_error validate_binary_attachment(QStringView event_name, qint64 attachment_bytes)
{
    const qint64 cap = maximum_event_binary_payload_bytes(event_name);
    if (cap == 0)
        return protocol_error(Code::invalid_message, QStringLiteral("binary_payload"),
                              QStringLiteral("event does not support a binary attachment"));
    if (attachment_bytes > cap)
        return protocol_error(Code::message_too_large, QStringLiteral("binary_payload"),
                              QStringLiteral("binary attachment exceeds %1 bytes").arg(cap));
    return {};
}

Decode_result decode_message(const QByteArray& bytes, Message_size_class size_class)
{
    if (bytes.size() > maximum_message_bytes(size_class))
        return failed(too_large(size_class));

    QByteArray json = bytes;
    QByteArrayView attachment;
    const bool record = bytes.startsWith("SCBE");
    if (record) {
        if (!is_binary_application_record(bytes))
            return failed(protocol_error(Code::invalid_message, QStringLiteral("message"),
                                         QStringLiteral("invalid binary application record")));
        const qsizetype json_length = header_field(bytes, 8);
        json = bytes.sliced(record_header_bytes, json_length);
        attachment = QByteArrayView(bytes).sliced(record_header_bytes + json_length);
    }

    Preflight_metadata metadata;
    Companion_preflight_observer observer(&metadata);
    const Json_preflight_result scan = preflight_json(json, k_companion_preflight_limits, &observer);
    if (scan.error != Json_preflight_error_code::none)
        return failed(preflight_error(scan));
    metadata.root_kind = scan.root_kind;

    const Message_size_class own_class = own_size_class(metadata);
    if (bytes.size() > maximum_message_bytes(own_class))
        return failed(too_large(own_class));
    if (metadata.root_kind != Json_root_kind::object)
        return failed(protocol_error(Code::root_not_object, QStringLiteral("message"),
                                     QStringLiteral("message root must be an object")));

    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parse_error);
    if (parse_error.error != QJsonParseError::NoError)
        return failed(
            protocol_error(Code::malformed_json, QStringLiteral("message"),
                           QStringLiteral("Qt rejected preflight JSON at byte %1").arg(parse_error.offset)));
    if (!document.isObject())
        return failed(protocol_error(Code::root_not_object, QStringLiteral("message"),
                                     QStringLiteral("message root must be an object")));

    Decode_result result = decode_object(document.object(), &metadata);
    if (result.error.failed())
        return result;
    if (record) {
        Event_message* event = std::get_if<Event_message>(&*result.message);
        if (!event)
            return failed(protocol_error(Code::invalid_message, QStringLiteral("type"),
                                         QStringLiteral("binary application record must carry an event")));
        const Protocol_error error = validate_binary_attachment(event->name, attachment.size());
        if (error.failed())
            return failed(error);
        event->binary_payload = attachment.toByteArray();
    }
    result.admitted_wire_bytes = bytes.size();
    result.admitted_json_values = scan.value_count;
    if (const Snapshot_part_message* part = std::get_if<Snapshot_part_message>(&*result.message))
        result.snapshot_part.emplace(*part, result.admitted_wire_bytes, result.admitted_json_values);
    return result;
}

}
