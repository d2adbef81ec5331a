/*
 * Defines the credentials a device keeps for a desktop installation, with their validation, JSON
 * form and lookup by id. A credential sits in the active or the pending slot, and the pending one
 * carries an expiry. Locator, relay capability and the confirmation flag live in memory only as
 * far as this JSON goes.
 */
#pragma once

#include "companion/companion_websocket.h"
#include "companion/pairing_codecs.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <optional>

namespace sorvane::companion {

struct Optional_relay_capability {
    qint32 version = 0;
    QByteArray material;

    friend bool operator==(const Optional_relay_capability&, const Optional_relay_capability&) = default;
};

// What a desktop's pairing authority issued to this device for one installation.
struct Stored_client_credential {
    QString credential_id;
    QString credential;
    QSet<QString> capability_scope;
    Companion_websocket_target target;
    // Not written by the serializers here, like optional_relay, so both are empty after parsing.
    std::optional<Locator_capability> locator;
    std::optional<Optional_relay_capability> optional_relay;
};

struct Pending_client_credential {
    Stored_client_credential credential;
    // Parsing accepts whole numbers from 0 to 2^53; whether the time has passed is not checked
    // there.
    qint64 expires_at_ms = 0;
    bool confirmation_attempted = false;
};

// Either slot may be empty, and parsing refuses two credentials with the same id.
struct Stored_client_credentials {
    std::optional<Stored_client_credential> active;
    std::optional<Pending_client_credential> pending;
};

bool valid_target(const Companion_websocket_target& target, bool allow_empty_url);
// Leaves locator and optional_relay unchecked, which is why the parser can use it.
bool valid_stored_client_credential_base(const Stored_client_credential& credential);
bool valid_stored_client_credential(const Stored_client_credential& credential);
// The scope contains "pairing.device_identity".
bool requires_pending_confirmation_guard(const Stored_client_credential& credential);

QJsonObject serialize_client_credential_object(const Stored_client_credential& credential);
// Returns nullopt for unknown members or any value that would be written back differently.
std::optional<Stored_client_credential> parse_client_credential_object(const QJsonObject& object);
QByteArray serialize_client_credentials(const Stored_client_credentials& credentials);
// Accepts only the bytes serialize_client_credentials gives back unchanged.
std::optional<Stored_client_credentials> parse_client_credentials(const QByteArray& bytes);

QSet<QString> client_credential_ids(const Stored_client_credentials& credentials);
// The pending credential first, then the active one.
const Stored_client_credential* client_credential_with_id(const Stored_client_credentials& credentials,
                                                          const QString& credential_id);
// The pointer refers into credentials and must not outlive the slot it was found in; null means no
// match.
Stored_client_credential* client_credential_with_id(Stored_client_credentials& credentials,
                                                    const QString& credential_id);

// Names a credential apart from its endpoint URL and its capabilities: 43 characters of base64url.
QString credential_capability_binding(const Stored_client_credential& credential);

QByteArray client_entropy(const QString& client_identity);

}
