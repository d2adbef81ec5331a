/*
 * Keeps the locator and relay capabilities of paired client credentials in a protected JSON file,
 * separate from the credentials themselves. Records are keyed by credential id and carry a
 * binding, so a record counts for a credential just when its stored binding equals the one
 * computed from that credential. Reading classifies the file, and the persist and prune functions
 * then edit a copy of what was read and write the whole store back. A second protected file holds
 * the confirmation record of a pending credential, which is compared byte for byte. Nothing here
 * takes a lock, so a read and the write that follows must share the caller's lock.
 */
#include "companion/client_capability_store.h"

#include "companion/companion_protected_files.h"
#include "companion/pairing_base64url.h"
#include "companion/pairing_labels.h"
#include "companion/pairing_authority_support.h"
#include "companion/protocol_vocabulary.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <cmath>

namespace sorvane::companion {
namespace {

constexpr qsizetype k_max_relay_material = 8192;
const QString k_records = QStringLiteral("records");
const QString k_capabilities = QStringLiteral("capabilities");
const QString k_binding = QStringLiteral("credential_binding");

// Has the exact shape accepted_store demands, so a first write can start from it as from a loaded
// store.
QJsonObject empty_store()
{
    return {{k_records, QJsonObject()}, {QStringLiteral("version"), 1}};
}

// A JSON number equal to its own 64-bit integer value.
std::optional<qint64> exact_integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Rejects fractions and anything beyond 2^53, past which doubles no longer hold each integer,
    // so the cast below is exact: 1.0 gives 1, 1.5 gives nothing.
    if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > 9007199254740992.0)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// One bad record rejects the whole store. The entries inside a record's capabilities are not
// examined here beyond there being at least one; client_capability_store_is_writable and the parse
// functions judge them. An empty records object passes.
bool accepted_store(const QJsonObject& object)
{
    const auto version = exact_integer(object.value(QLatin1String("version")));
    if (object.size() != 2 || !version || *version != 1 || !object.value(k_records).isObject())
        return false;
    const QJsonObject records = object.value(k_records).toObject();
    for (auto it = records.begin(); it != records.end(); ++it) {
        const QJsonObject record = it.value().toObject();
        if (!is_canonical_identity(it.key()) || !it.value().isObject() || record.size() != 2 ||
            !record.value(k_binding).isString() ||
            decode_base64url(record.value(k_binding).toString(), 32).isEmpty() ||
            !record.value(k_capabilities).isObject() || record.value(k_capabilities).toObject().isEmpty())
            return false;
    }
    return true;
}

// Narrower than parse_optional_relay, which lets versions from 1 to 2147483647 through: a version
// 2 relay parses but is not usable here.
bool usable_relay(const std::optional<Optional_relay_capability>& relay)
{
    return relay && relay->version == 1 && !relay->material.isEmpty() &&
           relay->material.size() <= k_max_relay_material;
}

bool write_store(const QJsonObject& store, const QString& client_identity, const QString& root,
                 QString* error)
{
    return write_companion_protected_secret_atomically(Companion_protected_file::paired_client_capabilities,
                                                       QJsonDocument(store).toJson(QJsonDocument::Compact),
                                                       client_entropy(client_identity), root, error,
                                                       QString());
}

// Fills diagnostic fields from a record that was not accepted for the credential. The locator
// found goes into candidate for reporting and does not become the credential's locator. An entry
// that does not parse leaves the diagnostic as it was.
void fill_candidate(const QJsonObject& record, Client_locator_capability_diagnostic& diagnostic)
{
    const QJsonObject entry =
        record.value(k_capabilities).toObject().value(QLatin1String("locator")).toObject();
    const auto locator = parse_locator_capability(entry);
    if (!locator)
        return;
    diagnostic.locator_version =
        static_cast<qint32>(exact_integer(entry.value(QLatin1String("version"))).value_or(0));
    diagnostic.udp_port_present = entry.contains(QLatin1String("udp_port"));
    diagnostic.candidate = locator;
}

}

// Sets store for loaded and absent and leaves it empty for unreadable and invalid. Callers that
// write can therefore start from an absent file but do not replace one that could not be
// understood.
Client_capability_store_read read_client_capability_store_unlocked(const QString& client_identity,
                                                                   const QString& root)
{
    const QString path =
        companion_protected_file_path(Companion_protected_file::paired_client_capabilities, root, QString());
    if (path.isEmpty())
        return {std::nullopt, Client_capability_store_status::unreadable};
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so the isSymLink() test keeps a
    // broken link from passing as an absent file; it goes on to the protected read instead.
    if (!info.exists() && !info.isSymLink())
        return {empty_store(), Client_capability_store_status::absent};
    QString ignored;
    const auto bytes =
        read_companion_protected_secret(Companion_protected_file::paired_client_capabilities,
                                        client_entropy(client_identity), root, &ignored, QString(), nullptr);
    if (!bytes)
        return {std::nullopt, Client_capability_store_status::unreadable};
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject() ||
        !accepted_store(document.object()))
        return {std::nullopt, Client_capability_store_status::invalid};
    return {document.object(), Client_capability_store_status::loaded};
}

QJsonObject serialize_locator_capability(const Locator_capability& locator)
{
    return {{QStringLiteral("udp_port"), locator.udp_port}, {QStringLiteral("version"), locator.version}};
}

// Accepts exactly version 1 and a port from 1 to 65535, with no further keys. A port of 65536 is
// refused before the cast to 16 bits could turn it into 0.
std::optional<Locator_capability> parse_locator_capability(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const auto version = exact_integer(object.value(QLatin1String("version")));
    const auto port = exact_integer(object.value(QLatin1String("udp_port")));
    if (!value.isObject() || object.size() != 2 || !version || !port || *version != 1 || *port < 1 ||
        *port > 65535)
        return std::nullopt;
    const Locator_capability locator{1, static_cast<quint16>(*port)};
    // Comparing with our own serialization means that an accepted entry is one a later write
    // reproduces unchanged.
    if (serialize_locator_capability(locator) != object)
        return std::nullopt;
    return locator;
}

QJsonObject serialize_optional_relay(const Optional_relay_capability& relay)
{
    return {{QStringLiteral("material"), encode_base64url(relay.material)},
            {QStringLiteral("version"), relay.version}};
}

// Accepts versions beyond the one usable_relay admits, up to the largest qint32, so the narrowing
// cast below keeps the value. Callers that need a relay they can store also apply usable_relay.
std::optional<Optional_relay_capability> parse_optional_relay(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const auto version = exact_integer(object.value(QLatin1String("version")));
    const QJsonValue material_text = object.value(QLatin1String("material"));
    if (!value.isObject() || object.size() != 2 || !version || *version < 1 || *version > 0x7fffffff ||
        !material_text.isString())
        return std::nullopt;
    const QString text = material_text.toString();
    auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // Re-encoding must give back the same text, so one byte string has one accepted spelling;
    // base64 that decodes but is written differently is refused.
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > k_max_relay_material ||
        encode_base64url(decoded.decoded) != text)
        return std::nullopt;
    return Optional_relay_capability{static_cast<qint32>(*version), decoded.decoded};
}

// A store with an entry this code does not recognise, such as an unknown capability name or a
// relay of version 2, is treated as read-only as a whole. The superset and prune functions ask
// this before rewriting, so they leave such a file untouched. An empty store is writable.
bool client_capability_store_is_writable(const QJsonObject& store)
{
    const QJsonObject records = store.value(k_records).toObject();
    for (const QJsonValue& record : records) {
        const QJsonObject capabilities = record.toObject().value(k_capabilities).toObject();
        for (auto it = capabilities.begin(); it != capabilities.end(); ++it) {
            if (it.key() == QLatin1String("locator") && parse_locator_capability(it.value()))
                continue;
            if (it.key() == QLatin1String("optional_relay") && usable_relay(parse_optional_relay(it.value())))
                continue;
            return false;
        }
    }
    return true;
}

// Makes sure the store holds the capabilities of one credential, next to the existing records of
// the ids in keep_ids. When storing or promoting, mutate_client_credentials passes the ids from
// before and after the change, so both generations keep their records while the credential file is
// replaced. Returns none when the id is unknown or there is neither a relay request nor a locator.
Client_capability_store_disposition
persist_client_capability_superset(const Stored_client_credentials& credentials, const QString& credential_id,
                                   const QSet<QString>& keep_ids, const QString& client_identity,
                                   const QString& root)
{
    using Disposition = Client_capability_store_disposition;
    const Stored_client_credential* credential = client_credential_with_id(credentials, credential_id);
    if (!credential)
        return Disposition::none;
    const bool relay = requests_optional_relay(credential->capability_scope);
    Disposition success = Disposition::locator_stored;
    Disposition failure = Disposition::locator_not_stored;
    if (relay) {
        success = Disposition::joint_relay_stored;
        failure = Disposition::joint_relay_not_stored;
        // A relay scope is all or nothing: without both a locator and a usable relay nothing is
        // written, and the result is the joint failure value.
        if (!credential->locator || !usable_relay(credential->optional_relay))
            return failure;
    } else if (!credential->locator) {
        return Disposition::none;
    }
    const Client_capability_store_read read = read_client_capability_store_unlocked(client_identity, root);
    if (!read.store || !client_capability_store_is_writable(*read.store))
        return failure;
    QJsonObject capabilities{{QStringLiteral("locator"), serialize_locator_capability(*credential->locator)}};
    if (credential->optional_relay)
        capabilities.insert(QStringLiteral("optional_relay"),
                            serialize_optional_relay(*credential->optional_relay));
    const QJsonObject wanted{{k_capabilities, capabilities},
                             {k_binding, credential_capability_binding(*credential)}};
    QJsonObject records = read.store->value(k_records).toObject();
    // An identical record needs no write. In that case records outside keep_ids stay as well;
    // dropping them is left to prune_client_capability_store.
    if (records.value(credential_id) == QJsonValue(wanted))
        return success;
    // keys() returns a list of its own, so removing entries does not disturb the loop.
    for (const QString& key : records.keys()) {
        if (!keep_ids.contains(key))
            records.remove(key);
    }
    records.insert(credential_id, wanted);
    QJsonObject store = *read.store;
    store.insert(k_records, records);
    QString ignored;
    if (store != *read.store && !write_store(store, client_identity, root, &ignored))
        return failure;
    return success;
}

// Drops records whose id is not among the given credentials. It reports no result: after a failed
// read or write the extra records stay, and lookups for other ids do not return them. It has to
// run after the credential file is written, or a failure of that write would leave credentials on
// disk whose records are already gone.
void prune_client_capability_store(const Stored_client_credentials& credentials,
                                   const QString& client_identity, const QString& root)
{
    const Client_capability_store_read read = read_client_capability_store_unlocked(client_identity, root);
    if (!read.store || !client_capability_store_is_writable(*read.store))
        return;
    const QSet<QString> live = client_credential_ids(credentials);
    QJsonObject records = read.store->value(k_records).toObject();
    for (const QString& key : records.keys()) {
        if (!live.contains(key))
            records.remove(key);
    }
    QJsonObject store = *read.store;
    store.insert(k_records, records);
    QString ignored;
    if (store != *read.store)
        write_store(store, client_identity, root, &ignored);
}

// Replaces the relay entry of an existing record and keeps its other entries. The record must
// already hold a usable relay and the credential's binding, so this cannot create a record, and
// with an absent store it returns false. The new relay is tested for presence alone; its version
// and size are the caller's to check.
bool persist_client_relay_capability(const Stored_client_credential& credential,
                                     const QString& client_identity, const QString& root, QString* error)
{
    const Client_capability_store_read read = read_client_capability_store_unlocked(client_identity, root);
    if (!read.store)
        return false;
    QJsonObject records = read.store->value(k_records).toObject();
    QJsonObject record = records.value(credential.credential_id).toObject();
    QJsonObject capabilities = record.value(k_capabilities).toObject();
    if (!usable_relay(parse_optional_relay(capabilities.value(QLatin1String("optional_relay")))) ||
        record.value(k_binding).toString() != credential_capability_binding(credential) ||
        !credential.optional_relay)
        return false;
    capabilities.insert(QStringLiteral("optional_relay"),
                        serialize_optional_relay(*credential.optional_relay));
    record.insert(k_capabilities, capabilities);
    records.insert(credential.credential_id, record);
    QJsonObject store = *read.store;
    store.insert(k_records, records);
    return write_store(store, client_identity, root, error);
}

// Returns a locator just when the record under the credential's id has two fields, the matching
// binding and a valid locator entry. The diagnostic starts as missing and stays so when a matching
// record has no locator entry.
std::optional<Locator_capability> locator_capability_for(const QJsonObject& store,
                                                         const Stored_client_credential& credential,
                                                         Client_locator_capability_diagnostic* out)
{
    Client_locator_capability_diagnostic diagnostic;
    const QJsonObject records = store.value(k_records).toObject();
    diagnostic.store_version =
        static_cast<qint32>(exact_integer(store.value(QLatin1String("version"))).value_or(0));
    diagnostic.record_count = static_cast<qint32>(records.size());
    std::optional<Locator_capability> result;
    const QJsonValue value = records.value(credential.credential_id);
    const QJsonObject record = value.toObject();
    if (value.isObject() && record.size() == 2 &&
        record.value(k_binding).toString() == credential_capability_binding(credential) &&
        record.value(k_capabilities).isObject()) {
        const QJsonObject capabilities = record.value(k_capabilities).toObject();
        const QJsonValue entry = capabilities.value(QLatin1String("locator"));
        result = parse_locator_capability(entry);
        if (result) {
            diagnostic.status = static_cast<qint32>(Client_locator_capability_status::present);
            diagnostic.locator_version = result->version;
            diagnostic.udp_port_present = true;
        } else if (capabilities.contains(QLatin1String("locator"))) {
            diagnostic.status = static_cast<qint32>(Client_locator_capability_status::invalid);
        }
    } else if (value.isObject()) {
        // A record exists under this id, but its binding or shape does not fit. Its locator is
        // reported as candidate while the result stays empty.
        diagnostic.status = static_cast<qint32>(Client_locator_capability_status::record_mismatch);
        fill_candidate(record, diagnostic);
    } else if (records.size() == 1) {
        // With no record for this id, a store of exactly one record has that record's locator
        // reported as candidate; with two or more there is no telling which to pick. The status
        // remains missing.
        fill_candidate(records.begin().value().toObject(), diagnostic);
    }
    if (out)
        *out = diagnostic;
    return result;
}

// Reads the store once and applies it to the active and the pending credential alike. When the
// store is not loaded, the credentials keep whatever locator and relay they came with, and the
// diagnostic carries the reason.
void attach_client_capabilities(Stored_client_credentials& credentials, const QString& client_identity,
                                const QString& root, Client_capability_attachment_diagnostics* diagnostics)
{
    const Client_capability_store_read read = read_client_capability_store_unlocked(client_identity, root);
    const auto attach = [&](Stored_client_credential& credential,
                            std::optional<Client_locator_capability_diagnostic>* slot) {
        Client_locator_capability_diagnostic diagnostic;
        if (read.status == Client_capability_store_status::loaded) {
            credential.locator = locator_capability_for(*read.store, credential, &diagnostic);
            const QJsonObject record =
                read.store->value(k_records).toObject().value(credential.credential_id).toObject();
            // locator_capability_for checks the binding for the locator alone, so the relay needs
            // its own check; otherwise a relay stored for different credential data could be
            // attached under the same id.
            if (record.value(k_binding).toString() == credential_capability_binding(credential))
                credential.optional_relay = parse_optional_relay(
                    record.value(k_capabilities).toObject().value(QLatin1String("optional_relay")));
        } else {
            const auto status = read.status == Client_capability_store_status::absent
                                    ? Client_locator_capability_status::store_absent
                                : read.status == Client_capability_store_status::unreadable
                                    ? Client_locator_capability_status::store_unreadable
                                    : Client_locator_capability_status::invalid;
            diagnostic =
                Client_locator_capability_diagnostic{static_cast<qint32>(status), 0, 0, 0, false, {}};
        }
        // slot is null exactly when diagnostics is null, so this test also covers the dereference.
        if (diagnostics)
            *slot = diagnostic;
    };
    if (credentials.active)
        attach(*credentials.active, diagnostics ? &diagnostics->active : nullptr);
    if (credentials.pending)
        attach(credentials.pending->credential, diagnostics ? &diagnostics->pending : nullptr);
}

// Uses the confirmation label, where the capability store uses client_entropy, so both reading and
// writing the confirmation file must go through this function.
QByteArray client_confirmation_entropy(const QString& client_identity)
{
    return pairing_detail::record_entropy(pairing_labels::k_client_confirmation,
                                          sizeof(pairing_labels::k_client_confirmation), client_identity,
                                          QString());
}

// The output has to be identical for identical input, because client_confirmation_attempted
// compares bytes instead of parsing. QJsonObject keeps its keys sorted and the compact form adds
// no spaces, so the fields come out as attempted, credential_binding, version. Changing a field or
// the format makes records already stored count as attempted.
QByteArray client_confirmation_bytes(const Stored_client_credential& credential, bool attempted)
{
    const QJsonObject object{{QStringLiteral("attempted"), attempted},
                             {k_binding, credential_capability_binding(credential)},
                             {QStringLiteral("version"), 1}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The file holds one record, so writing it for another pending credential discards the former one.
bool persist_client_confirmation(const Stored_client_credential& credential, bool attempted,
                                 const QString& client_identity, const QString& root, QString* error)
{
    return write_companion_protected_secret_atomically(Companion_protected_file::paired_client_confirmation,
                                                       client_confirmation_bytes(credential, attempted),
                                                       client_confirmation_entropy(client_identity), root,
                                                       error, QString());
}

bool client_confirmation_attempted(const Stored_client_credential& pending, const QString& client_identity,
                                   const QString& root)
{
    if (!requires_pending_confirmation_guard(pending))
        return false;
    const QString path =
        companion_protected_file_path(Companion_protected_file::paired_client_confirmation, root, QString());
    const QFileInfo info(path);
    // A link counts as attempted without being read, unlike in the capability store, where it goes
    // on to the protected read.
    if (path.isEmpty() || !info.exists() || info.isSymLink())
        return true;
    QString ignored;
    const auto bytes = read_companion_protected_secret(Companion_protected_file::paired_client_confirmation,
                                                       client_confirmation_entropy(client_identity), root,
                                                       &ignored, QString(), nullptr);
    // Compares with the one record that means not attempted: this credential's binding with
    // attempted false. A failed read, another binding or a record with attempted true each give
    // true.
    return !bytes || *bytes != client_confirmation_bytes(pending, false);
}

}
