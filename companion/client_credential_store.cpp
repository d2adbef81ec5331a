/*
 * Reads and changes the active and pending credentials of a client identity in a protected file,
 * with their capabilities kept in a second store. Each public change but removal hands a callback
 * to mutate_client_credentials, which locks, reads, applies the callback in memory and then writes
 * the affected files in a fixed order. Capabilities of a new or promoted credential are stored
 * before the credential file and outdated ones pruned after it, so stopping in between leaves
 * surplus records, not a credential without its capabilities. Callers learn the capability outcome
 * through the disposition.
 */
#include "companion/client_credential_store.h"

#include "companion/companion_protected_files.h"
#include "companion/protocol_vocabulary.h"
#include "companion/secret_bytes.h"
#include "companion/storage_lock_file.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

namespace sorvane::companion {
namespace {

using Disposition = Client_capability_store_disposition;
using Change = std::function<bool(Stored_client_credentials&, QString*)>;

// Bounds how long a caller can block: after 5 seconds without the lock, the operation fails.
constexpr int k_lock_wait_ms = 5000;
constexpr qsizetype k_max_relay_material = 8192;

// Selects the capability work around the write in mutate_client_credentials: the first two persist
// capabilities beforehand, endpoint_update does so afterwards, no_capability_change just prunes,
// and relay_update touches the capability store alone.
enum class Mutation_kind {
    store_credential,
    promote_pending,
    no_capability_change,
    endpoint_update,
    relay_update
};

// For storing and endpoint updates expected_disposition is the value success would give, while
// promotion carries what was reported when the credential was staged. The defaults serve changes
// that bring no new capabilities.
struct Client_capability_mutation {
    Mutation_kind kind = Mutation_kind::no_capability_change;
    QString credential_id;
    Disposition expected_disposition = Disposition::none;
};

// Returns false so that callers can set the text and leave in one statement; with a null error the
// text is dropped.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

void set_disposition(Disposition* out, Disposition value)
{
    if (out)
        *out = value;
}

void clear(QString* error)
{
    if (error)
        error->clear();
}

// Callers keep the returned object in a local until their reads and writes are finished. Null
// means the lock was not obtained in time.
std::unique_ptr<Storage_lock_file> take_lock(const QString& root)
{
    auto lock =
        std::make_unique<Storage_lock_file>(QDir(companion_endpoint_directory_path(root))
                                                .filePath(QStringLiteral("paired_client_credential.lock")),
                                            0);
    if (!lock->try_lock(k_lock_wait_ms))
        return nullptr;
    return lock;
}

// The checks and lock every change of the stored credentials starts with; null with the reason on failure.
std::unique_ptr<Storage_lock_file> lock_for_change(const QString& client_identity, const QString& root,
                                                   QString* error)
{
    if (!is_canonical_identity(client_identity)) {
        fail(error, QStringLiteral("companion client identity is invalid"));
        return nullptr;
    }
    // The lock file lives in this directory, so the directory has to exist before take_lock.
    if (!ensure_companion_endpoint_directory(root, error))
        return nullptr;
    std::unique_ptr<Storage_lock_file> lock = take_lock(root);
    if (!lock)
        fail(error, QStringLiteral("could not lock paired client credential storage"));
    return lock;
}

// The caller holds the lock, unless the storage directory does not exist. A missing file is a
// success with neither credential, which lets a first write start from nothing; an empty optional
// means failure.
std::optional<Stored_client_credentials> read_unlocked(const QString& client_identity, const QString& root,
                                                       QString* error,
                                                       Client_capability_attachment_diagnostics* diagnostics,
                                                       Protected_profile_read_failure* failure)
{
    if (diagnostics)
        *diagnostics = {};
    const QString path =
        companion_protected_file_path(Companion_protected_file::paired_client_credential, root, QString());
    if (path.isEmpty()) {
        fail(error, QStringLiteral("paired client credential path is invalid"));
        return std::nullopt;
    }
    const QFileInfo info(path);
    // A dangling link is not taken for a missing file, which would make the stored credentials
    // look empty; it goes on to the protected read.
    if (!info.exists() && !info.isSymLink()) {
        clear(error);
        return Stored_client_credentials{};
    }
    std::optional<QByteArray> bytes =
        read_companion_protected_secret(Companion_protected_file::paired_client_credential,
                                        client_entropy(client_identity), root, error, QString(), failure);
    if (!bytes)
        return std::nullopt;
    std::optional<Stored_client_credentials> credentials = parse_client_credentials(*bytes);
    // Wiped before the parse result is tested, so a failed parse does not leave the plain bytes
    // behind either.
    wipe_bytes(*bytes);
    if (!credentials) {
        fail(error, QStringLiteral("stored paired client credentials are invalid"));
        return std::nullopt;
    }
    // Capabilities and the confirmation state come from files of their own. Trouble with those
    // does not fail this read: the credential arrives without the capability, or with its
    // confirmation counted as attempted.
    attach_client_capabilities(*credentials, client_identity, root, diagnostics);
    if (credentials->pending)
        credentials->pending->confirmation_attempted =
            client_confirmation_attempted(credentials->pending->credential, client_identity, root);
    clear(error);
    return credentials;
}

// The failure value of the store step when the capabilities of a relay or locator credential did not land.
bool capability_failure(QString* error, Disposition* disposition, bool relay)
{
    set_disposition(disposition,
                    relay ? Disposition::joint_relay_not_stored : Disposition::locator_not_stored);
    return fail(error, QStringLiteral("paired client locator capability could not be stored securely"));
}

// Runs one change from lock to write. The callback edits the credentials in memory and returns
// false to give up before the credential file and the capability store are touched. A true result
// means that the credential file was written, except for relay_update, which writes the capability
// store alone.
bool mutate_client_credentials(const QString& client_identity, const QString& root, const Change& change,
                               const Client_capability_mutation& mutation, Disposition* disposition,
                               QString* error)
{
    const std::unique_ptr<Storage_lock_file> lock = lock_for_change(client_identity, root, error);
    if (!lock)
        return false;
    std::optional<Stored_client_credentials> credentials =
        read_unlocked(client_identity, root, error, nullptr, nullptr);
    if (!credentials)
        return false;
    // Taken before the change and united with the ids after it. If active A is replaced by B, the
    // records of both survive until the credential file names B, so a failed write leaves A with
    // its capabilities.
    QSet<QString> keep_ids = client_credential_ids(*credentials);
    if (!change(*credentials, error))
        return false;
    // The new relay goes to the capability store, so this branch leaves the credential file and
    // the confirmation record as they are.
    if (mutation.kind == Mutation_kind::relay_update) {
        const Stored_client_credential* changed =
            client_credential_with_id(*credentials, mutation.credential_id);
        if (!changed || !persist_client_relay_capability(*changed, client_identity, root, error))
            return fail(error, QStringLiteral("joint Relay capability could not be stored securely"));
        clear(error);
        return true;
    }
    keep_ids.unite(client_credential_ids(*credentials));
    Disposition stored = mutation.expected_disposition;
    if (mutation.kind == Mutation_kind::store_credential || mutation.kind == Mutation_kind::promote_pending) {
        // Must precede the credential write: a failure here can still return with the old
        // credentials in place, and once the file names the credential its capabilities are
        // already stored.
        stored = persist_client_capability_superset(*credentials, mutation.credential_id, keep_ids,
                                                    client_identity, root);
        const Stored_client_credential* subject =
            client_credential_with_id(*credentials, mutation.credential_id);
        const bool relay = subject && requests_optional_relay(subject->capability_scope);
        // A relay credential passes just when both the expectation and the result obtained now are
        // joint_relay_stored. Promoting one that was staged with joint_relay_not_stored fails even
        // if the store step succeeds this time.
        if (relay && !(mutation.expected_disposition == Disposition::joint_relay_stored &&
                       stored == Disposition::joint_relay_stored))
            return capability_failure(error, disposition, true);
        if (!relay && mutation.expected_disposition == Disposition::locator_stored &&
            stored != Disposition::locator_stored)
            return capability_failure(error, disposition, false);
        // The locator did not reach the store when this credential was staged, so promotion is
        // refused even if it could be stored now.
        if (mutation.kind == Mutation_kind::promote_pending && !relay &&
            mutation.expected_disposition == Disposition::locator_not_stored) {
            set_disposition(disposition, mutation.expected_disposition);
            return fail(error, QStringLiteral("pending client locator capability is unavailable"));
        }
        if (mutation.kind == Mutation_kind::store_credential &&
            (stored == Disposition::locator_not_stored || stored == Disposition::joint_relay_not_stored))
            return capability_failure(error, disposition, relay);
    }
    QByteArray bytes = serialize_client_credentials(*credentials);
    const bool written =
        write_companion_protected_secret_atomically(Companion_protected_file::paired_client_credential, bytes,
                                                    client_entropy(client_identity), root, error, QString());
    // Wiped before the result is examined, so a failed write does not leave the serialized
    // credentials in this buffer.
    wipe_bytes(bytes);
    if (!written)
        return false;
    // With no guarded pending credential left, the confirmation record has no use. It is removed
    // after the write, because a guarded credential still on disk without its record would count
    // as attempted. A failed removal does not fail the change.
    if (!credentials->pending || !requires_pending_confirmation_guard(credentials->pending->credential)) {
        QString ignored;
        remove_companion_protected_file(Companion_protected_file::paired_client_confirmation, root, &ignored,
                                        QString(), true);
    }
    // An endpoint update writes the credential file first and its locator second. If the second
    // step fails, the function still returns true and the disposition tells that the locator was
    // not stored.
    if (mutation.kind == Mutation_kind::endpoint_update) {
        stored = persist_client_capability_superset(
            *credentials, mutation.credential_id, client_credential_ids(*credentials), client_identity, root);
        if (stored == Disposition::locator_stored)
            prune_client_capability_store(*credentials, client_identity, root);
    } else {
        // The credential file no longer names replaced or cleared credentials, so their records
        // can go now: with A replaced by B and nothing pending, the record of B remains.
        prune_client_capability_store(*credentials, client_identity, root);
    }
    set_disposition(disposition, stored);
    clear(error);
    return true;
}

// What storing the credential should achieve in the capability store.
Disposition wanted_disposition(const Stored_client_credential& credential, bool stored)
{
    // The scope is asked first, so a relay credential yields a joint value even when it has no
    // locator.
    if (requests_optional_relay(credential.capability_scope))
        return stored ? Disposition::joint_relay_stored : Disposition::joint_relay_not_stored;
    if (credential.locator)
        return stored ? Disposition::locator_stored : Disposition::locator_not_stored;
    return Disposition::none;
}

// These limits must agree with those of the capability store. A relay admitted here but unusable
// there would be written by a relay update and from then on make the whole store read-only for the
// superset and prune functions.
bool usable_relay(const std::optional<Optional_relay_capability>& relay)
{
    return relay && relay->version == 1 && !relay->material.isEmpty() &&
           relay->material.size() <= k_max_relay_material;
}

// All three parts have to agree, so a credential whose URL was updated in the meantime no longer
// has the same target.
bool same_target(const Stored_client_credential& left, const Stored_client_credential& right)
{
    return left.target.url == right.target.url &&
           left.target.installation_id == right.target.installation_id &&
           left.target.leaf_certificate_sha256 == right.target.leaf_certificate_sha256;
}

}

// Unlike the changes, a read does not create the storage directory. The output parameters are
// reset first, so they hold no leftovers when an early check fails.
std::optional<Stored_client_credentials>
read_stored_client_credentials(const QString& client_identity, const QString& root, QString* error,
                               Client_capability_attachment_diagnostics* diagnostics,
                               Protected_profile_read_failure* failure)
{
    if (failure)
        *failure = Protected_profile_read_failure::none;
    if (diagnostics)
        *diagnostics = {};
    if (!is_canonical_identity(client_identity)) {
        fail(error, QStringLiteral("companion client identity is invalid"));
        return std::nullopt;
    }
    const QString directory = companion_endpoint_directory_path(root);
    if (directory.isEmpty()) {
        fail(error, QStringLiteral("paired client credential path is invalid"));
        return std::nullopt;
    }
    // The lock file would sit in this directory, so without it there is nothing to lock, and the
    // read goes ahead to report that no credentials are stored.
    if (!QFileInfo(directory).isDir())
        return read_unlocked(client_identity, root, error, diagnostics, failure);
    const std::unique_ptr<Storage_lock_file> lock = take_lock(root);
    if (!lock) {
        fail(error, QStringLiteral("could not lock paired client credential storage"));
        return std::nullopt;
    }
    return read_unlocked(client_identity, root, error, diagnostics, failure);
}

// Returns nothing both on failure and when no credential is active. The error text separates the
// two, since a successful read clears it.
std::optional<Stored_client_credential> read_stored_client_credential(const QString& client_identity,
                                                                      const QString& root, QString* error)
{
    auto credentials = read_stored_client_credentials(client_identity, root, error, nullptr, nullptr);
    return credentials ? credentials->active : std::nullopt;
}

// Makes the credential the active one, replacing any former active credential and leaving a
// pending one in place.
bool write_stored_client_credential(const Stored_client_credential& credential,
                                    const QString& client_identity, const QString& root, QString* error,
                                    Disposition* disposition)
{
    // Set to the failure value at once, so that an early return, such as after a failed lock,
    // reports not stored.
    set_disposition(disposition, wanted_disposition(credential, false));
    if (!valid_stored_client_credential(credential))
        return fail(error, QStringLiteral("paired client credential is invalid"));
    const Change change = [&](Stored_client_credentials& credentials, QString* change_error) {
        // Accepting the pending credential here would leave it in both places and skip the relay
        // acceptance that promotion asks for.
        if (credentials.pending && credentials.pending->credential.credential_id == credential.credential_id)
            return fail(change_error, QStringLiteral("pending credential must be promoted explicitly"));
        credentials.active = credential;
        return true;
    };
    return mutate_client_credentials(
        client_identity, root, change,
        {Mutation_kind::store_credential, credential.credential_id, wanted_disposition(credential, true)},
        disposition, error);
}

// Stores a credential as pending, or stages the same one again. A different id already pending
// sets failure to pending_conflict; the other refusals leave it at none and give their reason in
// error.
bool stage_pending_client_credential(const Pending_client_credential& pending, const QString& client_identity,
                                     const QString& root, QString* error, Disposition* disposition,
                                     Pending_client_credential_stage_failure* failure)
{
    if (failure)
        *failure = Pending_client_credential_stage_failure::none;
    const Stored_client_credential& credential = pending.credential;
    set_disposition(disposition, wanted_disposition(credential, false));
    // An expiry of 0 passes; a negative one does not.
    if (!valid_stored_client_credential(credential) || pending.expires_at_ms < 0)
        return fail(error, QStringLiteral("pending client credential is invalid"));
    const bool relay = requests_optional_relay(credential.capability_scope);
    const Change change = [&](Stored_client_credentials& credentials, QString* change_error) {
        const auto& stored = credentials.pending;
        if (stored && stored->credential.credential_id != credential.credential_id) {
            if (failure)
                *failure = Pending_client_credential_stage_failure::pending_conflict;
            return fail(change_error,
                        QStringLiteral("a different pending client credential is already stored"));
        }
        if (credentials.active && credentials.active->credential_id == credential.credential_id)
            return fail(change_error, QStringLiteral("the client credential is already active"));
        // Staging a relay credential again must repeat the same binding and the same relay,
        // present on both sides. Without a relay scope, the same id may be staged with other data,
        // which then replaces the former.
        if (stored && relay &&
            (credential_capability_binding(stored->credential) != credential_capability_binding(credential) ||
             !stored->credential.optional_relay || !credential.optional_relay ||
             *stored->credential.optional_relay != *credential.optional_relay))
            return fail(change_error, QStringLiteral("a different joint pairing is pending"));
        // Written for a newly pending credential alone, so staging again cannot turn a recorded
        // attempt back to not attempted. It comes before the credential file, since a guarded
        // credential with no record counts as attempted.
        if (!stored && requires_pending_confirmation_guard(credential) &&
            !persist_client_confirmation(credential, false, client_identity, root, change_error))
            return false;
        // Staging a relay credential again can bring its expiry forward but not extend it: with
        // 5000 stored, 9000 leaves 5000 and 3000 gives 3000. Without a relay scope the new value
        // is taken as it is.
        const qint64 expires_at_ms =
            stored && relay ? std::min(stored->expires_at_ms, pending.expires_at_ms) : pending.expires_at_ms;
        // The next read derives confirmation_attempted from the confirmation file again, so the
        // false given here does not erase a recorded attempt.
        credentials.pending = Pending_client_credential{credential, expires_at_ms, false};
        return true;
    };
    return mutate_client_credentials(
        client_identity, root, change,
        {Mutation_kind::store_credential, credential.credential_id, wanted_disposition(credential, true)},
        disposition, error);
}

// Turns the pending credential into the active one, replacing the former. staged_disposition is
// what staging reported; mutate_client_credentials refuses the promotion when it says that the
// locator or relay was not stored.
bool promote_pending_client_credential(
    const QString& credential_id, Disposition staged_disposition, const QString& client_identity,
    const QString& root, QString* error, Disposition* disposition,
    const std::function<bool(const Stored_client_credential&)>& accept_relay)
{
    set_disposition(disposition, staged_disposition);
    if (!is_canonical_identity(credential_id))
        return fail(error, QStringLiteral("pending credential identity is invalid"));
    const Change change = [&](Stored_client_credentials& credentials, QString* change_error) {
        if (!credentials.pending || credentials.pending->credential.credential_id != credential_id)
            return fail(change_error, QStringLiteral("pending credential is unavailable"));
        const Stored_client_credential& staged = credentials.pending->credential;
        // A relay credential needs a callback that accepts it, and a missing callback counts as
        // refusal. The callback runs while the storage lock is held and sees the credential as
        // just read from disk.
        if (requests_optional_relay(staged.capability_scope) && (!accept_relay || !accept_relay(staged)))
            return fail(change_error, QStringLiteral("pending client Relay capability is unavailable"));
        // staged refers into pending, so it must be copied to active before pending is reset.
        credentials.active = staged;
        credentials.pending.reset();
        return true;
    };
    return mutate_client_credentials(client_identity, root, change,
                                     {Mutation_kind::promote_pending, credential_id, staged_disposition},
                                     disposition, error);
}

// Records the attempt from within the callback, so it happens under the lock and a failed write
// fails the call. The credential stays pending and guarded, so the removal step in
// mutate_client_credentials leaves the new record in place.
bool mark_pending_client_confirmation_attempted(const QString& credential_id, const QString& client_identity,
                                                const QString& root, QString* error)
{
    const Change change = [&](Stored_client_credentials& credentials, QString* change_error) {
        if (!credentials.pending || credentials.pending->credential.credential_id != credential_id)
            return fail(change_error, QStringLiteral("pending credential is unavailable"));
        // Such a credential has no attempt to record, and the call still succeeds.
        if (!requires_pending_confirmation_guard(credentials.pending->credential))
            return true;
        return persist_client_confirmation(credentials.pending->credential, true, client_identity, root,
                                           change_error);
    };
    return mutate_client_credentials(client_identity, root, change, {}, nullptr, error);
}

// An empty installation_id matches by credential id alone and makes a missing match a success.
// With an installation_id given, the installation must match too, and a missing match is an error.
bool clear_pending_client_credential_if_matches(const QString& credential_id, const QString& client_identity,
                                                const QString& root, QString* error,
                                                const QString& installation_id,
                                                bool unless_confirmation_attempted)
{
    if (!is_canonical_identity(credential_id))
        return fail(error, QStringLiteral("pending credential identity is invalid"));
    const Change change = [&](Stored_client_credentials& credentials, QString* change_error) {
        const auto& pending = credentials.pending;
        if (pending && pending->credential.credential_id == credential_id &&
            (installation_id.isEmpty() || installation_id == pending->credential.target.installation_id)) {
            // Refuses without a message. The read just before has cleared error, so false with an
            // empty text tells the caller that the confirmation counts as attempted.
            if (unless_confirmation_attempted && pending->confirmation_attempted)
                return false;
            credentials.pending.reset();
            return true;
        }
        if (installation_id.isEmpty())
            return true;
        return fail(change_error, QStringLiteral("pending client credential does not match"));
    };
    return mutate_client_credentials(client_identity, root, change, {}, nullptr, error);
}

bool clear_active_client_credential_if_matches(const QString& credential_id, const QString& client_identity,
                                               const QString& root, QString* error)
{
    if (!is_canonical_identity(credential_id))
        return fail(error, QStringLiteral("active credential identity is invalid"));
    const Change change = [&](Stored_client_credentials& credentials, QString*) {
        // A different active credential stays as it is, and clearing one that is already gone
        // succeeds, so the call can be repeated.
        if (credentials.active && credentials.active->credential_id == credential_id)
            credentials.active.reset();
        return true;
    };
    return mutate_client_credentials(client_identity, root, change, {}, nullptr, error);
}

// Changes the URL and locator of a stored credential, provided it still agrees with expected. A
// true result vouches for the URL; the disposition tells whether the locator was stored too.
bool update_stored_client_credential_endpoint_if_matches(const Stored_client_credential& expected,
                                                         const QUrl& url,
                                                         const std::optional<Locator_capability>& locator,
                                                         const QString& client_identity, const QString& root,
                                                         QString* error, Disposition* disposition)
{
    set_disposition(disposition, locator ? Disposition::locator_not_stored : Disposition::none);
    Companion_websocket_target target = expected.target;
    target.url = url;
    // The target is tested with the new URL in place, before the lock is taken. The locator bounds
    // mirror parse_locator_capability, since an entry outside them could not be read back.
    if (!valid_stored_client_credential_base(expected) || !valid_target(target, false) ||
        (locator && (locator->version != 1 || locator->udp_port == 0)))
        return fail(error, QStringLiteral("paired client endpoint update is invalid"));
    const Change change = [&](Stored_client_credentials& credentials, QString* change_error) {
        Stored_client_credential* stored = client_credential_with_id(credentials, expected.credential_id);
        // The stored credential may have changed since the caller obtained expected, so it is
        // compared again under the lock. A different credential value, scope or target drops the
        // update instead of overwriting newer data.
        if (!stored || stored->credential != expected.credential ||
            stored->capability_scope != expected.capability_scope || !same_target(*stored, expected))
            return fail(change_error,
                        QStringLiteral("paired client credential changed during endpoint recovery"));
        stored->target.url = url;
        stored->locator = locator;
        return true;
    };
    return mutate_client_credentials(client_identity, root, change,
                                     {Mutation_kind::endpoint_update, expected.credential_id,
                                      locator ? Disposition::locator_stored : Disposition::none},
                                     disposition, error);
}

// Swaps one usable relay for another and cannot add a first one, since the relay in expected must
// be usable as well.
bool update_stored_client_relay_capability_if_matches(const Stored_client_credential& expected,
                                                      const Optional_relay_capability& relay,
                                                      const QString& client_identity, const QString& root,
                                                      QString* error)
{
    if (!requests_optional_relay(expected.capability_scope) || !usable_relay(expected.optional_relay) ||
        !usable_relay(relay))
        return fail(error, QStringLiteral("joint Relay capability is unavailable"));
    const Change change = [&](Stored_client_credentials& credentials, QString* change_error) {
        Stored_client_credential* stored = client_credential_with_id(credentials, expected.credential_id);
        // If the stored relay is no longer the one in expected, the update is refused. When two
        // callers start from the same relay with different new ones, the second fails instead of
        // undoing the first.
        if (!stored || credential_capability_binding(*stored) != credential_capability_binding(expected) ||
            stored->optional_relay != expected.optional_relay)
            return fail(change_error, QStringLiteral("joint Relay capability changed"));
        stored->optional_relay = relay;
        return true;
    };
    return mutate_client_credentials(client_identity, root, change,
                                     {Mutation_kind::relay_update, expected.credential_id, Disposition::none},
                                     nullptr, error);
}

// Removes the credential file last. The chain stops at the first failure, so trouble with an
// earlier file leaves the credentials stored. A missing confirmation record is accepted whatever
// allow_missing says, since a guarded pending credential is what brings it about.
bool remove_stored_client_credential(const QString& client_identity, const QString& root, QString* error,
                                     bool allow_missing)
{
    const std::unique_ptr<Storage_lock_file> lock = lock_for_change(client_identity, root, error);
    if (!lock)
        return false;
    return remove_companion_protected_file(Companion_protected_file::paired_client_confirmation, root, error,
                                           QString(), true) &&
           remove_companion_protected_file(Companion_protected_file::paired_client_capabilities, root, error,
                                           QString(), allow_missing) &&
           remove_companion_protected_file(Companion_protected_file::paired_client_credential, root, error,
                                           QString(), allow_missing);
}

}
