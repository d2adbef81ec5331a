#pragma once

#include "companion/connection_attempt.h"
#include "companion/protocol_vocabulary.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>

namespace sorvane::companion {

struct Desktop_peer_hello {
    qint32 version = 1;
    QString host_profile_id;
    QString installation_id;
    QString profile_id;

    friend bool operator==(const Desktop_peer_hello&, const Desktop_peer_hello&) = default;
};

// Sent by the connecting client; a welcome answers it.
struct Hello_message {
    qint32 protocol_major = 1;
    qint32 protocol_minor = 0;
    QString installation_id;
    QString client_id;
    QString credential_id;
    QString credential;
    QMap<QString, QList<int>> capability_versions;
    std::optional<Connection_attempt> connection_attempt;
    std::optional<Desktop_peer_hello> desktop_peer;

    friend bool operator==(const Hello_message&, const Hello_message&) = default;
};

struct Welcome_message {
    qint32 protocol_major = 1;
    qint32 protocol_minor = 0;
    QString installation_id;
    QString instance_epoch;
    QString stream_id;
    quint64 next_mutation_sequence = 0;
    qint64 server_time_ms = 0;
    QMap<QString, int> capability_versions;

    friend bool operator==(const Welcome_message&, const Welcome_message&) = default;
};

// One fragment of a snapshot of one collection.
struct Snapshot_part_message {
    QString instance_epoch;
    QString stream_id;
    quint64 sequence = 0;
    qint64 server_time_ms = 0;
    qint64 part_index = 0;
    qint64 part_count = 1;
    Snapshot_collection collection = Snapshot_collection::sessions;
    qint64 offset = 0;
    QJsonArray records;
    std::optional<QJsonValue> capability;

    friend bool operator==(const Snapshot_part_message&, const Snapshot_part_message&) = default;
};

struct Event_message {
    QString instance_epoch;
    QString stream_id;
    quint64 sequence = 1;
    QString name;
    QJsonObject payload;
    // The attachment of a binary application record; empty for a plain JSON event.
    QByteArray binary_payload;

    friend bool operator==(const Event_message&, const Event_message&) = default;
};

struct Request_message {
    QString request_id;
    // Present exactly for mutating operations.
    std::optional<quint64> mutation_sequence;
    QString operation;
    QJsonObject arguments;

    friend bool operator==(const Request_message&, const Request_message&) = default;
};

struct Response_error {
    QString code;
    QString message;

    friend bool operator==(const Response_error&, const Response_error&) = default;
};

struct Response_message {
    QString request_id;
    // Both present or both absent.
    std::optional<quint64> mutation_sequence;
    std::optional<quint64> next_mutation_sequence;
    bool ok = false;
    // Required when ok, forbidden otherwise; empty when absent.
    QJsonObject result;
    // Required when not ok, forbidden otherwise.
    std::optional<Response_error> error;

    friend bool operator==(const Response_message&, const Response_message&) = default;
};

using Companion_message = std::variant<Hello_message, Welcome_message, Snapshot_part_message, Event_message,
                                       Request_message, Response_message>;

}
