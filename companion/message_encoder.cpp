#include "companion/message_encoder.h"

#include "companion/json_value_bounds.h"
#include "companion/message_decoder.h"
#include "companion/message_member_rules.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtEndian>

#include <sodium.h>

#include <cstring>

namespace sorvane::companion {
namespace {

using Code = Protocol_error_code;

constexpr qint64 record_header_bytes = 16;

QString decimal(quint64 value)
{
    return QString::number(value, 10);
}

QJsonObject hello_object(const Hello_message& hello)
{
    QJsonObject versions;
    for (auto offer = hello.capability_versions.cbegin(); offer != hello.capability_versions.cend();
         ++offer) {
        QJsonArray list;
        for (const int version : offer.value())
            list.append(version);
        versions.insert(offer.key(), list);
    }
    QJsonObject object{{"type", "hello"},
                       {"protocol_major", hello.protocol_major},
                       {"protocol_minor", hello.protocol_minor},
                       {"installation_id", hello.installation_id},
                       {"client_id", hello.client_id},
                       {"credential_id", hello.credential_id},
                       {"credential", hello.credential},
                       {"capability_versions", versions}};
    if (hello.connection_attempt)
        object.insert("connection_attempt", encode_connection_attempt(*hello.connection_attempt));
    if (hello.desktop_peer)
        object.insert("desktop_peer", QJsonObject{{"version", hello.desktop_peer->version},
                                                  {"host_profile_id", hello.desktop_peer->host_profile_id},
                                                  {"installation_id", hello.desktop_peer->installation_id},
                                                  {"profile_id", hello.desktop_peer->profile_id}});
    return object;
}

QJsonObject welcome_object(const Welcome_message& welcome)
{
    QJsonObject versions;
    for (auto entry = welcome.capability_versions.cbegin(); entry != welcome.capability_versions.cend();
         ++entry)
        versions.insert(entry.key(), entry.value());
    return QJsonObject{{"type", "welcome"},
                       {"protocol_major", welcome.protocol_major},
                       {"protocol_minor", welcome.protocol_minor},
                       {"installation_id", welcome.installation_id},
                       {"instance_epoch", welcome.instance_epoch},
                       {"stream_id", welcome.stream_id},
                       {"next_mutation_sequence", decimal(welcome.next_mutation_sequence)},
                       {"server_time_ms", welcome.server_time_ms},
                       {"capability_versions", versions}};
}

QJsonObject snapshot_part_object(const Snapshot_part_message& part)
{
    QJsonObject object{{"type", "snapshot_part"},
                       {"instance_epoch", part.instance_epoch},
                       {"stream_id", part.stream_id},
                       {"sequence", decimal(part.sequence)},
                       {"server_time_ms", part.server_time_ms},
                       {"part_index", part.part_index},
                       {"part_count", part.part_count},
                       {"collection", snapshot_collection_name(part.collection)},
                       {"offset", part.offset},
                       {"records", part.records}};
    if (part.capability)
        object.insert("capability", *part.capability);
    return object;
}

QJsonObject event_object(const Event_message& event)
{
    return QJsonObject{{"type", "event"},
                       {"instance_epoch", event.instance_epoch},
                       {"stream_id", event.stream_id},
                       {"sequence", decimal(event.sequence)},
                       {"name", event.name},
                       {"payload", event.payload}};
}

QJsonObject request_object(const Request_message& request)
{
    QJsonObject object{{"type", "request"},
                       {"request_id", request.request_id},
                       {"operation", request.operation},
                       {"arguments", request.arguments}};
    if (request.mutation_sequence)
        object.insert("mutation_sequence", decimal(*request.mutation_sequence));
    return object;
}

QJsonObject response_object(const Response_message& response)
{
    QJsonObject object{{"type", "response"}, {"request_id", response.request_id}, {"ok", response.ok}};
    if (response.mutation_sequence)
        object.insert("mutation_sequence", decimal(*response.mutation_sequence));
    if (response.next_mutation_sequence)
        object.insert("next_mutation_sequence", decimal(*response.next_mutation_sequence));
    if (response.ok)
        object.insert("result", response.result);
    else if (response.error)
        object.insert("error",
                      QJsonObject{{"code", response.error->code}, {"message", response.error->message}});
    return object;
}

QJsonObject object_from_message(const Companion_message& message)
{
    return std::visit(
        [](const auto& record) -> QJsonObject {
            using Record = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<Record, Hello_message>)
                return hello_object(record);
            else if constexpr (std::is_same_v<Record, Welcome_message>)
                return welcome_object(record);
            else if constexpr (std::is_same_v<Record, Snapshot_part_message>)
                return snapshot_part_object(record);
            else if constexpr (std::is_same_v<Record, Event_message>)
                return event_object(record);
            else if constexpr (std::is_same_v<Record, Request_message>)
                return request_object(record);
            else
                return response_object(record);
        },
        message);
}

// Rules the JSON form cannot show, because only one side of each is written.
Protocol_error validate_caller_state(const Companion_message& message)
{
    if (const Event_message* event = std::get_if<Event_message>(&message)) {
        if (!event->binary_payload.isEmpty())
            return validate_binary_attachment(event->name, event->binary_payload.size());
    }
    if (const Response_message* response = std::get_if<Response_message>(&message)) {
        if (response->ok && response->error)
            return protocol_error(Code::invalid_message, QStringLiteral("error"),
                                  QStringLiteral("successful response must not carry error"));
        if (!response->ok && !response->result.isEmpty())
            return protocol_error(Code::invalid_message, QStringLiteral("result"),
                                  QStringLiteral("failed response must not carry result"));
    }
    return {};
}

QByteArray serialize_message(const Companion_message& message, const QJsonObject& object,
                             Protocol_error* error)
{
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const Message_size_class size_class = message_size_class(message);
    const qint64 limit = maximum_message_bytes(size_class);
    const Event_message* event = std::get_if<Event_message>(&message);
    const qint64 attachment = event ? event->binary_payload.size() : 0;
    const qint64 header = attachment > 0 ? record_header_bytes : 0;
    if (json.size() > limit - attachment - header) {
        *error = protocol_error(Code::message_too_large, QStringLiteral("message"),
                                QStringLiteral("message exceeds %1 bytes").arg(limit));
        return {};
    }
    if (attachment == 0)
        return json;
    QByteArray record(record_header_bytes, Qt::Uninitialized);
    std::memcpy(record.data(), "SCBE", 4);
    qToBigEndian<quint32>(1, record.data() + 4);
    qToBigEndian<quint32>(static_cast<quint32>(json.size()), record.data() + 8);
    qToBigEndian<quint32>(static_cast<quint32>(attachment), record.data() + 12);
    record.reserve(record_header_bytes + json.size() + attachment);
    record.append(json);
    record.append(event->binary_payload);
    return record;
}

struct Encoded {
    QByteArray bytes;
    qint64 json_values = 0;
};

Encoded validate_and_encode(const Companion_message& message, Protocol_error* error)
{
    *error = validate_caller_state(message);
    if (error->failed())
        return {};
    const QJsonObject object = object_from_message(message);
    qint64 json_values = 0;
    *error = validate_json_value(object, 1, QStringLiteral("message"), &json_values, nullptr);
    if (error->failed())
        return {};
    *error = decode_object(object, nullptr).error;
    if (error->failed())
        return {};
    return Encoded{serialize_message(message, object, error), json_values};
}

QByteArray digest_of(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

Protocol_error publication_error(Code code, const QString& message)
{
    return protocol_error(code, QStringLiteral("publication"), message);
}

// The certified path: cheap checks, the serialisation, and the certified bytes exactly.
QByteArray encode_certified(const Companion_message& message, qint64 wire_bytes, quint64 json_values,
                            Message_size_class certified_class, const QByteArray& digest,
                            Protocol_error* error)
{
    Protocol_error failure = validate_caller_state(message);
    if (!failure.failed() && (wire_bytes < 1 || json_values < 1 || json_values > 1000000))
        failure = publication_error(Code::invalid_message,
                                    QStringLiteral("publication proof has invalid resource metrics"));
    if (!failure.failed() && message_size_class(message) != certified_class)
        failure = publication_error(Code::invalid_message,
                                    QStringLiteral("publication proof has the wrong message family"));
    if (!failure.failed() && wire_bytes > maximum_message_bytes(certified_class))
        failure = publication_error(
            Code::message_too_large,
            QStringLiteral("publication proof exceeds %1 bytes").arg(maximum_message_bytes(certified_class)));
    QByteArray bytes;
    if (!failure.failed())
        bytes = serialize_message(message, object_from_message(message), &failure);
    if (!failure.failed() && bytes.isEmpty())
        failure = publication_error(Code::invalid_message,
                                    QStringLiteral("validated publication did not serialize"));
    // A same-length change still changes the digest.
    if (!failure.failed()) {
        const QByteArray actual = digest_of(bytes);
        if (bytes.size() != wire_bytes || actual.size() != digest.size() ||
            sodium_memcmp(actual.constData(), digest.constData(), static_cast<std::size_t>(digest.size())) !=
                0)
            failure = publication_error(Code::invalid_message,
                                        QStringLiteral("validated publication changed after certification"));
    }
    if (error)
        *error = failure;
    return failure.failed() ? QByteArray() : bytes;
}

}

Validated_companion_snapshot_part::Validated_companion_snapshot_part(Snapshot_part_message message,
                                                                     qint64 certified_wire_bytes,
                                                                     quint64 certified_json_values,
                                                                     QByteArray certified_digest)
    : message_(std::move(message)), certified_wire_bytes_(certified_wire_bytes),
      certified_json_values_(certified_json_values), certified_digest_(std::move(certified_digest))
{
}

Validated_companion_event::Validated_companion_event(Event_message message, qint64 certified_wire_bytes,
                                                     quint64 certified_json_values,
                                                     Message_size_class certified_size_class,
                                                     QByteArray certified_digest)
    : message_(std::move(message)), certified_wire_bytes_(certified_wire_bytes),
      certified_json_values_(certified_json_values), certified_size_class_(certified_size_class),
      certified_digest_(std::move(certified_digest))
{
}

QByteArray encode_message(const Companion_message& message, Protocol_error* error)
{
    Protocol_error failure;
    Encoded encoded = validate_and_encode(message, &failure);
    if (error)
        *error = failure;
    return failure.failed() ? QByteArray() : std::move(encoded.bytes);
}

Protocol_error validate_message(const Companion_message& message)
{
    Protocol_error failure;
    validate_and_encode(message, &failure);
    return failure;
}

std::optional<Validated_companion_snapshot_part> certify_snapshot_part(Snapshot_part_message message,
                                                                       Protocol_error* error)
{
    Protocol_error failure;
    const Encoded encoded = validate_and_encode(Companion_message(message), &failure);
    if (error)
        *error = failure;
    if (failure.failed())
        return std::nullopt;
    return Validated_companion_snapshot_part(std::move(message), encoded.bytes.size(),
                                             static_cast<quint64>(encoded.json_values),
                                             digest_of(encoded.bytes));
}

std::optional<Validated_companion_event> certify_event(Event_message message, Protocol_error* error)
{
    Protocol_error failure;
    const Companion_message wrapped(message);
    const Encoded encoded = validate_and_encode(wrapped, &failure);
    if (error)
        *error = failure;
    if (failure.failed())
        return std::nullopt;
    const Message_size_class size_class = message_size_class(wrapped);
    return Validated_companion_event(std::move(message), encoded.bytes.size(),
                                     static_cast<quint64>(encoded.json_values), size_class,
                                     digest_of(encoded.bytes));
}

QByteArray encode_message(Validated_companion_snapshot_part proof, Protocol_error* error)
{
    return encode_certified(Companion_message(std::move(proof.message_)), proof.certified_wire_bytes_,
                            proof.certified_json_values_, Message_size_class::standard,
                            proof.certified_digest_, error);
}

QByteArray encode_message(Validated_companion_event proof, Protocol_error* error)
{
    return encode_certified(Companion_message(std::move(proof.message_)), proof.certified_wire_bytes_,
                            proof.certified_json_values_, proof.certified_size_class_,
                            proof.certified_digest_, error);
}

}
