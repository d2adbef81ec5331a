/*
 * Converts the pairing state to and from one canonical JSON text. serialize_authority assembles it
 * from the object helpers; parse_authority checks structure, limits and the rules between members,
 * then serializes its result and requires the same bytes back. The parse helpers return nullopt at
 * the first broken rule, so a caller gets a whole state or nothing. Because of the closing
 * comparison, a member added to the writer or the reader alone makes documents unreadable: both
 * sides must change together.
 */
#include "companion/pairing_authority_document.h"

#include "companion/pairing_authority_support.h"
#include "companion/pairing_base64url.h"
#include "companion/protocol_vocabulary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace sorvane::companion::pairing_detail {
namespace {

// Documents carrying any other number are refused, with no conversion, so raising this makes those
// already stored unreadable.
constexpr int k_version = 3;
// These three limits are inclusive and are checked only on reading: 20 sources pass and 21 fail, a
// source's count must be 1 to 5, and the global count 0 to 19.
constexpr qsizetype k_max_source_entries = 20;
constexpr qint32 k_max_source_failures = 5;
constexpr qint32 k_max_global_failures = 19;

// Writes seven members, the count parse_authority demands of a listed device. The record's
// identity and display_name are left out, so they come back unset after a round trip.
QJsonObject device_object(const Paired_device_record& record, const QByteArray& salt,
                          const QByteArray& device_verifier)
{
    return {{QStringLiteral("capability_scope"), serialize_scope(record.capability_scope)},
            {QStringLiteral("credential_id"), record.credential_id},
            {QStringLiteral("device_label"), record.device_label},
            {QStringLiteral("paired_at_ms"), record.paired_at_ms},
            {QStringLiteral("revoked"), record.revoked},
            {QStringLiteral("salt"), encode_base64url(salt)},
            {QStringLiteral("verifier"), encode_base64url(device_verifier)}};
}

QJsonObject window_object(const Pairing_window& window)
{
    // The hash iterates in no fixed order, but QJsonObject keeps its keys sorted, so equal counts
    // still give equal bytes.
    QJsonObject sources;
    for (auto it = window.source_failures.begin(); it != window.source_failures.end(); ++it)
        sources.insert(it.key(), it.value());
    return {{QStringLiteral("capability_scope"), serialize_scope(window.capability_scope)},
            {QStringLiteral("expires_at_ms"), window.expires_at_ms},
            {QStringLiteral("global_failures"), window.global_failures},
            {QStringLiteral("salt"), encode_base64url(window.salt)},
            {QStringLiteral("source_failures"), sources},
            {QStringLiteral("verifier"), encode_base64url(window.verifier)}};
}

// A JSON number that is an exact integer in range; -1 for anything else, like a reading with default -1.
qint64 whole_number(const QJsonValue& value, qint64 maximum)
{
    if (!value.isDouble())
        return -1;
    const double number = value.toDouble();
    // With a maximum of 5, the number 3 gives 3, while 2.5 and 6 give -1. The range test must come
    // before the cast, because converting a double that does not fit the integer type is
    // undefined.
    if (!std::isfinite(number) || number != std::floor(number) || number < 0 ||
        number > static_cast<double>(maximum))
        return -1;
    return static_cast<qint64>(number);
}

bool has_members(const QJsonObject& object, std::initializer_list<const char*> strings,
                 std::initializer_list<const char*> numbers)
{
    // Types are tested before values are read, since toString on a missing or wrongly typed member
    // would quietly yield an empty string.
    return std::all_of(strings.begin(), strings.end(),
                       [&](const char* name) { return object.value(QLatin1String(name)).isString(); }) &&
           std::all_of(numbers.begin(), numbers.end(),
                       [&](const char* name) { return object.value(QLatin1String(name)).isDouble(); });
}

std::optional<Pairing_window> parse_window(const QJsonObject& object)
{
    if (object.size() != 6 ||
        !has_members(object, {"salt", "verifier"}, {"expires_at_ms", "global_failures"}) ||
        !object.value(QLatin1String("source_failures")).isObject())
        return std::nullopt;
    Pairing_window window;
    // 9007199254740992 is 2^53; up to there a double holds every integer exactly, so a time passes
    // through whole_number without rounding.
    window.expires_at_ms = whole_number(object.value(QLatin1String("expires_at_ms")), 9007199254740992LL);
    const qint64 failures =
        whole_number(object.value(QLatin1String("global_failures")), k_max_global_failures);
    window.salt = decode_base64url(object.value(QLatin1String("salt")).toString(), 16);
    window.verifier = decode_base64url(object.value(QLatin1String("verifier")).toString(), 32);
    const auto scope = parse_scope(object.value(QLatin1String("capability_scope")));
    // Failed readings surface here as sentinels: -1 for a number, an empty array for base64url
    // text.
    if (!scope || window.expires_at_ms < 0 || failures < 0 || window.salt.isEmpty() ||
        window.verifier.isEmpty())
        return std::nullopt;
    window.capability_scope = *scope;
    window.global_failures = static_cast<qint32>(failures);
    const QJsonObject sources = object.value(QLatin1String("source_failures")).toObject();
    if (sources.size() > k_max_source_entries)
        return std::nullopt;
    for (auto it = sources.begin(); it != sources.end(); ++it) {
        const qint64 count = whole_number(it.value(), k_max_source_failures);
        // Zero is refused as well, so a source without failures must be absent from the map, not
        // listed with 0.
        if (count < 1 || !valid_text(it.key()))
            return std::nullopt;
        window.source_failures.insert(it.key(), static_cast<qint32>(count));
    }
    return window;
}

// The members a device and a pending device share; the caller checks the member count.
std::optional<Stored_device> parse_device_members(const QJsonObject& object)
{
    // The expires_at_ms of a pending device is not looked at here; parse_authority reads it
    // separately.
    if (!has_members(object, {"credential_id", "device_label", "salt", "verifier"}, {"paired_at_ms"}) ||
        !object.value(QLatin1String("revoked")).isBool())
        return std::nullopt;
    Stored_device device;
    device.record.credential_id = object.value(QLatin1String("credential_id")).toString();
    device.record.device_label = object.value(QLatin1String("device_label")).toString();
    device.record.paired_at_ms =
        whole_number(object.value(QLatin1String("paired_at_ms")), 9007199254740992LL);
    device.record.revoked = object.value(QLatin1String("revoked")).toBool();
    device.salt = decode_base64url(object.value(QLatin1String("salt")).toString(), 16);
    device.verifier = decode_base64url(object.value(QLatin1String("verifier")).toString(), 32);
    const auto scope = parse_scope(object.value(QLatin1String("capability_scope")));
    if (!scope || !is_canonical_identity(device.record.credential_id) ||
        !valid_text(device.record.device_label) || device.record.paired_at_ms < 0 || device.salt.isEmpty() ||
        device.verifier.isEmpty())
        return std::nullopt;
    device.record.capability_scope = *scope;
    return device;
}

}

// Writes the state as given, without checking it. A state that breaks the reader's rules, such as
// a window beside a pending device, yields bytes that parse_authority refuses.
QByteArray serialize_authority(const QString& installation_id, const Authority_state& state)
{
    QJsonArray devices;
    for (const Stored_device& device : state.devices)
        devices.append(device_object(device.record, device.salt, device.verifier));
    QJsonObject top{{QStringLiteral("devices"), devices},
                    {QStringLiteral("installation_id"), installation_id},
                    {QStringLiteral("version"), k_version},
                    {QStringLiteral("window"),
                     state.window ? QJsonValue(window_object(*state.window)) : QJsonValue(QJsonValue::Null)}};
    if (state.pending) {
        QJsonObject pending =
            device_object(state.pending->record, state.pending->salt, state.pending->verifier);
        pending.insert(QStringLiteral("expires_at_ms"), state.pending->expires_at_ms);
        top.insert(QStringLiteral("pending"), pending);
    } else {
        // An explicit null keeps the key present, so the top object has five members in either
        // case.
        top.insert(QStringLiteral("pending"), QJsonValue(QJsonValue::Null));
    }
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

std::optional<Authority_state> parse_authority(const QByteArray& bytes, const QString& installation_id)
{
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject top = document.object();
    // Comparing installation_id ties the document to one installation: the same bytes are refused
    // under another id.
    if (top.size() != 5 || whole_number(top.value(QLatin1String("version")), 0x7fffffff) != k_version ||
        top.value(QLatin1String("installation_id")) != QJsonValue(installation_id) ||
        !top.value(QLatin1String("devices")).isArray())
        return std::nullopt;
    Authority_state state;
    const QJsonValue window = top.value(QLatin1String("window"));
    if (window.isObject()) {
        state.window = parse_window(window.toObject());
        if (!state.window)
            return std::nullopt;
    } else if (!window.isNull()) {
        return std::nullopt;
    }
    const QJsonArray devices = top.value(QLatin1String("devices")).toArray();
    if (devices.size() > k_max_paired_devices)
        return std::nullopt;
    QSet<QString> ids;
    for (const QJsonValue& item : devices) {
        if (!item.isObject() || item.toObject().size() != 7)
            return std::nullopt;
        const auto device = parse_device_members(item.toObject());
        // Credential ids must be unique across the list, and the set is used again below to keep
        // the pending device from repeating a listed one.
        if (!device || ids.contains(device->record.credential_id))
            return std::nullopt;
        ids.insert(device->record.credential_id);
        state.devices.append(*device);
    }
    const QJsonValue pending = top.value(QLatin1String("pending"));
    if (pending.isObject()) {
        const QJsonObject object = pending.toObject();
        const qint64 expires = whole_number(object.value(QLatin1String("expires_at_ms")), 9007199254740992LL);
        // Eight is the seven device members plus expires_at_ms. The time is not compared with a
        // clock, so an expired pending device still parses.
        const auto device = object.size() == 8 ? parse_device_members(object) : std::nullopt;
        if (!device || expires < 0 || device->record.revoked || ids.contains(device->record.credential_id))
            return std::nullopt;
        state.pending = Pending_device{device->record, device->salt, device->verifier, expires};
    } else if (!pending.isNull()) {
        return std::nullopt;
    }
    // A pending device excludes an open window and needs a free place in the list, so that
    // accepting it cannot exceed k_max_paired_devices.
    if (state.pending && (state.window || state.devices.size() >= k_max_paired_devices))
        return std::nullopt;
    // Catches what the parser tolerates: extra whitespace, reordered or repeated keys, or a
    // version written as 3.0, which would be written back as 3.
    if (serialize_authority(installation_id, state) != bytes)
        return std::nullopt;
    return state;
}

}
