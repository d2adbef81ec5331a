/*
 * Turns pairing bundles, requests and responses into compact JSON and back. Encoders check the
 * value first and give empty bytes when a rule is broken. Decoders go through strict_object for
 * size and syntax, then check member counts and types, fill the struct, and finally encode it
 * again and compare with the input. That last step enforces the value rules that the decoder
 * itself does not test, so a rule added to an encoder also binds its decoder. A locator in an
 * unknown form is the one exception to the plain comparison.
 */
#include "companion/pairing_codecs.h"

#include "companion/json_preflight.h"
#include "companion/pairing_base64url.h"
#include "companion/protocol_vocabulary.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace sorvane::companion {
namespace {

constexpr qint64 k_document_bytes = 4096;
// Larger than the plain cap because joint material may be 8192 bytes, which alone takes 10923
// base64url characters.
constexpr qint64 k_joint_document_bytes = 16384;
constexpr qint64 k_material_bytes = 8192;

const QString k_bundle_type = QStringLiteral("sorvane.pairing.bundle");
const QString k_request_type = QStringLiteral("sorvane.pairing.request");
const QString k_response_type = QStringLiteral("sorvane.pairing.response");
const QString k_rejection_code = QStringLiteral("pairing_rejected");

QByteArray compact(const QJsonObject& object, qint64 cap)
{
    // QJsonObject keeps its keys sorted, so equal objects give equal bytes whatever the order of
    // insertion. The byte comparisons in the decoders depend on this.
    QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Empty bytes signal failure; even an empty object would take two bytes.
    return bytes.size() > cap ? QByteArray() : bytes;
}

std::optional<QJsonObject> strict_object(const QByteArray& bytes, qint64 cap)
{
    if (bytes.isEmpty() || bytes.size() > cap)
        return std::nullopt;
    // The preflight works on the raw bytes before Qt parses them, with the caller's cap among its
    // limits. Any result other than none ends the decoding.
    const Json_preflight_limits limits{4, 96, 12, 96, cap, 20, false, true};
    if (preflight_json(bytes, limits, nullptr).error != Json_preflight_error_code::none)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

bool valid_companion_endpoint(const QUrl& url)
{
    if (!url.isValid() || url.scheme() != QLatin1String("wss"))
        return false;
    const QString host = url.host(QUrl::FullyDecoded);
    const QHostAddress address(host);
    // The host must be an IPv4 address written just as QHostAddress prints it. A host name gives
    // no IPv4 protocol and fails, and so does an address in another spelling. The any, broadcast
    // and multicast addresses do not name one peer to connect to.
    if (address.protocol() != QAbstractSocket::IPv4Protocol || address.toString() != host ||
        address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::Broadcast) ||
        address.isMulticast())
        return false;
    // port() gives -1 when the URL names no port, so a default port has to be written out.
    const int port = url.port();
    return port >= 1 && port <= 65535 && url.path(QUrl::FullyDecoded) == QLatin1String("/companion") &&
           url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

bool valid_scope(const QSet<QString>& scope)
{
    return !scope.isEmpty() && std::all_of(scope.begin(), scope.end(), [](const QString& name) {
        return is_valid_capability_name(name);
    });
}

// True when the rule holds: a scope without the relay capability passes, and one with it must also
// hold the device identity capability. The relay capability alone gives false.
bool relay_needs_identity(const QSet<QString>& scope)
{
    return !requests_optional_relay(scope) || scope.contains(QLatin1String(k_device_identity_capability));
}

QJsonArray encode_scope(const QSet<QString>& scope)
{
    QStringList names(scope.begin(), scope.end());
    std::sort(names.begin(), names.end());
    return QJsonArray::fromStringList(names);
}

std::optional<QSet<QString>> decode_scope(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QSet<QString> scope;
    QString previous;
    for (const QJsonValue& item : value.toArray()) {
        const QString name = item.toString();
        // An empty scope marks the first item, which works because each accepted name is inserted
        // before the next is read. "pairing.device_identity" then "pairing.optional_relay" passes;
        // the reverse order or a repeated name fails.
        if (!item.isString() || !is_valid_capability_name(name) || (!scope.isEmpty() && !(previous < name)))
            return std::nullopt;
        scope.insert(name);
        previous = name;
    }
    if (!valid_scope(scope))
        return std::nullopt;
    return scope;
}

bool valid_locator(const Locator_capability& locator)
{
    return locator.version == 1 && locator.udp_port != 0;
}

QJsonObject encode_locator_capability(const Locator_capability& locator)
{
    return {{QStringLiteral("udp_port"), locator.udp_port}, {QStringLiteral("version"), locator.version}};
}

// An integral JSON number that fits the range, read exactly.
std::optional<qint64> integral(const QJsonValue& value, qint64 minimum, qint64 maximum)
{
    // A missing member reads as undefined, not as a double, so it fails here too.
    if (!value.isDouble())
        return std::nullopt;
    // The double serves for the range and fraction tests: 2.5 casts to 2, differs and is refused.
    const double number = value.toDouble();
    if (number < static_cast<double>(minimum) || number > static_cast<double>(maximum) ||
        number != static_cast<double>(static_cast<qint64>(number)))
        return std::nullopt;
    // A double cannot hold every integer above 2^53, so the result is read as an integer and not
    // taken from number.
    return value.toInteger();
}

std::optional<Locator_capability> decode_locator_capability(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto version = integral(object.value(QLatin1String("version")), 1, 1);
    const auto port = integral(object.value(QLatin1String("udp_port")), 1, 65535);
    if (object.size() != 2 || !version || !port)
        return std::nullopt;
    const Locator_capability locator{static_cast<qint32>(*version), static_cast<quint16>(*port)};
    if (encode_locator_capability(locator) != object)
        return std::nullopt;
    return locator;
}

QString encoded_url(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded);
}

bool valid_joint_material(const Joint_pairing_material& joint)
{
    // An empty endpoint is allowed; one that is given must pass the same test as a bundle's
    // endpoint. The key and the certificate hash are raw bytes here, 32 of each, and the material
    // runs from 1 to 8192 bytes.
    return joint.version == 1 && joint.device_public_key.size() == 32 &&
           (joint.endpoint.isEmpty() || valid_companion_endpoint(joint.endpoint)) &&
           joint.leaf_certificate_sha256.size() == 32 && valid_locator(joint.locator) &&
           joint.relay_version == 1 && !joint.material.isEmpty() && joint.material.size() <= k_material_bytes;
}

QJsonObject encode_joint_material(const Joint_pairing_material& joint)
{
    // An empty object signals failure, which callers can tell apart because a valid result has
    // four members.
    if (!valid_joint_material(joint))
        return {};
    // An absent endpoint is written as an empty string, so local keeps its three members and
    // decode_joint_material can insist on that count.
    const QJsonObject local{
        {QStringLiteral("endpoint"), joint.endpoint.isEmpty() ? QString() : encoded_url(joint.endpoint)},
        {QStringLiteral("leaf_certificate_sha256"), encode_base64url(joint.leaf_certificate_sha256)},
        {QStringLiteral("locator"), encode_locator_capability(joint.locator)}};
    const QJsonObject relay{{QStringLiteral("material"), encode_base64url(joint.material)},
                            {QStringLiteral("version"), joint.relay_version}};
    return {{QStringLiteral("device_public_key"), encode_base64url(joint.device_public_key)},
            {QStringLiteral("local"), local},
            {QStringLiteral("relay"), relay},
            {QStringLiteral("version"), joint.version}};
}

bool version_is_current(const QJsonObject& object)
{
    return integral(object.value(QLatin1String("version")), k_pairing_protocol_version,
                    k_pairing_protocol_version)
        .has_value();
}

bool has_strings(const QJsonObject& object, std::initializer_list<const char*> names)
{
    // Also tests presence, since the value of a missing key is undefined and not a string.
    return std::all_of(names.begin(), names.end(),
                       [&object](const char* name) { return object.value(QLatin1String(name)).isString(); });
}

QString text_of(const QJsonObject& object, const char* name)
{
    // Gives an empty string for a missing or non-string member, so callers test the type first or
    // compare with a non-empty constant.
    return object.value(QLatin1String(name)).toString();
}

std::optional<Joint_pairing_material> decode_joint_material(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue local_value = object.value(QLatin1String("local"));
    const QJsonValue relay_value = object.value(QLatin1String("relay"));
    // Exact member counts refuse unknown members: four at the top, then three in local and two in
    // relay.
    if (!local_value.isObject() || !relay_value.isObject() || object.size() != 4)
        return std::nullopt;
    const QJsonObject local = local_value.toObject();
    const QJsonObject relay = relay_value.toObject();
    const auto locator = decode_locator_capability(local.value(QLatin1String("locator")));
    if (!locator || local.size() != 3 || relay.size() != 2)
        return std::nullopt;
    // The wide range just makes the cast to qint32 lossless; the demand for version 1 comes from
    // valid_joint_material, reached through encode_joint_material.
    const auto version = integral(object.value(QLatin1String("version")), INT32_MIN, INT32_MAX);
    const auto relay_version = integral(relay.value(QLatin1String("version")), INT32_MIN, INT32_MAX);
    if (!version || !relay_version || !has_strings(object, {"device_public_key"}) ||
        !has_strings(local, {"endpoint", "leaf_certificate_sha256"}) || !has_strings(relay, {"material"}))
        return std::nullopt;
    Joint_pairing_material joint;
    joint.version = static_cast<qint32>(*version);
    joint.device_public_key = decode_base64url(text_of(object, "device_public_key"), 32);
    joint.endpoint = QUrl(text_of(local, "endpoint"), QUrl::StrictMode);
    joint.leaf_certificate_sha256 = decode_base64url(text_of(local, "leaf_certificate_sha256"), 32);
    joint.locator = *locator;
    joint.relay_version = static_cast<qint32>(*relay_version);
    // The length is not known in advance, so decode_base64url, which needs an exact one, does not
    // fit. Should padding pass here, the encoder writes none and the comparison below refuses it.
    const auto material = QByteArray::fromBase64Encoding(text_of(relay, "material").toLatin1(),
                                                         QByteArray::Base64UrlEncoding |
                                                             QByteArray::AbortOnBase64DecodingErrors);
    if (!material)
        return std::nullopt;
    joint.material = material.decoded;
    const QJsonObject encoded = encode_joint_material(joint);
    // This compares members and not bytes; key order and spacing are settled when
    // decode_pairing_response compares the full document.
    if (encoded.isEmpty() || encoded != object)
        return std::nullopt;
    return joint;
}

}

bool requests_optional_relay(const QSet<QString>& scope)
{
    return scope.contains(QLatin1String(k_optional_relay_capability));
}

bool valid_pairing_text(const QString& text, qint64 maximum)
{
    return !text.isEmpty() && !text.contains(QChar(u'\0')) && text.toUtf8().size() <= maximum;
}

QByteArray encode_pairing_bundle(const Pairing_bundle& bundle)
{
    // The secret must be text for exactly 16 bytes, which is 22 characters. The expiry needs to be
    // positive but is not compared with the clock, so a bundle past its time still encodes.
    if (!is_canonical_identity(bundle.installation_id) ||
        !valid_companion_endpoint(bundle.companion_endpoint) || bundle.leaf_certificate_sha256.size() != 32 ||
        decode_base64url(bundle.pairing_secret, 16).isEmpty() || bundle.expires_at_ms <= 0 ||
        !valid_scope(bundle.capability_scope) || (bundle.locator && !valid_locator(*bundle.locator)) ||
        !relay_needs_identity(bundle.capability_scope))
        return {};
    QJsonObject object{
        {QStringLiteral("capability_scope"), encode_scope(bundle.capability_scope)},
        {QStringLiteral("companion_endpoint"), encoded_url(bundle.companion_endpoint)},
        {QStringLiteral("expires_at_ms"), bundle.expires_at_ms},
        {QStringLiteral("installation_id"), bundle.installation_id},
        {QStringLiteral("leaf_certificate_sha256"), encode_base64url(bundle.leaf_certificate_sha256)},
        {QStringLiteral("pairing_secret"), bundle.pairing_secret},
        {QStringLiteral("type"), k_bundle_type},
        {QStringLiteral("version"), k_pairing_protocol_version}};
    if (bundle.locator)
        object.insert(QStringLiteral("locator"), encode_locator_capability(*bundle.locator));
    // The bundle has no field for this member; it follows from the scope, so the two cannot
    // disagree.
    if (requests_optional_relay(bundle.capability_scope))
        object.insert(QStringLiteral("optional_relay_version"), 1);
    return compact(object, k_document_bytes);
}

std::optional<Pairing_bundle> decode_pairing_bundle(const QByteArray& bytes)
{
    const auto parsed = strict_object(bytes, k_document_bytes);
    if (!parsed)
        return std::nullopt;
    QJsonObject object = *parsed;
    const bool has_locator = object.contains(QLatin1String("locator"));
    const bool has_relay = object.contains(QLatin1String("optional_relay_version"));
    // Eight members are fixed, and the two optional ones raise the count to at most ten. An
    // unknown name makes the count wrong or displaces a required member.
    if (object.size() != 8 + (has_locator ? 1 : 0) + (has_relay ? 1 : 0) ||
        text_of(object, "type") != k_bundle_type || !version_is_current(object) ||
        !has_strings(
            object, {"installation_id", "companion_endpoint", "leaf_certificate_sha256", "pairing_secret"}) ||
        !object.value(QLatin1String("expires_at_ms")).isDouble())
        return std::nullopt;
    const auto expiry = integral(object.value(QLatin1String("expires_at_ms")), 1, INT64_MAX);
    const auto scope = decode_scope(object.value(QLatin1String("capability_scope")));
    if (!expiry || !scope)
        return std::nullopt;
    Pairing_bundle bundle;
    bundle.installation_id = text_of(object, "installation_id");
    bundle.companion_endpoint = QUrl(text_of(object, "companion_endpoint"), QUrl::StrictMode);
    bundle.leaf_certificate_sha256 = decode_base64url(text_of(object, "leaf_certificate_sha256"), 32);
    bundle.pairing_secret = text_of(object, "pairing_secret");
    bundle.expires_at_ms = *expiry;
    bundle.capability_scope = *scope;
    if (has_locator) {
        // The received form is checked while the locator is still in place, because the bytes can
        // no longer be compared once it has been removed.
        if (compact(object, k_document_bytes) != bytes)
            return std::nullopt;
        // A locator of a form this side does not know is dropped, not fatal.
        bundle.locator = decode_locator_capability(object.value(QLatin1String("locator")));
        // For instance, {"udp_port":5000,"version":2} fails the version range, so the member is
        // removed and the rest must match the bundle encoded without a locator.
        if (!bundle.locator)
            object.remove(QLatin1String("locator"));
        const QByteArray expected = bundle.locator ? bytes : compact(object, k_document_bytes);
        if (expected.isEmpty() || encode_pairing_bundle(bundle) != expected)
            return std::nullopt;
        return bundle;
    }
    // As on the locator path, this also settles optional_relay_version: it has to be 1 and present
    // exactly when the scope asks for the relay.
    if (encode_pairing_bundle(bundle) != bytes)
        return std::nullopt;
    return bundle;
}

QByteArray pairing_bundle_qr_payload(const Pairing_bundle& bundle)
{
    return encode_pairing_bundle(bundle);
}

QString pairing_bundle_manual_text(const Pairing_bundle& bundle)
{
    return QString::fromUtf8(encode_pairing_bundle(bundle));
}

std::optional<QUrl> pairing_endpoint_for_bundle(const Pairing_bundle& bundle)
{
    // Encoding serves as the validity test, so an invalid value in any field, not just the
    // endpoint, gives no URL.
    if (encode_pairing_bundle(bundle).isEmpty())
        return std::nullopt;
    QUrl endpoint = bundle.companion_endpoint;
    endpoint.setPath(QStringLiteral("/pair"));
    return endpoint;
}

QByteArray encode_pairing_request(const Pairing_wire_request& request)
{
    // The version is worked out from the scope and must equal the caller's field: 1 with the relay
    // capability, 0 without.
    const qint32 relay_version = requests_optional_relay(request.capability_scope) ? 1 : 0;
    if (!is_canonical_identity(request.installation_id) ||
        decode_base64url(request.pairing_secret, 16).isEmpty() ||
        !valid_pairing_text(request.device_label, 256) || !valid_scope(request.capability_scope) ||
        request.optional_relay_version != relay_version || !relay_needs_identity(request.capability_scope))
        return {};
    QJsonObject object{{QStringLiteral("capability_scope"), encode_scope(request.capability_scope)},
                       {QStringLiteral("device_label"), request.device_label},
                       {QStringLiteral("installation_id"), request.installation_id},
                       {QStringLiteral("pairing_secret"), request.pairing_secret},
                       {QStringLiteral("type"), k_request_type},
                       {QStringLiteral("version"), k_pairing_protocol_version}};
    // Zero is expressed by leaving the member out. A document that spells out 0 therefore fails
    // the byte comparison in decode_pairing_request.
    if (relay_version != 0)
        object.insert(QStringLiteral("optional_relay_version"), relay_version);
    return compact(object, k_document_bytes);
}

std::optional<Pairing_wire_request> decode_pairing_request(const QByteArray& bytes)
{
    const auto parsed = strict_object(bytes, k_document_bytes);
    if (!parsed)
        return std::nullopt;
    const QJsonObject& object = *parsed;
    const bool has_relay = object.contains(QLatin1String("optional_relay_version"));
    if (object.size() != 6 + (has_relay ? 1 : 0) || text_of(object, "type") != k_request_type ||
        !version_is_current(object) ||
        !has_strings(object, {"installation_id", "pairing_secret", "device_label"}))
        return std::nullopt;
    const auto scope = decode_scope(object.value(QLatin1String("capability_scope")));
    // An absent member counts as 0, while one that is present but not an integer stays empty and
    // is refused.
    const auto relay_version =
        has_relay ? integral(object.value(QLatin1String("optional_relay_version")), INT32_MIN, INT32_MAX)
                  : std::optional<qint64>(0);
    if (!scope || !relay_version)
        return std::nullopt;
    // Aggregate initialisation goes by position: the order has to follow the fields of
    // Pairing_wire_request, and the three QString fields would swap without a compile error.
    Pairing_wire_request request{text_of(object, "installation_id"), text_of(object, "pairing_secret"),
                                 text_of(object, "device_label"), *scope,
                                 static_cast<qint32>(*relay_version)};
    if (encode_pairing_request(request) != bytes)
        return std::nullopt;
    return request;
}

QByteArray encode_pairing_rejection()
{
    return compact({{QStringLiteral("code"), k_rejection_code},
                    {QStringLiteral("ok"), false},
                    {QStringLiteral("type"), k_response_type},
                    {QStringLiteral("version"), k_pairing_protocol_version}},
                   k_document_bytes);
}

QByteArray encode_pairing_response(const Pairing_wire_response& response)
{
    if (!response.ok) {
        // A rejection must leave the other fields at their defaults. If, say, a credential were
        // still set, the result is empty bytes and not a rejection that silently drops it.
        const bool rejection = response.code == k_rejection_code && response.installation_id.isEmpty() &&
                               response.credential_id.isEmpty() && response.credential.isEmpty() &&
                               response.expires_at_ms == 0 && response.capability_scope.isEmpty() &&
                               !response.optional_relay;
        return rejection ? encode_pairing_rejection() : QByteArray();
    }
    // A success carries no code, and joint material must be present exactly when the scope holds
    // the relay capability. The credential is text for 32 bytes, thus 43 characters.
    if (!response.code.isEmpty() || !is_canonical_identity(response.installation_id) ||
        !is_canonical_identity(response.credential_id) ||
        decode_base64url(response.credential, 32).isEmpty() || response.expires_at_ms <= 0 ||
        !valid_scope(response.capability_scope) ||
        response.optional_relay.has_value() != requests_optional_relay(response.capability_scope))
        return {};
    QJsonObject object{{QStringLiteral("capability_scope"), encode_scope(response.capability_scope)},
                       {QStringLiteral("credential"), response.credential},
                       {QStringLiteral("credential_id"), response.credential_id},
                       {QStringLiteral("expires_at_ms"), response.expires_at_ms},
                       {QStringLiteral("installation_id"), response.installation_id},
                       {QStringLiteral("ok"), true},
                       {QStringLiteral("type"), k_response_type},
                       {QStringLiteral("version"), k_pairing_protocol_version}};
    if (response.optional_relay) {
        const QJsonObject joint = encode_joint_material(*response.optional_relay);
        if (joint.isEmpty())
            return {};
        object.insert(QStringLiteral("optional_relay"), joint);
    }
    return compact(object, response.optional_relay ? k_joint_document_bytes : k_document_bytes);
}

std::optional<Pairing_wire_response> decode_pairing_response(const QByteArray& bytes)
{
    // Whether joint material follows is unknown at this point, so the larger cap is used. A plain
    // response of, say, 5000 bytes is refused at the end, where the encoder applies 4096.
    const auto parsed = strict_object(bytes, k_joint_document_bytes);
    if (!parsed)
        return std::nullopt;
    const QJsonObject& object = *parsed;
    const QJsonValue ok = object.value(QLatin1String("ok"));
    if (text_of(object, "type") != k_response_type || !version_is_current(object) || !ok.isBool())
        return std::nullopt;
    Pairing_wire_response response;
    if (!ok.toBool()) {
        if (object.size() != 4 || text_of(object, "code") != k_rejection_code)
            return std::nullopt;
        response.code = k_rejection_code;
    } else {
        const bool has_joint = object.contains(QLatin1String("optional_relay"));
        // A code member in a success would make nine without joint material, so it fails on the
        // count.
        if (object.size() != 8 + (has_joint ? 1 : 0) ||
            !has_strings(object, {"installation_id", "credential_id", "credential"}))
            return std::nullopt;
        const auto expiry = integral(object.value(QLatin1String("expires_at_ms")), 1, INT64_MAX);
        const auto scope = decode_scope(object.value(QLatin1String("capability_scope")));
        if (!expiry || !scope)
            return std::nullopt;
        response.ok = true;
        response.installation_id = text_of(object, "installation_id");
        response.credential_id = text_of(object, "credential_id");
        response.credential = text_of(object, "credential");
        response.expires_at_ms = *expiry;
        response.capability_scope = *scope;
        if (has_joint) {
            response.optional_relay = decode_joint_material(object.value(QLatin1String("optional_relay")));
            if (!response.optional_relay)
                return std::nullopt;
        }
    }
    // Covers both branches: a rejection must equal the fixed document byte for byte.
    if (encode_pairing_response(response) != bytes)
        return std::nullopt;
    return response;
}

}
