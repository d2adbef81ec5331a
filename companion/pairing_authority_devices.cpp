/*
 * Keeps what is known about paired devices beyond their secrets: an identity record per
 * credential, and display names shared by credentials with the same public key. It also renames
 * and revokes devices. Stored records pass through presented_device, which loads the identity
 * first and then finds the name, because the name's key is derived from the identity. Name edits
 * end in persist_device_names, which drops credentials that are no longer live, so device state
 * has to be updated before it runs. Revocation works on a copy of the state and saves it once.
 */
#include "companion/companion_pairing_authority.h"

#include "companion/companion_pairing_authority_private.h"
#include "companion/companion_protected_files.h"
#include "companion/pairing_authority_support.h"
#include "companion/pairing_base64url.h"
#include "companion/pairing_labels.h"
#include "companion/protocol_vocabulary.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace sorvane::companion {
namespace {

using namespace pairing_detail;

// Upper limit for an identity record, tested before the bytes reach the JSON parser.
constexpr qsizetype k_identity_record_bytes = 1024;

// exists() follows links and is false for a dangling one, so links are tested separately. A
// dangling link then counts as present, and the failed read is reported instead of passing for a
// missing record.
bool entry_exists(Companion_protected_file kind, const QString& root, const QString& id)
{
    const QFileInfo info(companion_protected_file_path(kind, root, id));
    return info.exists() || info.isSymLink();
}

// Both ids go into the entropy, and writing and reading share this helper because the two sides
// must supply the same value for a record to open again.
QByteArray identity_entropy(const QString& installation_id, const QString& credential_id)
{
    return record_entropy(pairing_labels::k_device_identity_record,
                          sizeof(pairing_labels::k_device_identity_record), installation_id, credential_id);
}

QByteArray device_names_entropy(const QString& installation_id)
{
    return record_entropy(pairing_labels::k_device_names_record,
                          sizeof(pairing_labels::k_device_names_record), installation_id, QString());
}

// Accepts only the exact bytes identity_bytes would produce. Re-encoding and comparing turns away
// extra whitespace, reordered or duplicate keys and other spellings of the same content.
std::optional<Paired_device_identity> parse_identity(const QByteArray& bytes)
{
    if (bytes.size() > k_identity_record_bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QString carrier = object.value(QLatin1String("carrier")).toString();
    Paired_device_identity identity;
    identity.public_key = decode_base64url(object.value(QLatin1String("public_key")).toString(), 32);
    // Any text other than "relay" becomes local for now; the check below rejects whatever is
    // neither "local" nor "relay".
    identity.carrier =
        carrier == QLatin1String("relay") ? Paired_device_carrier::relay : Paired_device_carrier::local;
    if (object.size() != 3 || object.value(QLatin1String("version")) != QJsonValue(1) ||
        identity.public_key.isEmpty() ||
        (carrier != QLatin1String("local") && carrier != QLatin1String("relay")) ||
        identity_bytes(identity) != bytes)
        return std::nullopt;
    return identity;
}

// An entry has exactly two members, a valid display name and a list of canonical credential ids.
// An empty list passes, since all_of is true for an empty range.
bool valid_names_entry(const QJsonValue& value)
{
    if (!value.isObject())
        return false;
    const QJsonObject entry = value.toObject();
    const QJsonValue ids = entry.value(QLatin1String("credential_ids"));
    const QJsonValue name = entry.value(QLatin1String("display_name"));
    if (entry.size() != 2 || !ids.isArray() || !name.isString() || !valid_text(name.toString()))
        return false;
    const QJsonArray array = ids.toArray();
    return std::all_of(array.begin(), array.end(), [](const QJsonValue& id) {
        return id.isString() && is_canonical_identity(id.toString());
    });
}

bool array_contains(const QJsonArray& array, const QString& text)
{
    return std::any_of(array.begin(), array.end(),
                       [&](const QJsonValue& value) { return value.toString() == text; });
}

// The result points into state.devices and is good only until that list changes. Revoked devices
// count as not found.
const Stored_device* live_device(const Authority_state& state, const QString& credential_id)
{
    for (const Stored_device& device : state.devices) {
        if (device.record.credential_id == credential_id && !device.record.revoked)
            return &device;
    }
    return nullptr;
}

void set_unknown(Pairing_error* error)
{
    set_error(error, Pairing_error_code::credential_not_found, Pairing_error_stage::none,
              QStringLiteral("device credential is unknown"));
}

void set_identity_unavailable(Pairing_error* error)
{
    set_storage_error(error, QStringLiteral("paired device identity is unavailable"));
}

}

namespace pairing_detail {

// Credentials with the same public key share one name entry; without an identity each has its own.
// The prefixes keep the two kinds of key apart. The record must already carry its identity, so
// callers load it first, or the key falls back to the credential form.
QString device_name_key(const Paired_device_record& record)
{
    if (record.identity)
        return QStringLiteral("key:") + encode_base64url(record.identity->public_key);
    return QStringLiteral("credential:") + record.credential_id;
}

// QJsonObject writes its keys in sorted order, so the compact output is the same for equal
// identities. parse_identity compares against these bytes, so changing the format makes records
// already stored unreadable.
QByteArray identity_bytes(const Paired_device_identity& identity)
{
    const QJsonObject object{{QStringLiteral("carrier"), identity.carrier == Paired_device_carrier::relay
                                                             ? QStringLiteral("relay")
                                                             : QStringLiteral("local")},
                             {QStringLiteral("public_key"), encode_base64url(identity.public_key)},
                             {QStringLiteral("version"), 1}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}

bool Companion_pairing_authority::Private::persist_identity(const QString& credential_id,
                                                            const Paired_device_identity& identity)
{
    QString text;
    return write_companion_protected_secret_atomically(
        Companion_protected_file::device_identity, identity_bytes(identity),
        identity_entropy(installation_id, credential_id), profile_root, &text, credential_id);
}

// There are three outcomes: an identity, no identity with ok true when no record exists or the id
// is not canonical, and no identity with ok false when a record exists but cannot be read or
// parsed. Callers that must not confuse the last two have to pass ok.
std::optional<Paired_device_identity>
Companion_pairing_authority::Private::device_identity(const QString& credential_id, bool* ok) const
{
    if (ok)
        *ok = true;
    if (!is_canonical_identity(credential_id) ||
        !entry_exists(Companion_protected_file::device_identity, profile_root, credential_id))
        return std::nullopt;
    QString text;
    const std::optional<QByteArray> bytes = read_companion_protected_secret(
        Companion_protected_file::device_identity, identity_entropy(installation_id, credential_id),
        profile_root, &text, credential_id, nullptr);
    std::optional<Paired_device_identity> identity = bytes ? parse_identity(*bytes) : std::nullopt;
    if (!identity && ok)
        *ok = false;
    return identity;
}

Paired_device_record
Companion_pairing_authority::Private::presented_device(const Paired_device_record& record) const
{
    Paired_device_record presented = record;
    // Must come before the name lookup, which uses the identity to build its key. A read failure
    // is ignored here, so an unreadable record looks like a device without an identity.
    presented.identity = device_identity(record.credential_id, nullptr);
    presented.display_name = device_display_name(presented);
    return presented;
}

QString Companion_pairing_authority::Private::device_display_name(const Paired_device_record& record) const
{
    if (record.revoked)
        return {};
    const QJsonObject entry = device_names.value(device_name_key(record)).toObject();
    // Sharing a public key is not enough to show the name; the entry must also list this
    // credential. A new credential for a known key therefore stays unnamed until rename or
    // inherit_device_name adds it.
    if (!array_contains(entry.value(QLatin1String("credential_ids")).toArray(), record.credential_id))
        return {};
    return entry.value(QLatin1String("display_name")).toString();
}

// Takes the name from the first named live device that shares the record's key, or that is the
// predecessor and has no identity. If A holds a name under key K with ids [A], passing B with the
// same key gives [A, B]. The record must already be a live device or one of the pending entries,
// or persist_device_names prunes its id again.
void Companion_pairing_authority::Private::inherit_device_name(const Paired_device_record& record,
                                                               const QString& predecessor)
{
    const QString key = device_name_key(record);
    for (const Stored_device& device : state.devices) {
        if (device.record.revoked)
            continue;
        const Paired_device_record donor = presented_device(device.record);
        if (donor.display_name.isEmpty())
            continue;
        const bool same_key = device_name_key(donor) == key;
        const bool named_predecessor = !donor.identity && donor.credential_id == predecessor;
        if (!same_key && !named_predecessor)
            continue;
        QJsonObject names = device_names;
        QJsonObject entry = names.value(key).toObject();
        QJsonArray ids = entry.value(QLatin1String("credential_ids")).toArray();
        if (!array_contains(ids, record.credential_id))
            ids.append(record.credential_id);
        entry.insert(QStringLiteral("credential_ids"), ids);
        entry.insert(QStringLiteral("display_name"), donor.display_name);
        names.insert(key, entry);
        // Inheriting a name is best effort: a failed save is not reported, and the record simply
        // stays unnamed.
        persist_device_names(names, nullptr);
        return;
    }
}

bool Companion_pairing_authority::Private::persist_device_names(const QJsonObject& names,
                                                                Pairing_error* error)
{
    // A names file that exists but could not be loaded is not overwritten, so its contents are
    // kept.
    if (!device_names_store_usable) {
        set_storage_error(error, QStringLiteral("paired device names are unavailable"));
        return false;
    }
    // Ids allowed to keep a name: devices that are not revoked, plus the pending pairing and the
    // pending replacement, which can be named before they are committed.
    QSet<QString> live;
    for (const Stored_device& device : state.devices) {
        if (!device.record.revoked)
            live.insert(device.record.credential_id);
    }
    if (state.pending)
        live.insert(state.pending->record.credential_id);
    if (pending_replacement)
        live.insert(pending_replacement->credential.record.credential_id);
    QJsonObject pruned;
    for (auto it = names.begin(); it != names.end(); ++it) {
        QJsonObject entry = it.value().toObject();
        QJsonArray ids;
        for (const QJsonValue& id : entry.value(QLatin1String("credential_ids")).toArray()) {
            if (live.contains(id.toString()))
                ids.append(id);
        }
        // An entry left without credentials disappears. With ids [A, B] and A revoked, [B]
        // remains; once B is revoked too, the name is dropped.
        if (ids.isEmpty())
            continue;
        entry.insert(QStringLiteral("credential_ids"), ids);
        pruned.insert(it.key(), entry);
    }
    // Nothing changed after pruning, so the file is not rewritten and the call still succeeds.
    if (pruned == device_names) {
        clear_error(error);
        return true;
    }
    const QJsonObject document{{QStringLiteral("names"), pruned}, {QStringLiteral("version"), 1}};
    QString text;
    if (!write_companion_protected_secret_atomically(Companion_protected_file::paired_device_names,
                                                     QJsonDocument(document).toJson(QJsonDocument::Compact),
                                                     device_names_entropy(installation_id), profile_root,
                                                     &text, QString())) {
        set_storage_error(error, text);
        return false;
    }
    // Memory follows only after the write has succeeded, so a failed save leaves the old names in
    // use.
    device_names = pruned;
    clear_error(error);
    return true;
}

void Companion_pairing_authority::Private::load_device_names()
{
    if (!entry_exists(Companion_protected_file::paired_device_names, profile_root, QString()))
        return;
    // Cleared before the read and set again only at the end, so each early return leaves the store
    // unusable and persist_device_names refuses to write. A missing file returns earlier and does
    // not touch the flag.
    device_names_store_usable = false;
    QString text;
    const std::optional<QByteArray> bytes = read_companion_protected_secret(
        Companion_protected_file::paired_device_names, device_names_entropy(installation_id), profile_root,
        &text, QString(), nullptr);
    if (!bytes)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return;
    const QJsonObject root = document.object();
    const QJsonValue names = root.value(QLatin1String("names"));
    if (root.size() != 2 || root.value(QLatin1String("version")) != QJsonValue(1) || !names.isObject())
        return;
    const QJsonObject object = names.toObject();
    // One bad entry rejects the whole file; names are not loaded in part.
    if (!std::all_of(object.begin(), object.end(),
                     [](const QJsonValue& entry) { return valid_names_entry(entry); }))
        return;
    device_names = object;
    device_names_store_usable = true;
}

// Sets the name for every live or pending credential that shares the device's key, and a blank
// name removes it for all of them. "  Desk " is stored as "Desk", while a name of spaces only
// counts as blank.
bool Companion_pairing_authority::Private::rename(const QString& credential_id, const QString& name,
                                                  Pairing_error* error)
{
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty() && !valid_text(trimmed)) {
        set_error(error, Pairing_error_code::invalid_request, Pairing_error_stage::none,
                  QStringLiteral("paired device name is invalid"));
        return false;
    }
    const Stored_device* device = live_device(state, credential_id);
    if (!device) {
        set_unknown(error);
        return false;
    }
    bool ok = true;
    Paired_device_record keyed = device->record;
    // The read must succeed here: with an unreadable identity the key would fall back to the
    // credential form and the name would be filed in the wrong place.
    keyed.identity = device_identity(credential_id, &ok);
    if (!ok) {
        set_identity_unavailable(error);
        return false;
    }
    const QString key = device_name_key(keyed);
    QJsonObject names = device_names;
    if (trimmed.isEmpty()) {
        names.remove(key);
        return persist_device_names(names, error);
    }
    QJsonArray ids;
    // Gathers each credential with the same key and removes the entry it may have had before its
    // identity was known. When the key is itself of the credential form, this also removes the
    // target entry, so the insert has to come after the collecting.
    const auto collect = [&](const Paired_device_record& record) {
        if (device_name_key(presented_device(record)) != key)
            return;
        ids.append(record.credential_id);
        names.remove(QStringLiteral("credential:") + record.credential_id);
    };
    for (const Stored_device& stored : state.devices) {
        if (!stored.record.revoked)
            collect(stored.record);
    }
    if (state.pending)
        collect(state.pending->record);
    if (pending_replacement)
        collect(pending_replacement->credential.record);
    names.insert(
        key, QJsonObject{{QStringLiteral("credential_ids"), ids}, {QStringLiteral("display_name"), trimmed}});
    return persist_device_names(names, error);
}

// Revoked devices are listed too, with an empty display name.
QList<Paired_device_record> Companion_pairing_authority::devices() const
{
    QList<Paired_device_record> records;
    for (const Stored_device& device : d->state.devices)
        records.append(d->presented_device(device.record));
    return records;
}

// An empty result with the error cleared means that the device is live but has no stored identity.
std::optional<Paired_device_identity>
Companion_pairing_authority::device_identity(const QString& credential_id, Pairing_error* error) const
{
    if (!live_device(d->state, credential_id)) {
        set_unknown(error);
        return std::nullopt;
    }
    bool ok = true;
    std::optional<Paired_device_identity> identity = d->device_identity(credential_id, &ok);
    if (!ok) {
        set_identity_unavailable(error);
        return std::nullopt;
    }
    clear_error(error);
    return identity;
}

// An identity can be set once. Repeating the same one succeeds without rewriting the record, while
// a different one is refused. A key that is not 32 bytes long gets the same error as an unknown
// device.
bool Companion_pairing_authority::remember_device_identity(const QString& credential_id,
                                                           const Paired_device_identity& identity,
                                                           Pairing_error* error)
{
    const Stored_device* device = live_device(d->state, credential_id);
    if (identity.public_key.size() != 32 || !device) {
        set_unknown(error);
        return false;
    }
    bool ok = true;
    const std::optional<Paired_device_identity> existing = d->device_identity(credential_id, &ok);
    if (!ok) {
        set_identity_unavailable(error);
        return false;
    }
    if (existing && *existing != identity) {
        set_error(error, Pairing_error_code::authentication_failed, Pairing_error_stage::none,
                  QStringLiteral("the predecessor device identity differs"));
        return false;
    }
    // Read before the identity is saved, because saving moves the device from its credential key
    // to its public key, and the name filed under the old key would no longer be found.
    const QString display_name = d->presented_device(device->record).display_name;
    if (!existing && !d->persist_identity(credential_id, identity)) {
        set_storage_error(error, QStringLiteral("paired device identity could not be saved"));
        return false;
    }
    // A known name is filed again under the new key; otherwise one is taken from another device
    // with the same key. Neither outcome affects the return value, as the identity is already
    // stored.
    if (!display_name.isEmpty())
        d->rename(credential_id, display_name, nullptr);
    else
        d->inherit_device_name(d->presented_device(device->record), QString());
    clear_error(error);
    return true;
}

bool Companion_pairing_authority::rename_device(const QString& credential_id, const QString& name,
                                                Pairing_error* error)
{
    return d->rename(credential_id, name, error);
}

bool Companion_pairing_authority::revoke_device(const QString& credential_id, Pairing_error* error)
{
    return revoke_devices({credential_id}, error, nullptr);
}

// All or nothing up to the save: an unknown id or an unreadable identity fails the call before
// anything is persisted. Pending credentials that fall with the revoked devices are returned in
// affected, which stays empty on failure.
bool Companion_pairing_authority::revoke_devices(const QStringList& credential_ids, Pairing_error* error,
                                                 QStringList* affected)
{
    if (affected)
        affected->clear();
    Authority_state copy = d->state;
    QList<QByteArray> keys;
    QSet<QString> newly_revoked;
    for (const QString& id : credential_ids) {
        auto it = std::find_if(copy.devices.begin(), copy.devices.end(), [&](const Stored_device& device) {
            return device.record.credential_id == id;
        });
        if (it == copy.devices.end()) {
            set_unknown(error);
            return false;
        }
        // An id that is already revoked is accepted but adds nothing, and the same holds for an id
        // given twice, because the first pass has marked it in the copy.
        if (!it->record.revoked) {
            bool ok = true;
            const std::optional<Paired_device_identity> identity = d->device_identity(id, &ok);
            if (!ok) {
                set_identity_unavailable(error);
                return false;
            }
            if (identity)
                keys.append(identity->public_key);
            newly_revoked.insert(id);
        }
        it->record.revoked = true;
    }
    QStringList dependants;
    // A pending pairing from the same physical key must not survive the revocation, so it is
    // dropped from the same copy. Keys come only from newly revoked devices, so whenever this
    // applies the persist below runs and saves both changes.
    if (copy.pending && !keys.isEmpty()) {
        bool ok = true;
        const std::optional<Paired_device_identity> identity =
            d->device_identity(copy.pending->record.credential_id, &ok);
        if (!ok) {
            set_identity_unavailable(error);
            return false;
        }
        if (identity && keys.contains(identity->public_key)) {
            dependants.append(copy.pending->record.credential_id);
            copy.pending.reset();
        }
    }
    const bool replacement_depends =
        d->pending_replacement && newly_revoked.contains(d->pending_replacement->predecessor);
    if (replacement_depends)
        dependants.append(d->pending_replacement->credential.record.credential_id);
    if (!newly_revoked.isEmpty() && !d->persist(copy, error))
        return false;
    // Only an unsubmitted replacement is cleared. A submitted one stays in place but is still
    // reported as affected.
    if (replacement_depends && !d->pending_replacement->submitted)
        d->clear_replacement();
    // Runs after the state is saved and the replacement cleared, because pruning reads both to
    // decide which ids still count as live. A failure here does not undo the revocation.
    if (!newly_revoked.isEmpty())
        d->persist_device_names(d->device_names, nullptr);
    if (affected)
        *affected = dependants;
    if (!dependants.isEmpty())
        d->notify_demand_changed();
    clear_error(error);
    return true;
}

}
