/*
 * Numbers connection attempts and keeps the latest one in a single JSON record, so that a later
 * recovery can continue from it. Both beginning and claiming go through one allocation routine,
 * which locks, reads the record, adds one to its generation, writes the new record and only then
 * returns the attempt. The two differ in intent: a claim needs a saved record for the same client
 * and credential, while a beginning replaces whatever valid record is there. Reading goes through
 * the same validation but takes no lock.
 */
#include "companion/companion_connection_attempts.h"

#include "companion/protected_profile_record.h"
#include "companion/protocol_vocabulary.h"
#include "companion/storage_lock_file.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <limits>

namespace sorvane::companion {
namespace {

// QLockFile's default: an unreadable lock left by an older build is taken over after half a minute.
constexpr int k_attempt_lock_stale_ms = 30000;

// Ties the attempt to the client and credential it was made for, since one root holds one record
// whichever credential is in use.
struct Attempt_record {
    QString client_id;
    QString credential_id;
    Connection_attempt attempt;
};

// Nothing and no error: there is no file. Nothing with an error: the file could not be read or is invalid.
struct Record_read {
    std::optional<Attempt_record> record;
    bool failed = false;
};

Protected_profile_record_spec attempt_spec()
{
    Protected_profile_record_spec spec;
    spec.file_name = "connection_attempt.json";
    spec.max_record_bytes = 2048;
    spec.location = QStandardPaths::AppLocalDataLocation;
    spec.subdirectory = QStringLiteral("companion");
    return spec;
}

Record_read fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return {std::nullopt, true};
}

Record_read read_connection_attempt_record(const QString& root, QString* error)
{
    const QString path = protected_profile_record_path(attempt_spec(), root);
    // A missing file is a normal state, not a failure: it lets the first connect start at
    // generation 1.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    QString read_error;
    const std::optional<QByteArray> bytes = read_protected_profile_record(attempt_spec(), root, &read_error);
    if (!bytes)
        return fail(error, read_error);
    // Malformed JSON yields an empty object, so it needs no check of its own: the size test below
    // rejects it. That test also refuses a record with an extra key, so adding a field means
    // changing reader and writer together.
    const QJsonObject object = QJsonDocument::fromJson(*bytes).object();
    const QJsonValue version = object.value(QLatin1String("version"));
    const QString client_id = object.value(QLatin1String("client_id")).toString();
    const QString credential_id = object.value(QLatin1String("credential_id")).toString();
    const auto attempt = decode_connection_attempt(object.value(QLatin1String("attempt")).toObject());
    const bool valid = object.size() == 4 && version.isDouble() && version.toDouble() == 1 &&
                       is_canonical_identity(client_id) && is_canonical_identity(credential_id) &&
                       object.value(QLatin1String("attempt")).isObject() && attempt;
    if (!valid)
        return fail(error, QStringLiteral("The saved connection attempt is invalid."));
    return {Attempt_record{client_id, credential_id, *attempt}, false};
}

std::optional<Connection_attempt> refuse(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

std::optional<Connection_attempt> allocate_connection_attempt(const QString& client_id,
                                                              const QString& credential_id,
                                                              const QString& root, QString* error,
                                                              Connection_intent intent)
{
    // An id that is not canonical would leave a file that every later reader refuses.
    if (!is_canonical_identity(client_id) || !is_canonical_identity(credential_id))
        return refuse(error, QStringLiteral("The connection attempt could not be saved."));
    const Protected_profile_record_spec spec = attempt_spec();
    QString step_error;
    if (!ensure_protected_profile_record_directory(spec, root, &step_error))
        return refuse(error, step_error);
    // The lock file sits beside the record, so the directory has to exist first. Locking before
    // the read keeps two processes from both seeing generation 7 and both writing 8.
    Storage_lock_file lock(protected_profile_record_path(spec, root) + QStringLiteral(".lock"),
                           k_attempt_lock_stale_ms);
    if (!lock.try_lock(0))
        return refuse(error, QStringLiteral("The connection attempt could not be saved."));

    const Record_read saved = read_connection_attempt_record(root, &step_error);
    // A damaged record stops the allocation. Treating it as absent would restart the generations
    // at 1.
    if (saved.failed)
        return refuse(error, step_error);
    // Only recovery demands a matching record; this check is also what makes the dereference of
    // saved.record further down valid.
    if (intent == Connection_intent::recover && (!saved.record || saved.record->client_id != client_id ||
                                                 saved.record->credential_id != credential_id))
        return refuse(error, QStringLiteral("The saved connection changed before it could be recovered."));
    // The count carries on even when a connect is for another client or credential: after a saved
    // 7 the next attempt is 8.
    const quint64 previous = saved.record ? saved.record->attempt.generation : 0;
    // Adding one to the largest value would wrap to 0 and break the rising order.
    if (previous == std::numeric_limits<quint64>::max())
        return refuse(error, QStringLiteral("The connection attempt sequence is exhausted."));

    Connection_attempt attempt;
    attempt.attempt_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    attempt.generation = previous + 1;
    attempt.intent = intent;
    if (intent == Connection_intent::recover) {
        const Connection_attempt& chain = saved.record->attempt;
        // Every recovery in a chain keeps the id of the attempt that started it. If connect A is
        // followed by claims B and C, both carry A as their authority, not the id of the claim
        // before them.
        attempt.recovery_authority_id =
            chain.recovery_authority_id.isEmpty() ? chain.attempt_id : chain.recovery_authority_id;
    }
    // The saved copy differs from the returned one after a connect: the caller gets intent connect
    // with no authority set here, while the file holds intent recover with the attempt's own id as
    // authority, ready for a later claim.
    Connection_attempt stored = attempt;
    stored.intent = Connection_intent::recover;
    if (stored.recovery_authority_id.isEmpty())
        stored.recovery_authority_id = stored.attempt_id;

    const QJsonObject record{{QStringLiteral("version"), 1},
                             {QStringLiteral("client_id"), client_id},
                             {QStringLiteral("credential_id"), credential_id},
                             {QStringLiteral("attempt"), encode_connection_attempt(stored)}};
    // The attempt is handed out only once its record is written, so a failed write never leaves a
    // caller using a generation that was not saved.
    if (!write_protected_profile_record_atomically(spec, QJsonDocument(record).toJson(QJsonDocument::Compact),
                                                   root, &step_error))
        return refuse(error, step_error);
    return attempt;
}

}

std::optional<Connection_attempt> begin_companion_connection_attempt(const QString& client_id,
                                                                     const QString& credential_id,
                                                                     const QString& root, QString* error)
{
    return allocate_connection_attempt(client_id, credential_id, root, error, Connection_intent::connect);
}

std::optional<Connection_attempt> claim_companion_connection_attempt(const QString& client_id,
                                                                     const QString& credential_id,
                                                                     const QString& root, QString* error)
{
    return allocate_connection_attempt(client_id, credential_id, root, error, Connection_intent::recover);
}

// A missing record or one for another client or credential gives nothing and leaves error
// untouched; only an unreadable or invalid file sets it. The result is the saved form, so it is
// not equal to what a connect returned.
std::optional<Connection_attempt> read_companion_connection_attempt(const QString& client_id,
                                                                    const QString& credential_id,
                                                                    const QString& root, QString* error)
{
    const Record_read saved = read_connection_attempt_record(root, error);
    if (!saved.record || saved.record->client_id != client_id || saved.record->credential_id != credential_id)
        return std::nullopt;
    return saved.record->attempt;
}

}
