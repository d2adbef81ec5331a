/*
 * Checks, serializes, parses and looks up the credentials a device holds: at most one active and
 * one pending. Parsing goes from the whole JSON document down to each credential's object, and at
 * both levels the result is serialized again and must equal the input, so a stored form has one
 * accepted spelling. The parsers apply only the base validity check, because the locator and relay
 * capability are not part of the JSON; the full check adds the rules for those two. The members
 * shared by every stored credential are also hashed into its binding.
 */
#include "companion/stored_client_credentials.h"

#include "companion/pairing_authority_support.h"
#include "companion/pairing_base64url.h"
#include "companion/pairing_labels.h"
#include "companion/protocol_vocabulary.h"

#include <QCryptographicHash>
#include <QJsonDocument>

#include <cmath>

namespace sorvane::companion {
namespace {

using namespace pairing_detail;

// Parsing accepts this number alone, so raising it makes files written under the old one
// unreadable unless parse_client_credentials also learns to read them.
constexpr int k_file_version = 2;
constexpr qsizetype k_max_relay_material = 8192;

bool valid_url(const QUrl& url)
{
    // QUrl::port() gives -1 when the URL names no port, so the port must be written out even if it
    // is the scheme's default: a wss URL ending in ":8443/companion" can pass, the same one
    // without ":8443" cannot.
    const int port = url.port();
    return url.isValid() && url.scheme() == QLatin1String("wss") && !url.host(QUrl::FullyDecoded).isEmpty() &&
           port >= 1 && port <= 65535 && url.path(QUrl::FullyDecoded) == QLatin1String("/companion") &&
           url.userInfo().isEmpty() && url.query().isEmpty() && url.fragment().isEmpty();
}

// These five members feed both the stored form and the binding digest, so adding or renaming one
// changes every binding as well as the file format. QJsonObject keeps its keys sorted, so
// insertion order does not affect the bytes.
QJsonObject binding_object(const Stored_client_credential& credential)
{
    return {{QStringLiteral("capability_scope"), serialize_scope(credential.capability_scope)},
            {QStringLiteral("credential"), credential.credential},
            {QStringLiteral("credential_id"), credential.credential_id},
            {QStringLiteral("installation_id"), credential.target.installation_id},
            {QStringLiteral("leaf_certificate_sha256"),
             encode_base64url(credential.target.leaf_certificate_sha256)}};
}

bool whole_number(const QJsonValue& value, qint64* out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // Doubles hold whole numbers exactly up to 2^53, the limit here. 1.5 fails against its floor
    // and -1 the sign test; an expiry of 9007199254740993 rounds to the limit and passes, but the
    // byte comparison in parse_client_credentials then refuses it.
    if (!std::isfinite(number) || number != std::floor(number) || number < 0 || number > 9007199254740992.0)
        return false;
    *out = static_cast<qint64>(number);
    return true;
}

}

bool valid_target(const Companion_websocket_target& target, bool allow_empty_url)
{
    // An empty URL passes only where the caller allows it; one that is present must meet the full
    // URL rules either way.
    if (!valid_url(target.url) && !(allow_empty_url && target.url.isEmpty()))
        return false;
    return is_canonical_identity(target.installation_id) && target.leaf_certificate_sha256.size() == 32;
}

bool valid_stored_client_credential_base(const Stored_client_credential& credential)
{
    // Only a scope that requests the optional relay may go without an endpoint URL. The secret
    // must decode as base64url to 32 bytes.
    return is_canonical_identity(credential.credential_id) &&
           !decode_base64url(credential.credential, 32).isEmpty() &&
           valid_scope(credential.capability_scope) &&
           valid_target(credential.target, requests_optional_relay(credential.capability_scope));
}

bool valid_stored_client_credential(const Stored_client_credential& credential)
{
    if (!valid_stored_client_credential_base(credential))
        return false;
    // A locator may be absent at this point, but one that is present needs version 1 and a nonzero
    // UDP port.
    if (credential.locator && (credential.locator->version != 1 || credential.locator->udp_port == 0))
        return false;
    // Scope and relay capability must agree in both directions: without the request in the scope,
    // a relay capability makes the credential invalid.
    if (!requests_optional_relay(credential.capability_scope))
        return !credential.optional_relay;
    const auto& relay = credential.optional_relay;
    // With the request, the device identity capability, a locator and 1 to 8192 bytes of version 1
    // relay material are all required. A credential fresh from the parser has neither locator nor
    // relay, so it fails here until both are filled in.
    return credential.capability_scope.contains(QLatin1String(k_device_identity_capability)) &&
           credential.locator && relay && relay->version == 1 && !relay->material.isEmpty() &&
           relay->material.size() <= k_max_relay_material;
}

bool requires_pending_confirmation_guard(const Stored_client_credential& credential)
{
    return credential.capability_scope.contains(QLatin1String(k_device_identity_capability));
}

QJsonObject serialize_client_credential_object(const Stored_client_credential& credential)
{
    QJsonObject object = binding_object(credential);
    object.insert(QStringLiteral("endpoint"),
                  credential.target.url.isEmpty() ? QString() : credential.target.url.toString());
    return object;
}

std::optional<Stored_client_credential> parse_client_credential_object(const QJsonObject& object)
{
    // Five string members and the scope make six, so a count of six leaves no room for an unknown
    // key.
    if (object.size() != 6)
        return std::nullopt;
    for (const char* name :
         {"credential_id", "credential", "endpoint", "installation_id", "leaf_certificate_sha256"}) {
        if (!object.value(QLatin1String(name)).isString())
            return std::nullopt;
    }
    const auto scope = parse_scope(object.value(QLatin1String("capability_scope")));
    if (!scope)
        return std::nullopt;
    Stored_client_credential credential;
    credential.credential_id = object.value(QLatin1String("credential_id")).toString();
    credential.credential = object.value(QLatin1String("credential")).toString();
    credential.capability_scope = *scope;
    credential.target.url = QUrl(object.value(QLatin1String("endpoint")).toString(), QUrl::TolerantMode);
    credential.target.installation_id = object.value(QLatin1String("installation_id")).toString();
    credential.target.leaf_certificate_sha256 =
        decode_base64url(object.value(QLatin1String("leaf_certificate_sha256")).toString(), 32);
    // Comparing with the reserialized object refuses values that parse but are spelled
    // differently. An endpoint starting "WSS:" is an example: QUrl lowercases the scheme, so the
    // text written back differs.
    if (!valid_stored_client_credential_base(credential) ||
        serialize_client_credential_object(credential) != object)
        return std::nullopt;
    return credential;
}

QByteArray serialize_client_credentials(const Stored_client_credentials& credentials)
{
    // An absent credential is written as an explicit null, which keeps the member count at the
    // three the parser demands.
    QJsonObject object{
        {QStringLiteral("active"), credentials.active
                                       ? QJsonValue(serialize_client_credential_object(*credentials.active))
                                       : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("version"), k_file_version}};
    if (credentials.pending)
        object.insert(QStringLiteral("pending"),
                      QJsonObject{{QStringLiteral("credential"),
                                   serialize_client_credential_object(credentials.pending->credential)},
                                  {QStringLiteral("expires_at_ms"), credentials.pending->expires_at_ms}});
    else
        object.insert(QStringLiteral("pending"), QJsonValue(QJsonValue::Null));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Stored_client_credentials> parse_client_credentials(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    qint64 version = -1;
    // The count leaves room for "active", "pending" and "version" only. A missing one of the first
    // two reads as undefined, neither object nor null, and is refused below.
    if (!whole_number(object.value(QLatin1String("version")), &version) || version != k_file_version ||
        object.size() != 3)
        return std::nullopt;
    Stored_client_credentials credentials;
    const QJsonValue active = object.value(QLatin1String("active"));
    if (active.isObject()) {
        credentials.active = parse_client_credential_object(active.toObject());
        if (!credentials.active)
            return std::nullopt;
    } else if (!active.isNull()) {
        return std::nullopt;
    }
    const QJsonValue pending = object.value(QLatin1String("pending"));
    if (pending.isObject()) {
        const QJsonObject inner = pending.toObject();
        qint64 expires_at_ms = -1;
        const QJsonValue credential = inner.value(QLatin1String("credential"));
        if (inner.size() != 2 || !credential.isObject() ||
            !whole_number(inner.value(QLatin1String("expires_at_ms")), &expires_at_ms))
            return std::nullopt;
        const auto parsed = parse_client_credential_object(credential.toObject());
        // Both slots may not share an id, or a lookup by id could reach only the pending one.
        if (!parsed || (credentials.active && credentials.active->credential_id == parsed->credential_id))
            return std::nullopt;
        // The attempted flag is not stored, so it starts as false after each parse.
        credentials.pending = Pending_client_credential{*parsed, expires_at_ms, false};
    } else if (!pending.isNull()) {
        return std::nullopt;
    }
    // Whitespace, reordered keys and duplicate keys all fail here. The smallest accepted document
    // is {"active":null,"pending":null,"version":2}.
    if (serialize_client_credentials(credentials) != bytes)
        return std::nullopt;
    return credentials;
}

QSet<QString> client_credential_ids(const Stored_client_credentials& credentials)
{
    QSet<QString> ids;
    if (credentials.active)
        ids.insert(credentials.active->credential_id);
    if (credentials.pending)
        ids.insert(credentials.pending->credential.credential_id);
    return ids;
}

const Stored_client_credential* client_credential_with_id(const Stored_client_credentials& credentials,
                                                          const QString& credential_id)
{
    if (credentials.pending && credentials.pending->credential.credential_id == credential_id)
        return &credentials.pending->credential;
    if (credentials.active && credentials.active->credential_id == credential_id)
        return &*credentials.active;
    return nullptr;
}

Stored_client_credential* client_credential_with_id(Stored_client_credentials& credentials,
                                                    const QString& credential_id)
{
    // std::as_const selects the const overload; without it this function would call itself
    // forever. Casting const away is sound because the caller passed a mutable object.
    return const_cast<Stored_client_credential*>(
        client_credential_with_id(std::as_const(credentials), credential_id));
}

// A new endpoint, locator or relay capability leaves the result unchanged, while a different
// scope, secret, id, installation or certificate digest alters it. The 32 digest bytes encode to
// 43 characters.
QString credential_capability_binding(const Stored_client_credential& credential)
{
    return encode_base64url(
        QCryptographicHash::hash(QJsonDocument(binding_object(credential)).toJson(QJsonDocument::Compact),
                                 QCryptographicHash::Sha256));
}

QByteArray client_entropy(const QString& client_identity)
{
    // sizeof gives the label's size only while the label is declared as an array; a pointer would
    // yield the pointer's own size.
    return record_entropy(pairing_labels::k_client_credentials, sizeof(pairing_labels::k_client_credentials),
                          client_identity, QString());
}

}
