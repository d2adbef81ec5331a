#pragma once

#include "companion/companion_message.h"

#include <QByteArray>
#include <QJsonObject>

namespace sorvane::companion::test {

inline const QString k_identity_a = QStringLiteral("4f1c2a9e-8d3b-4c7a-9e15-6b2d0f8a1c33");
inline const QString k_identity_b = QStringLiteral("0d6f3c52-55e2-4a5e-8d6b-3f0e1b2c4d5e");
inline const QString k_identity_c = QStringLiteral("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d");

// Valid messages of every type at the bounds of their members.
Hello_message bounded_hello();
Welcome_message bounded_welcome();
Snapshot_part_message bounded_snapshot_part();
Event_message bounded_event_with_attachment();
Event_message sessions_event(int records);
Request_message bounded_request();
Response_message bounded_success_response();
Response_message bounded_failure_response();

// Valid JSON objects of each type, for tests that change one member.
QJsonObject hello_json();
QJsonObject welcome_json();
QJsonObject snapshot_json(const char* collection);
QJsonObject event_json();
QJsonObject request_json();
QJsonObject response_json();

// The object with the member set, or removed when the value is undefined.
QJsonObject with_member(QJsonObject object, const QString& name, const QJsonValue& value);

QByteArray compact(const QJsonObject& object);

// A binary application record around the JSON text and attachment, with the header's fields as given.
QByteArray binary_record(const QByteArray& json, const QByteArray& attachment, quint32 version = 1);

}
