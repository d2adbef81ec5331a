#include "companion/message_member_rules.h"

#include "companion/capability_versions.h"
#include "companion/json_value_bounds.h"
#include "companion/protocol_vocabulary.h"
#include "companion/session_records.h"
#include "companion/wire_text.h"

#include <QJsonArray>
#include <QSet>

#include <cmath>
#include <limits>

namespace sorvane::companion {
namespace {

using Code = Protocol_error_code;
using Metadata = Preflight_metadata;

constexpr qint64 maximum_exact_integer = 9007199254740991;

QString child_path(const QString& parent, const QString& name)
{
    return record_field_path(parent, name);
}

QString child_path(const QString& parent, qint64 index)
{
    return array_field_path(parent, index);
}

Protocol_error missing(const QString& path)
{
    return protocol_error(Code::missing_field, path, QStringLiteral("required field is missing"));
}

Protocol_error read_string(const QJsonObject& object, const QString& name, QString* value, qint64 max_bytes)
{
    const QJsonValue member = object.value(name);
    if (member.isUndefined())
        return missing(name);
    if (!member.isString())
        return protocol_error(Code::invalid_field_type, name, QStringLiteral("field must be a string"));
    const QString text = member.toString();
    if (text.isEmpty())
        return protocol_error(Code::field_out_of_range, name, QStringLiteral("field must not be empty"));
    const Protocol_error error = validate_utf8_size(text, max_bytes, name, nullptr);
    if (!error.failed())
        *value = text;
    return error;
}

const Number_capture* number_capture(const Metadata& metadata, const QString& name)
{
    static const char* const names[] = {"protocol_major", "protocol_minor", "server_time_ms",
                                        "part_index",     "part_count",     "offset"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (name == QLatin1String(names[i]))
            return &metadata.numbers[i];
    }
    return nullptr;
}

Protocol_error read_integer(const QJsonObject& object, const QString& name, qint64 minimum, qint64 maximum,
                            qint64* value, const Metadata* metadata)
{
    const QJsonValue member = object.value(name);
    if (member.isUndefined())
        return missing(name);
    if (!member.isDouble())
        return protocol_error(Code::invalid_field_type, name, QStringLiteral("field must be a JSON number"));
    const Protocol_error out_of_range =
        protocol_error(Code::field_out_of_range, name,
                       QStringLiteral("field must be an integer in [%1, %2]").arg(minimum).arg(maximum));
    if (metadata) {
        const Number_capture* capture = number_capture(*metadata, name);
        if (!capture || !capture->present || capture->overflow || capture->view().contains('.') ||
            capture->view().contains('e') || capture->view().contains('E'))
            return protocol_error(Code::field_out_of_range, name,
                                  QStringLiteral("field must use an exact integer JSON lexeme"));
        bool ok = false;
        const qint64 number = capture->view().toLongLong(&ok, 10);
        if (!ok || number < minimum || number > maximum)
            return out_of_range;
        *value = number;
        return {};
    }
    const double number = member.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || number < static_cast<double>(minimum) ||
        number > static_cast<double>(maximum))
        return out_of_range;
    *value = static_cast<qint64>(number);
    return {};
}

Protocol_error parse_decimal_sequence(const QJsonObject& object, const QString& name, quint64* value)
{
    QString text;
    const Protocol_error error = read_string(object, name, &text, 20);
    if (error.failed())
        return error;
    const auto fail = [&](const char* message) {
        return protocol_error(Code::invalid_decimal_sequence, name, QLatin1String(message));
    };
    if (text.size() > 1 && text.front() == u'0')
        return fail("decimal sequence must use canonical digits");
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return fail("decimal sequence must contain ASCII digits only");
    }
    const std::optional<quint64> number = parse_canonical_decimal(text);
    if (!number)
        return fail("decimal sequence exceeds the unsigned 64-bit range");
    *value = *number;
    return {};
}

Protocol_error read_object(const QJsonObject& object, const QString& name, QJsonObject* value)
{
    const QJsonValue member = object.value(name);
    if (member.isUndefined())
        return missing(name);
    if (!member.isObject())
        return protocol_error(Code::invalid_field_type, name, QStringLiteral("field must be an object"));
    *value = member.toObject();
    return {};
}

Protocol_error decode_version(const QJsonObject& object, qint32* major, qint32* minor,
                              const Metadata* metadata)
{
    qint64 value = 0;
    Protocol_error error = read_integer(object, QStringLiteral("protocol_major"), 0, 65535, &value, metadata);
    if (error.failed())
        return error;
    if (value != 1)
        return protocol_error(Code::protocol_major_mismatch, QStringLiteral("protocol_major"),
                              QStringLiteral("peer major %1 does not match %2").arg(value).arg(1));
    error = read_integer(object, QStringLiteral("protocol_minor"), 0, 65535, &value, metadata);
    if (error.failed())
        return error;
    if (value != 0)
        return protocol_error(
            Code::protocol_minor_mismatch, QStringLiteral("protocol_minor"),
            QStringLiteral("peer minor %1 does not match frozen minor %2").arg(value).arg(0));
    *major = 1;
    *minor = 0;
    return {};
}

// A finite integral number from 1 to 65535.
std::optional<int> capability_version(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || number < 1 || number > 65535)
        return std::nullopt;
    return static_cast<int>(number);
}

Protocol_error inexact_capability_versions()
{
    return protocol_error(Code::field_out_of_range, QStringLiteral("capability_versions"),
                          QStringLiteral("capability versions must use exact integer JSON lexemes"));
}

Decode_result failed(const Protocol_error& error)
{
    Decode_result result;
    result.error = error;
    return result;
}

Decode_result decoded(Companion_message message)
{
    Decode_result result;
    result.message = std::move(message);
    return result;
}

Decode_result decode_hello(const QJsonObject& object, const Metadata* metadata)
{
    Hello_message hello;
    if (const Protocol_error error =
            decode_version(object, &hello.protocol_major, &hello.protocol_minor, metadata);
        error.failed())
        return failed(error);
    if (const Protocol_error error =
            read_string(object, QStringLiteral("installation_id"), &hello.installation_id, 256);
        error.failed())
        return failed(error);
    if (const Protocol_error error = read_string(object, QStringLiteral("client_id"), &hello.client_id, 256);
        error.failed())
        return failed(error);
    if (const Protocol_error error =
            read_string(object, QStringLiteral("credential_id"), &hello.credential_id, 256);
        error.failed())
        return failed(error);
    if (const Protocol_error error =
            read_string(object, QStringLiteral("credential"), &hello.credential, 1024);
        error.failed())
        return failed(error);

    const QString versions_name = QStringLiteral("capability_versions");
    const QJsonValue versions = object.value(versions_name);
    if (!versions.isUndefined()) {
        if (!versions.isObject())
            return failed(protocol_error(Code::invalid_field_type, versions_name,
                                         QStringLiteral("capability offers must be an object")));
        const QJsonObject offers = versions.toObject();
        for (auto offer = offers.constBegin(); offer != offers.constEnd(); ++offer) {
            const QString path = child_path(versions_name, offer.key());
            if (!offer.value().isArray())
                return failed(protocol_error(Code::invalid_field_type, path,
                                             QStringLiteral("capability offer must be an array")));
            const QJsonArray items = offer.value().toArray();
            QList<int>& list = hello.capability_versions[offer.key()];
            for (qsizetype i = 0; i < items.size(); ++i) {
                const std::optional<int> version = capability_version(items.at(i));
                if (!version)
                    return failed(protocol_error(Code::field_out_of_range, child_path(path, i),
                                                 QStringLiteral("capability version is invalid")));
                list.append(*version);
            }
        }
        if (const Protocol_error error =
                validate_capability_version_offers(hello.capability_versions, versions_name);
            error.failed())
            return failed(error);
        if (metadata && !metadata->capability_versions_exact)
            return failed(inexact_capability_versions());
    }

    const QJsonValue attempt = object.value(QLatin1String("connection_attempt"));
    if (!attempt.isUndefined()) {
        const QString path = QStringLiteral("connection_attempt");
        if (!attempt.isObject())
            return failed(protocol_error(Code::invalid_message, path,
                                         QStringLiteral("connection attempt must be an object")));
        hello.connection_attempt = decode_connection_attempt(attempt.toObject());
        if (!hello.connection_attempt)
            return failed(
                protocol_error(Code::invalid_message, path, QStringLiteral("connection attempt is invalid")));
    }

    const QJsonValue peer_value = object.value(QLatin1String("desktop_peer"));
    if (!peer_value.isUndefined()) {
        const QJsonObject peer = peer_value.toObject();
        const QJsonValue version = peer.value(QLatin1String("version"));
        const double number = version.isDouble() ? version.toDouble() : 0;
        const qint32 v = std::isfinite(number) && std::trunc(number) == number &&
                                 number >= std::numeric_limits<qint32>::min() &&
                                 number <= std::numeric_limits<qint32>::max()
                             ? static_cast<qint32>(number)
                             : 0;
        Desktop_peer_hello desktop{v, peer.value(QLatin1String("host_profile_id")).toString(),
                                   peer.value(QLatin1String("installation_id")).toString(),
                                   peer.value(QLatin1String("profile_id")).toString()};
        if (peer.size() != 4 || version != QJsonValue(v) || v < 1 ||
            !is_canonical_identity(desktop.host_profile_id) ||
            !is_canonical_identity(desktop.installation_id) || !is_canonical_identity(desktop.profile_id))
            return failed(protocol_error(Code::invalid_message, QStringLiteral("desktop_peer"),
                                         QStringLiteral("desktop peer identity is invalid")));
        hello.desktop_peer = desktop;
    }
    return decoded(std::move(hello));
}

Decode_result decode_welcome(const QJsonObject& object, const Metadata* metadata)
{
    Welcome_message welcome;
    if (const Protocol_error error =
            decode_version(object, &welcome.protocol_major, &welcome.protocol_minor, metadata);
        error.failed())
        return failed(error);
    if (const Protocol_error error =
            read_string(object, QStringLiteral("installation_id"), &welcome.installation_id, 256);
        error.failed())
        return failed(error);
    if (const Protocol_error error =
            read_string(object, QStringLiteral("instance_epoch"), &welcome.instance_epoch, 256);
        error.failed())
        return failed(error);
    if (const Protocol_error error =
            read_string(object, QStringLiteral("stream_id"), &welcome.stream_id, 256);
        error.failed())
        return failed(error);
    if (const Protocol_error error = parse_decimal_sequence(object, QStringLiteral("next_mutation_sequence"),
                                                            &welcome.next_mutation_sequence);
        error.failed())
        return failed(error);
    if (const Protocol_error error = read_integer(object, QStringLiteral("server_time_ms"), 0,
                                                  maximum_exact_integer, &welcome.server_time_ms, metadata);
        error.failed())
        return failed(error);
    const QString versions_name = QStringLiteral("capability_versions");
    const QJsonValue versions = object.value(versions_name);
    if (!versions.isUndefined()) {
        if (!versions.isObject())
            return failed(protocol_error(Code::invalid_field_type, versions_name,
                                         QStringLiteral("capability selection must be an object")));
        const QJsonObject selection = versions.toObject();
        for (auto entry = selection.constBegin(); entry != selection.constEnd(); ++entry) {
            const std::optional<int> version = capability_version(entry.value());
            if (!version)
                return failed(protocol_error(Code::field_out_of_range, child_path(versions_name, entry.key()),
                                             QStringLiteral("selected capability version is invalid")));
            welcome.capability_versions.insert(entry.key(), *version);
        }
        if (const Protocol_error error =
                validate_capability_version_selection(welcome.capability_versions, versions_name);
            error.failed())
            return failed(error);
        if (metadata && !metadata->capability_versions_exact)
            return failed(inexact_capability_versions());
    }
    return decoded(std::move(welcome));
}

Protocol_error check_snapshot_records(const Snapshot_part_message& part, const Metadata* metadata)
{
    QSet<QString> session_ids;
    session_ids.reserve(part.records.size());
    for (qsizetype i = 0; i < part.records.size(); ++i) {
        const QString path = child_path(QStringLiteral("records"), i);
        const QJsonValue element = part.records.at(i);
        if (!element.isObject())
            return protocol_error(Code::invalid_field_type, path,
                                  QStringLiteral("snapshot record must be an object"));
        const QJsonObject record = element.toObject();
        const Protocol_error error = validate_complete_session_record(record, path);
        if (error.failed())
            return error;
        const QString session_id = record.value(QLatin1String("session_id")).toString();
        if (session_ids.contains(session_id))
            return protocol_error(Code::invalid_message, child_path(path, QStringLiteral("session_id")),
                                  QStringLiteral("session_id must not be repeated"));
        session_ids.insert(session_id);
    }
    if (metadata && !metadata->record_session_integers_exact)
        return protocol_error(Code::field_out_of_range, QStringLiteral("records"),
                              QStringLiteral("session integers must use exact integer JSON lexemes"));
    return {};
}

// The members that place a snapshot part or an event in its stream.
Protocol_error read_stream_position(const QJsonObject& object, QString* instance_epoch, QString* stream_id,
                                    quint64* sequence)
{
    if (const Protocol_error error = read_string(object, QStringLiteral("instance_epoch"), instance_epoch, 256);
        error.failed())
        return error;
    if (const Protocol_error error = read_string(object, QStringLiteral("stream_id"), stream_id, 256);
        error.failed())
        return error;
    return parse_decimal_sequence(object, QStringLiteral("sequence"), sequence);
}

Decode_result decode_snapshot_part(const QJsonObject& object, const Metadata* metadata)
{
    Snapshot_part_message part;
    if (const Protocol_error error =
            read_stream_position(object, &part.instance_epoch, &part.stream_id, &part.sequence);
        error.failed())
        return failed(error);
    if (part.sequence != 0)
        return failed(protocol_error(Code::invalid_decimal_sequence, QStringLiteral("sequence"),
                                     QStringLiteral("snapshot part sequence must be 0")));
    if (const Protocol_error error = read_integer(object, QStringLiteral("server_time_ms"), 0,
                                                  maximum_exact_integer, &part.server_time_ms, metadata);
        error.failed())
        return failed(error);
    if (const Protocol_error error =
            read_integer(object, QStringLiteral("part_index"), 0, 131071, &part.part_index, metadata);
        error.failed())
        return failed(error);
    if (const Protocol_error error =
            read_integer(object, QStringLiteral("part_count"), 1, 131072, &part.part_count, metadata);
        error.failed())
        return failed(error);
    if (part.part_index >= part.part_count)
        return failed(protocol_error(Code::field_out_of_range, QStringLiteral("part_index"),
                                     QStringLiteral("snapshot part index must be below part count")));
    QString collection;
    if (const Protocol_error error = read_string(object, QStringLiteral("collection"), &collection, 256);
        error.failed())
        return failed(error);
    const std::optional<Snapshot_collection> known = snapshot_collection_from_name(collection);
    if (!known)
        return failed(protocol_error(Code::field_out_of_range, QStringLiteral("collection"),
                                     QStringLiteral("snapshot collection is not supported")));
    part.collection = *known;
    if (const Protocol_error error =
            read_integer(object, QStringLiteral("offset"), 0, 32768, &part.offset, metadata);
        error.failed())
        return failed(error);

    const QString records_name = QStringLiteral("records");
    const QJsonValue records = object.value(records_name);
    if (records.isUndefined())
        return failed(missing(records_name));
    if (!records.isArray())
        return failed(
            protocol_error(Code::invalid_field_type, records_name, QStringLiteral("field must be an array")));
    part.records = records.toArray();
    if (part.records.size() > 32768)
        return failed(protocol_error(Code::collection_limit_exceeded, records_name,
                                     QStringLiteral("snapshot fragment exceeds %1 records").arg(32768)));

    const bool sessions = part.collection == Snapshot_collection::sessions;
    const QJsonValue capability = object.value(QLatin1String("capability"));
    if (!capability.isUndefined() && (sessions || part.offset != 0))
        return failed(
            protocol_error(Code::invalid_message, QStringLiteral("capability"),
                           QStringLiteral("capability is valid only on the first optional fragment")));
    if (capability.isUndefined() && !sessions && part.offset == 0 && !part.records.isEmpty())
        return failed(protocol_error(Code::missing_field, QStringLiteral("capability"),
                                     QStringLiteral("an envelope-free optional slot must be empty")));
    if (!capability.isUndefined()) {
        const Capability_envelope_header_result header =
            decode_capability_envelope_header(capability, QStringLiteral("capability"));
        if (header.error.failed())
            return failed(header.error);
        part.capability = capability;
    }
    if (const Protocol_error error = sessions ? check_snapshot_records(part, metadata) : Protocol_error{};
        error.failed())
        return failed(error);
    return decoded(std::move(part));
}

Decode_result decode_event(const QJsonObject& object, const Metadata* metadata)
{
    Event_message event;
    if (const Protocol_error error =
            read_stream_position(object, &event.instance_epoch, &event.stream_id, &event.sequence);
        error.failed())
        return failed(error);
    if (event.sequence == 0)
        return failed(protocol_error(Code::invalid_decimal_sequence, QStringLiteral("sequence"),
                                     QStringLiteral("event sequence must be at least 1")));
    if (const Protocol_error error = read_string(object, QStringLiteral("name"), &event.name, 256);
        error.failed())
        return failed(error);
    if (!is_allowed_event_name(event.name))
        return failed(protocol_error(Code::unknown_event, QStringLiteral("name"),
                                     QStringLiteral("event name is not supported")));
    if (const Protocol_error error = read_object(object, QStringLiteral("payload"), &event.payload);
        error.failed())
        return failed(error);
    if (const Protocol_error error = validate_event_payload(event.name, event.payload); error.failed())
        return failed(error);
    if (event.name == QLatin1String("sessions.upserted") && metadata &&
        !metadata->payload_session_integers_exact)
        return failed(protocol_error(Code::field_out_of_range, QStringLiteral("payload.sessions"),
                                     QStringLiteral("session integers must use exact integer JSON lexemes")));
    return decoded(std::move(event));
}

Decode_result decode_request(const QJsonObject& object)
{
    Request_message request;
    if (const Protocol_error error =
            read_string(object, QStringLiteral("request_id"), &request.request_id, 256);
        error.failed())
        return failed(error);
    if (const Protocol_error error =
            read_string(object, QStringLiteral("operation"), &request.operation, 256);
        error.failed())
        return failed(error);
    if (!is_allowed_operation_name(request.operation))
        return failed(protocol_error(Code::unknown_operation, QStringLiteral("operation"),
                                     QStringLiteral("operation name is not supported")));
    const QString sequence_name = QStringLiteral("mutation_sequence");
    if (object.contains(sequence_name)) {
        quint64 sequence = 0;
        if (const Protocol_error error = parse_decimal_sequence(object, sequence_name, &sequence);
            error.failed())
            return failed(error);
        request.mutation_sequence = sequence;
    }
    const bool mutating = is_mutating_operation(request.operation);
    if (mutating && !request.mutation_sequence)
        return failed(protocol_error(Code::missing_field, sequence_name,
                                     QStringLiteral("mutating operation requires a mutation sequence")));
    if (!mutating && request.mutation_sequence)
        return failed(
            protocol_error(Code::invalid_message, sequence_name,
                           QStringLiteral("non-mutating operation must not carry a mutation sequence")));
    if (const Protocol_error error = read_object(object, QStringLiteral("arguments"), &request.arguments);
        error.failed())
        return failed(error);
    return decoded(std::move(request));
}

Protocol_error decode_response_error(const QJsonObject& object, Response_error* error_out)
{
    QJsonObject error;
    Protocol_error failure = read_object(object, QStringLiteral("error"), &error);
    if (failure.failed())
        return failure;
    const auto prefixed = [](Protocol_error inner) {
        inner.field_path = child_path(QStringLiteral("error"), inner.field_path);
        return inner;
    };
    Response_error result;
    failure = read_string(error, QStringLiteral("code"), &result.code, 256);
    if (failure.failed())
        return prefixed(failure);
    for (const QChar c : result.code) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'))
            return protocol_error(
                Code::field_out_of_range, QStringLiteral("error.code"),
                QStringLiteral("error code must use lowercase ASCII, digits, or underscore"));
    }
    failure = read_string(error, QStringLiteral("message"), &result.message, 4096);
    if (failure.failed())
        return prefixed(failure);
    *error_out = result;
    return {};
}

Decode_result decode_response(const QJsonObject& object)
{
    Response_message response;
    if (const Protocol_error error =
            read_string(object, QStringLiteral("request_id"), &response.request_id, 256);
        error.failed())
        return failed(error);
    const QJsonValue ok = object.value(QLatin1String("ok"));
    if (ok.isUndefined())
        return failed(missing(QStringLiteral("ok")));
    if (!ok.isBool())
        return failed(protocol_error(Code::invalid_field_type, QStringLiteral("ok"),
                                     QStringLiteral("field must be a boolean")));
    response.ok = ok.toBool();

    const QString sequence_name = QStringLiteral("mutation_sequence");
    const QString next_name = QStringLiteral("next_mutation_sequence");
    const bool has_sequence = object.contains(sequence_name);
    const bool has_next = object.contains(next_name);
    if (has_sequence != has_next)
        return failed(protocol_error(Code::missing_field, has_sequence ? next_name : sequence_name,
                                     QStringLiteral("response mutation sequences must appear together")));
    if (has_sequence) {
        quint64 sequence = 0;
        quint64 next = 0;
        if (const Protocol_error error = parse_decimal_sequence(object, sequence_name, &sequence);
            error.failed())
            return failed(error);
        if (const Protocol_error error = parse_decimal_sequence(object, next_name, &next); error.failed())
            return failed(error);
        response.mutation_sequence = sequence;
        response.next_mutation_sequence = next;
    }

    const bool has_result = object.contains(QLatin1String("result"));
    const bool has_error = object.contains(QLatin1String("error"));
    if (response.ok) {
        if (has_error)
            return failed(protocol_error(Code::invalid_message, QStringLiteral("error"),
                                         QStringLiteral("successful response must not carry error")));
        if (!has_result)
            return failed(protocol_error(Code::missing_field, QStringLiteral("result"),
                                         QStringLiteral("successful response requires result")));
        if (const Protocol_error error = read_object(object, QStringLiteral("result"), &response.result);
            error.failed())
            return failed(error);
        return decoded(std::move(response));
    }
    if (has_result)
        return failed(protocol_error(Code::invalid_message, QStringLiteral("result"),
                                     QStringLiteral("failed response must not carry result")));
    if (!has_error)
        return failed(protocol_error(Code::missing_field, QStringLiteral("error"),
                                     QStringLiteral("failed response requires error")));
    Response_error response_error;
    if (const Protocol_error error = decode_response_error(object, &response_error); error.failed())
        return failed(error);
    response.error = response_error;
    return decoded(std::move(response));
}

}

Decode_result decode_object(const QJsonObject& object, const Preflight_metadata* metadata)
{
    QString type;
    const Protocol_error error = read_string(object, QStringLiteral("type"), &type, 256);
    if (error.failed())
        return failed(error);
    if (type == QLatin1String("hello"))
        return decode_hello(object, metadata);
    if (type == QLatin1String("welcome"))
        return decode_welcome(object, metadata);
    if (type == QLatin1String("snapshot_part"))
        return decode_snapshot_part(object, metadata);
    if (type == QLatin1String("event"))
        return decode_event(object, metadata);
    if (type == QLatin1String("request"))
        return decode_request(object);
    if (type == QLatin1String("response"))
        return decode_response(object);
    return failed(protocol_error(Code::unknown_message_type, QStringLiteral("type"),
                                 QStringLiteral("message type is not supported")));
}

}
