/*
 * Builds the inputs that codec tests encode and decode, in two families. The bounded builders fill
 * message structs with long strings, large counts and extreme numbers, while the JSON builders
 * return small objects with short placeholder values. A test can pass such an object through
 * with_member to alter it, through compact to get bytes, and through binary_record to put a header
 * in front. The identity constants are the only state they share, and only sessions_event gives
 * different data on each call.
 */
#include "codec_test_support.h"

#include "protocol_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <QtEndian>

namespace sorvane::companion::test {

Hello_message bounded_hello()
{
    Hello_message hello;
    hello.installation_id = QString(256, u'i');
    // The euro sign takes three bytes in UTF-8, so 85 of them plus one letter make 256 bytes from
    // only 86 characters. A limit counted in characters and one counted in bytes would therefore
    // disagree on this value.
    hello.client_id = QString(85, QChar(0x20AC)) + u'c';
    hello.credential_id = k_identity_a;
    hello.credential = QString(1024, u'k');
    for (int i = 0; i < 32; ++i)
        hello.capability_versions.insert(QStringLiteral("cap.%1").arg(i), {8, 7, 6, 5, 4, 3, 2, 65535});
    // 18446744073709551615 is 2^64 - 1, which a double cannot hold exactly, so a sequence passed
    // through a floating-point number would come back changed.
    hello.connection_attempt =
        Connection_attempt{k_identity_b, 18446744073709551615ull, Connection_intent::recover, k_identity_c};
    hello.desktop_peer = Desktop_peer_hello{2147483647, k_identity_a, k_identity_b, k_identity_c};
    return hello;
}

Welcome_message bounded_welcome()
{
    Welcome_message welcome;
    welcome.installation_id = k_identity_a;
    welcome.instance_epoch = QString(256, u'e');
    welcome.stream_id = k_identity_c;
    welcome.next_mutation_sequence = 18446744073709551615ull;
    // This is 2^53 - 1: up to here a double represents every integer without rounding.
    welcome.server_time_ms = 9007199254740991;
    welcome.capability_versions = {{"connection.ownership", 1}, {"z", 65535}};
    return welcome;
}

Snapshot_part_message bounded_snapshot_part()
{
    Snapshot_part_message part;
    part.instance_epoch = k_identity_a;
    part.stream_id = k_identity_b;
    part.sequence = 0;
    part.server_time_ms = 0;
    // Indexes count from zero, so 131071 is the last one that a count of 131072 allows.
    part.part_index = 131071;
    part.part_count = 131072;
    part.collection = Snapshot_collection::accounts;
    part.offset = 0;
    // Numbers and strings are mixed (0, "r", "r", 3, "r", "r" and so on), so lost or shifted
    // records show up in a comparison.
    for (int i = 0; i < 32768; ++i)
        part.records.append(i % 3 == 0 ? QJsonValue(i) : QJsonValue(QStringLiteral("r")));
    // The third member, beside name and version, would vanish in a round trip that kept only those
    // two.
    part.capability = QJsonObject{{"name", "accounts.read"}, {"version", 3}, {"extra", true}};
    return part;
}

Event_message bounded_event_with_attachment()
{
    Event_message event;
    event.instance_epoch = k_identity_a;
    event.stream_id = k_identity_b;
    event.sequence = 18446744073709551615ull;
    event.name = QStringLiteral("session_log.terminal_canvas");
    event.payload = QJsonObject{{"rows", QJsonArray{1, 2, 3}}};
    event.binary_payload = QByteArray(131072, '\x5a');
    return event;
}

Event_message sessions_event(int records)
{
    Event_message event;
    event.instance_epoch = k_identity_a;
    event.stream_id = k_identity_b;
    event.sequence = 1;
    event.name = QStringLiteral("sessions.upserted");
    QJsonArray sessions;
    // Each record gets a fresh random id, so no two share one; a count of zero leaves an empty
    // array.
    for (int i = 0; i < records; ++i)
        sessions.append(valid_session_record(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    event.payload = QJsonObject{{"sessions", sessions}};
    return event;
}

Request_message bounded_request()
{
    Request_message request;
    request.request_id = QString(256, u'q');
    request.mutation_sequence = 0;
    request.operation = QStringLiteral("terminal.input");
    request.arguments = QJsonObject{{"text", "ls\n"}, {"nested", QJsonObject{{"deep", QJsonArray{}}}}};
    return request;
}

Response_message bounded_success_response()
{
    Response_message response;
    response.request_id = QStringLiteral("r");
    response.mutation_sequence = 0;
    response.next_mutation_sequence = 18446744073709551615ull;
    response.ok = true;
    response.result = QJsonObject{};
    return response;
}

Response_message bounded_failure_response()
{
    Response_message response;
    response.request_id = QStringLiteral("r");
    response.ok = false;
    response.error = Response_error{QString(256, u'z'), QString(4096, u'm')};
    return response;
}

QJsonObject hello_json()
{
    return QJsonObject{{"type", "hello"},        {"protocol_major", 1}, {"protocol_minor", 0},
                       {"installation_id", "i"}, {"client_id", "c"},    {"credential_id", "d"},
                       {"credential", "secret"}};
}

QJsonObject welcome_json()
{
    // The sequence is a JSON string while the time is a number, since a 64-bit sequence can exceed
    // what a double holds exactly.
    return QJsonObject{{"type", "welcome"},
                       {"protocol_major", 1},
                       {"protocol_minor", 0},
                       {"installation_id", "i"},
                       {"instance_epoch", "e"},
                       {"stream_id", "s"},
                       {"next_mutation_sequence", "0"},
                       {"server_time_ms", 5}};
}

QJsonObject snapshot_json(const char* collection)
{
    return QJsonObject{{"type", "snapshot_part"}, {"instance_epoch", "e"},    {"stream_id", "s"},
                       {"sequence", "0"},         {"server_time_ms", 1},      {"part_index", 0},
                       {"part_count", 1},         {"collection", collection}, {"offset", 0},
                       {"records", QJsonArray()}};
}

QJsonObject event_json()
{
    return QJsonObject{{"type", "event"}, {"instance_epoch", "e"},       {"stream_id", "s"},
                       {"sequence", "1"}, {"name", "installation.name"}, {"payload", QJsonObject{}}};
}

QJsonObject request_json()
{
    return QJsonObject{{"type", "request"},
                       {"request_id", "r"},
                       {"operation", "session.follow"},
                       {"arguments", QJsonObject{}}};
}

QJsonObject response_json()
{
    return QJsonObject{{"type", "response"}, {"request_id", "r"}, {"ok", true}, {"result", QJsonObject{}}};
}

// The object is taken by value, so the caller's copy keeps its members. A JSON null is not
// undefined: it is stored as null and does not remove the member.
QJsonObject with_member(QJsonObject object, const QString& name, const QJsonValue& value)
{
    if (value.isUndefined())
        object.remove(name);
    else
        object.insert(name, value);
    return object;
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray binary_record(const QByteArray& json, const QByteArray& attachment, quint32 version)
{
    // The 16 bytes are four marker bytes, then version, JSON length and attachment length, each 32
    // bits big-endian. For "{}" with a three-byte attachment, the lengths are 2 and 3 and the
    // whole record is 21 bytes.
    QByteArray header(16, '\0');
    std::memcpy(header.data(), "SCBE", 4);
    qToBigEndian<quint32>(version, header.data() + 4);
    qToBigEndian<quint32>(static_cast<quint32>(json.size()), header.data() + 8);
    qToBigEndian<quint32>(static_cast<quint32>(attachment.size()), header.data() + 12);
    return header + json + attachment;
}

}
