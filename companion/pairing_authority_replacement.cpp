/*
 * Replaces one paired credential by another and keeps the local permission records of relay
 * credentials. A replacement lives in its own protected file, mirrored in pending_replacement:
 * begin_relay_device_replacement marks it submitted, complete_relay_device_replacement changes the
 * device list, and release_relay_device_replacement then drops the record;
 * abort_relay_device_replacement drops it without touching the list. If that file exists but
 * cannot be read, replacement_store_usable stays false and the steps that would write or remove it
 * refuse. A permission record counts only while it equals the bytes rebuilt from the current
 * device, so its validity is recomputed on each query.
 */
#include "companion/companion_pairing_authority.h"

#include "companion/companion_pairing_authority_private.h"
#include "companion/companion_protected_files.h"
#include "companion/pairing_authority_document.h"
#include "companion/pairing_authority_support.h"
#include "companion/pairing_base64url.h"
#include "companion/pairing_labels.h"
#include "companion/protocol_vocabulary.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace sorvane::companion {
namespace {

using namespace pairing_detail;

// Applied on reading, before the JSON is parsed, so an oversized record costs no parsing.
constexpr qsizetype k_replacement_bytes = 8192;
// An activation file is compared with these two values as a whole; any other content is not
// recognized.
const QByteArray k_activation_pending = QByteArrayLiteral("companion-relay/v1:pending");
const QByteArray k_activation_complete = QByteArrayLiteral("companion-relay/v1:complete");

bool entry_exists(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so isSymLink() is needed for such an
    // entry to count as present. An empty path counts as no entry.
    return !path.isEmpty() && (info.exists() || info.isSymLink());
}

QByteArray replacement_entropy(const QString& installation_id)
{
    // The last argument is empty because a profile has a single replacement record, whereas the
    // two helpers below bind their entropy to a credential id.
    return record_entropy(pairing_labels::k_replacement_record, sizeof(pairing_labels::k_replacement_record),
                          installation_id, QString());
}

QByteArray local_permission_entropy(const QString& installation_id, const QString& credential_id)
{
    return record_entropy(pairing_labels::k_local_permission_record,
                          sizeof(pairing_labels::k_local_permission_record), installation_id, credential_id);
}

QByteArray activation_entropy(const QString& installation_id, const QString& credential_id)
{
    return record_entropy(pairing_labels::k_credential_activation_record,
                          sizeof(pairing_labels::k_credential_activation_record), installation_id,
                          credential_id);
}

// Reuses the authority format for the credential by serializing a state that holds only the
// pending device, so the nested object has an empty device list and a null window. The version
// here belongs to the wrapper and is independent of the nested one.
QByteArray replacement_bytes(const QString& installation_id, const Pending_replacement& replacement)
{
    Authority_state inner;
    inner.pending = replacement.credential;
    const QJsonObject credential =
        QJsonDocument::fromJson(serialize_authority(installation_id, inner)).object();
    const QJsonObject object{{QStringLiteral("credential"), credential},
                             {QStringLiteral("predecessor"), replacement.predecessor},
                             {QStringLiteral("submitted"), replacement.submitted},
                             {QStringLiteral("version"), 1}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<Pending_replacement> parse_replacement(const QString& installation_id, const QByteArray& bytes)
{
    if (bytes.size() > k_replacement_bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue credential = object.value(QLatin1String("credential"));
    const QString predecessor = object.value(QLatin1String("predecessor")).toString();
    if (object.size() != 4 || object.value(QLatin1String("version")) != QJsonValue(1) ||
        !object.value(QLatin1String("submitted")).isBool() || !is_canonical_identity(predecessor) ||
        !credential.isObject())
        return std::nullopt;
    // parse_authority accepts only compact bytes, so the nested object is written out again first.
    // That step would hide odd formatting in the input, which is why the whole record is compared
    // with its original bytes at the end.
    const auto inner =
        parse_authority(QJsonDocument(credential.toObject()).toJson(QJsonDocument::Compact), installation_id);
    // The nested document must hold a pending device and nothing else, and a credential cannot
    // replace itself.
    if (!inner || !inner->pending || inner->window || !inner->devices.isEmpty() ||
        inner->pending->record.credential_id == predecessor)
        return std::nullopt;
    Pending_replacement replacement{*inner->pending, predecessor,
                                    object.value(QLatin1String("submitted")).toBool()};
    if (replacement_bytes(installation_id, replacement) != bytes)
        return std::nullopt;
    return replacement;
}

QByteArray scope_digest(const QSet<QString>& scope)
{
    // Equal scopes give equal digests only as long as serialize_scope lists equal sets in the same
    // order; changing that order would invalidate stored permission records.
    return QCryptographicHash::hash(QJsonDocument(serialize_scope(scope)).toJson(QJsonDocument::Compact),
                                    QCryptographicHash::Sha256);
}

bool distinct_canonical_pair(const QString& first, const QString& second)
{
    return is_canonical_identity(first) && is_canonical_identity(second) && first != second;
}

}

// Without a file the store flag is left as it was. With one, the flag drops to false first and is
// raised again only after the record has been read and parsed, so each early return leaves the
// store unusable and the existing file protected from being overwritten or removed by the methods
// below.
void Companion_pairing_authority::Private::load_replacement()
{
    if (!entry_exists(companion_protected_file_path(Companion_protected_file::paired_device_replacement,
                                                    profile_root, QString())))
        return;
    replacement_store_usable = false;
    QString text;
    const std::optional<QByteArray> bytes = read_companion_protected_secret(
        Companion_protected_file::paired_device_replacement, replacement_entropy(installation_id),
        profile_root, &text, QString(), nullptr);
    std::optional<Pending_replacement> replacement =
        bytes ? parse_replacement(installation_id, *bytes) : std::nullopt;
    if (!replacement)
        return;
    pending_replacement = std::move(replacement);
    replacement_store_usable = true;
}

// The file is written before the member changes, so a failed write leaves memory matching the
// earlier record.
bool Companion_pairing_authority::Private::persist_replacement(const Pending_replacement& replacement)
{
    if (!replacement_store_usable)
        return false;
    QString text;
    if (!write_companion_protected_secret_atomically(Companion_protected_file::paired_device_replacement,
                                                     replacement_bytes(installation_id, replacement),
                                                     replacement_entropy(installation_id), profile_root,
                                                     &text, QString()))
        return false;
    pending_replacement = replacement;
    return true;
}

// Same order as in persist_replacement: the member is reset only once the file is gone, so a
// failed removal keeps the replacement pending and the call can be repeated.
bool Companion_pairing_authority::Private::clear_replacement()
{
    if (!replacement_store_usable)
        return false;
    QString text;
    if (!remove_companion_protected_file(Companion_protected_file::paired_device_replacement, profile_root,
                                         &text, QString(), false))
        return false;
    pending_replacement.reset();
    return true;
}

// Recognizes a replacement whose list change is done while its record remains. With predecessor P
// and new credential N, the list [N, X] gives true, while [P, N] and [X] give false. Submitted
// replacements are excluded, since those are finished through complete and release.
bool Companion_pairing_authority::Private::local_replacement_committed() const
{
    if (!pending_replacement || pending_replacement->submitted)
        return false;
    const QString id = pending_replacement->credential.record.credential_id;
    const std::optional<Paired_device_identity> identity = device_identity(id, nullptr);
    if (!identity || identity->carrier != Paired_device_carrier::local)
        return false;
    bool new_listed = false;
    for (const Stored_device& device : state.devices) {
        // The loop cannot stop at the new credential, because the predecessor may come later in
        // the list.
        if (device.record.credential_id == pending_replacement->predecessor)
            return false;
        new_listed = new_listed || device.record.credential_id == id;
    }
    return new_listed;
}

// True for a device whose scope does not request the relay but which has an activation file
// holding one of the two known markers. A file that cannot be read, or holds something else, gives
// false.
bool Companion_pairing_authority::Private::unsupported_relay_device(const Paired_device_record& record) const
{
    const QString id = record.credential_id;
    if (requests_optional_relay(record.capability_scope) ||
        !entry_exists(
            companion_protected_file_path(Companion_protected_file::credential_activation, profile_root, id)))
        return false;
    QString text;
    const std::optional<QByteArray> bytes = read_companion_protected_secret(
        Companion_protected_file::credential_activation, activation_entropy(installation_id, id),
        profile_root, &text, id, nullptr);
    return bytes && (*bytes == k_activation_pending || *bytes == k_activation_complete);
}

// Builds the exact record expected for a device; an empty result means none can exist, because the
// identity is missing or the scope does not request the relay. A change of verifier, public key,
// installation or scope changes these bytes, so a permission stored earlier stops matching.
QByteArray
Companion_pairing_authority::Private::local_permission_bytes(const Paired_device_record& record,
                                                             const QByteArray& device_verifier) const
{
    const std::optional<Paired_device_identity> identity = device_identity(record.credential_id, nullptr);
    if (!identity || !requests_optional_relay(record.capability_scope))
        return {};
    const QJsonObject object{
        {QStringLiteral("credential_id"), record.credential_id},
        {QStringLiteral("credential_verifier"), encode_base64url(device_verifier)},
        {QStringLiteral("device_public_key"), encode_base64url(identity->public_key)},
        {QStringLiteral("installation_id"), installation_id},
        {QStringLiteral("scope_sha256"), encode_base64url(scope_digest(record.capability_scope))},
        {QStringLiteral("version"), 1}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool Companion_pairing_authority::Private::joint_local_permission_complete(const QString& credential_id) const
{
    const Paired_device_record* record = device_with_id(credential_id);
    const QByteArray* device_verifier = verifier_of(credential_id);
    if (!record || record->revoked || !device_verifier)
        return false;
    const QByteArray expected = local_permission_bytes(*record, *device_verifier);
    // An empty expectation must end here, or it would equal an empty stored record and pass the
    // comparison below.
    if (expected.isEmpty())
        return false;
    QString text;
    const std::optional<QByteArray> stored = read_companion_protected_secret(
        Companion_protected_file::local_permission, local_permission_entropy(installation_id, credential_id),
        profile_root, &text, credential_id, nullptr);
    return stored && *stored == expected;
}

// For a relay scope the answer is complete or required, and a revoked device yields required
// because its permission never counts as complete. Otherwise, including for an unknown id, an
// activation root that exists or has no path gives unavailable, and its absence gives
// not_required.
Credential_activation_state
Companion_pairing_authority::Private::activation_state(const QString& credential_id) const
{
    const Paired_device_record* record = device_with_id(credential_id);
    if (record && requests_optional_relay(record->capability_scope))
        return joint_local_permission_complete(credential_id) ? Credential_activation_state::complete
                                                              : Credential_activation_state::required;
    const QString root = companion_credential_activation_root(credential_id, profile_root);
    if (root.isEmpty() || entry_exists(root))
        return Credential_activation_state::unavailable;
    return Credential_activation_state::not_required;
}

bool Companion_pairing_authority::begin_relay_device_replacement(const QString& credential_id)
{
    if (!d->pending_replacement || d->pending_replacement->credential.record.credential_id != credential_id ||
        !requests_optional_relay(d->pending_replacement->credential.record.capability_scope))
        return false;
    // A repeated call succeeds even after expiry: the time limit applies only to the first
    // submission. The expiry instant itself already counts as expired.
    if (d->pending_replacement->submitted)
        return true;
    if (d->clock() >= d->pending_replacement->credential.expires_at_ms)
        return false;
    // The flag is set on a copy, so pending_replacement becomes submitted only if the write
    // succeeds.
    Pending_replacement submitted = *d->pending_replacement;
    submitted.submitted = true;
    return d->persist_replacement(submitted);
}

bool Companion_pairing_authority::relay_device_replacement_submitted(const QString& credential_id) const
{
    return d->pending_replacement && d->pending_replacement->submitted &&
           d->pending_replacement->credential.record.credential_id == credential_id;
}

// Needs a submitted replacement matching both ids. It leaves the replacement record in place, so
// the call can be repeated after an interruption until release_relay_device_replacement removes
// the record.
bool Companion_pairing_authority::complete_relay_device_replacement(const QString& credential_id,
                                                                    const QString& predecessor,
                                                                    bool drop_both)
{
    if (!distinct_canonical_pair(credential_id, predecessor) || !d->replacement_store_usable ||
        !d->pending_replacement || d->pending_replacement->predecessor != predecessor ||
        d->pending_replacement->credential.record.credential_id != credential_id ||
        !d->pending_replacement->submitted)
        return false;
    // Changes are made on a copy and handed to persist, so a refused case leaves the current state
    // untouched.
    Authority_state copy = d->state;
    const auto index_of = [&](const QString& id) {
        for (qsizetype i = 0; i < copy.devices.size(); ++i) {
            if (copy.devices[i].record.credential_id == id)
                return i;
        }
        return qsizetype(-1);
    };
    const qsizetype old_index = index_of(predecessor);
    const qsizetype new_index = index_of(credential_id);
    // A revoked predecessor must not be succeeded by a working credential, so both entries go, as
    // with drop_both. Entries already absent are no error.
    if (drop_both || (old_index >= 0 && copy.devices[old_index].record.revoked)) {
        copy.devices.removeIf([&](const Stored_device& device) {
            return device.record.credential_id == predecessor || device.record.credential_id == credential_id;
        });
    } else if (new_index < 0) {
        if (old_index < 0)
            return false;
        const Pending_device& incoming = d->pending_replacement->credential;
        // The new device takes the predecessor's place, so the list keeps its length and cannot
        // pass the device limit: [A, P, B] becomes [A, N, B]. The pairing time is the moment of
        // this change, not the one in the pending record.
        copy.devices[old_index] = Stored_device{incoming.record, incoming.salt, incoming.verifier};
        copy.devices[old_index].record.paired_at_ms = d->clock();
    } else if (old_index >= 0 || copy.devices[new_index].record.revoked) {
        return false;
    }
    if (!d->persist(copy, nullptr))
        return false;
    d->notify_demand_changed();
    return true;
}

bool Companion_pairing_authority::abort_relay_device_replacement(const QString& credential_id,
                                                                 const QString& predecessor)
{
    // The store flag is tested before the empty case below, since with an unreadable file an empty
    // pending_replacement does not prove that there is nothing to abort.
    if (!distinct_canonical_pair(credential_id, predecessor) || !d->replacement_store_usable)
        return false;
    if (!d->pending_replacement)
        return true;
    // An unsubmitted replacement is not dropped here; cancel_pending_device_credential_if_matches
    // handles that one.
    if (d->pending_replacement->predecessor != predecessor ||
        d->pending_replacement->credential.record.credential_id != credential_id ||
        !d->pending_replacement->submitted || !d->clear_replacement())
        return false;
    d->notify_demand_changed();
    return true;
}

bool Companion_pairing_authority::release_relay_device_replacement(const QString& credential_id)
{
    if (!d->pending_replacement)
        return d->replacement_store_usable;
    if (d->pending_replacement->credential.record.credential_id != credential_id ||
        !d->pending_replacement->submitted)
        return false;
    const QString predecessor = d->pending_replacement->predecessor;
    // While the predecessor is listed, even as revoked, the exchange has not reached the device
    // list, and dropping the record would lose the new credential.
    if (std::any_of(d->state.devices.begin(), d->state.devices.end(),
                    [&](const Stored_device& device) { return device.record.credential_id == predecessor; }))
        return false;
    return d->clear_replacement();
}

// Looks for the id in the replacement record and then in the ordinary pending device, removing
// either match. An id that matches neither is a success, so repeating a cancel does no harm. A
// submitted replacement is refused, because its exchange may already be under way.
bool Companion_pairing_authority::cancel_pending_device_credential_if_matches(const QString& credential_id,
                                                                              Pairing_error* error)
{
    if (d->pending_replacement && d->pending_replacement->credential.record.credential_id == credential_id) {
        if (d->pending_replacement->submitted) {
            set_error(error, Pairing_error_code::pending_credential_exists, Pairing_error_stage::none,
                      QStringLiteral("the device replacement is completing"));
            return false;
        }
        if (!d->clear_replacement()) {
            set_storage_error(error, QString());
            return false;
        }
        d->notify_demand_changed();
    }
    if (d->state.pending && d->state.pending->record.credential_id == credential_id) {
        Authority_state copy = d->state;
        copy.pending.reset();
        if (!d->persist(copy, error))
            return false;
        d->notify_demand_changed();
    }
    clear_error(error);
    return true;
}

// Three answers: true, false, or nullopt when the id was not found but the replacement file could
// not be read, so absence cannot be claimed. Unsupported relay credentials report false before any
// lookup.
std::optional<bool> Companion_pairing_authority::has_credential_record(const QString& credential_id) const
{
    if (d->unsupported_relay_credentials.contains(credential_id))
        return false;
    if (d->device_with_id(credential_id))
        return true;
    if (d->replacement_store_usable)
        return false;
    return std::nullopt;
}

bool Companion_pairing_authority::require_relay_credential_activation(const QString& credential_id) const
{
    // The clock is read once so that both expiry tests use the same instant.
    const qint64 now = d->clock();
    const bool replacement = d->pending_replacement &&
                             d->pending_replacement->credential.record.credential_id == credential_id &&
                             now < d->pending_replacement->credential.expires_at_ms;
    const bool pending = d->state.pending && d->state.pending->record.credential_id == credential_id &&
                         now < d->state.pending->expires_at_ms;
    if (!replacement && !pending)
        return false;
    const Paired_device_record* record = d->device_with_id(credential_id);
    return record && requests_optional_relay(record->capability_scope);
}

// Writes the permission record for a listed, unrevoked device or for an unexpired pending one. A
// credential still held by the replacement record is refused, so the replacement has to be
// released first.
bool Companion_pairing_authority::complete_relay_credential_activation(const QString& credential_id)
{
    const bool stored =
        std::any_of(d->state.devices.begin(), d->state.devices.end(), [&](const Stored_device& device) {
            return device.record.credential_id == credential_id && !device.record.revoked;
        });
    const bool pending = d->state.pending && d->state.pending->record.credential_id == credential_id &&
                         d->clock() < d->state.pending->expires_at_ms;
    const Paired_device_record* record = d->device_with_id(credential_id);
    const QByteArray* device_verifier = d->verifier_of(credential_id);
    if ((!stored && !pending) || !record || !device_verifier ||
        !requests_optional_relay(record->capability_scope) ||
        (d->pending_replacement && d->pending_replacement->credential.record.credential_id == credential_id))
        return false;
    if (d->joint_local_permission_complete(credential_id))
        return true;
    // Reaching this point with a file present means that it is unreadable or does not match the
    // device. It is left as it is and the call fails instead of overwriting it.
    if (entry_exists(companion_protected_file_path(Companion_protected_file::local_permission,
                                                   d->profile_root, credential_id)))
        return false;
    const QByteArray expected = d->local_permission_bytes(*record, *device_verifier);
    QString text;
    if (expected.isEmpty() || !write_companion_protected_secret_atomically(
                                  Companion_protected_file::local_permission, expected,
                                  local_permission_entropy(d->installation_id, credential_id),
                                  d->profile_root, &text, credential_id))
        return false;
    d->notify_demand_changed();
    return true;
}

bool Companion_pairing_authority::unsupported_relay_credential(const QString& credential_id) const
{
    return d->unsupported_relay_credentials.contains(credential_id);
}

// Looks only at listed devices. A permission written while the device was still pending therefore
// becomes confirmed once the device enters the list.
bool Companion_pairing_authority::confirmed_joint_local_permission(const QString& credential_id) const
{
    return std::any_of(d->state.devices.begin(), d->state.devices.end(), [&](const Stored_device& device) {
        return device.record.credential_id == credential_id && !device.record.revoked &&
               d->joint_local_permission_complete(credential_id);
    });
}

bool Companion_pairing_authority::has_confirmed_joint_local_permission() const
{
    // Each unrevoked device examined may cost a read of its protected file; the search ends at the
    // first match.
    return std::any_of(d->state.devices.begin(), d->state.devices.end(), [&](const Stored_device& device) {
        return !device.record.revoked && d->joint_local_permission_complete(device.record.credential_id);
    });
}

}
