/*
 * Loads and saves a set of open documents as one JSON manifest plus a record file per document.
 * Reading checks the directory, the manifest's envelope and the id list, then loads each record
 * the manifest names. Writing first rereads the manifest on disk and compares its record names
 * with those the caller expects, then stores changed records, and replaces the manifest last. That
 * order keeps the old manifest and its records usable until the new manifest is committed;
 * superseded records are deleted afterwards. The record names returned by one load or commit are
 * what the next write must pass as its expected names.
 */
#include "text/workspace_store.h"

#include "logging/log_stream.h"
#include "logging/qvx_logger.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QSet>

namespace qvx::text::workspace {
namespace {

// Must list each kind that parse_envelope passes to should_log, because reset_manifest_failures
// clears just the kinds found here.
constexpr const char* manifest_failure_kinds[] = {"parse", "schema", "envelope"};
const QString unreadable_manifest = QStringLiteral("Could not read the document recovery manifest.");

// Junctions are tested separately because Qt does not report a Windows junction as a symbolic
// link.
bool is_link(const QFileInfo& info)
{
    return info.isSymLink() || info.isJunction();
}

const char* bool_text(bool value)
{
    return value ? "true" : "false";
}

QString manifest_path(const QString& directory)
{
    return QDir(directory).filePath(QStringLiteral("workspace.json"));
}

// The key holds both path and kind, so a parse failure in one workspace is tracked apart from a
// schema failure there or a parse failure in another directory.
QString manifest_failure_key(const QString& manifest_path, const char* kind)
{
    return QStringLiteral("document-recovery-manifest:%1:%2").arg(manifest_path, QLatin1StringView(kind));
}

void reset_manifest_failures(const QString& manifest_path)
{
    for (const char* kind : manifest_failure_kinds)
        QVX_logger::instance()->reset_failure(manifest_failure_key(manifest_path, kind));
}

bool should_log(const QString& manifest_path, const char* kind)
{
    return QVX_logger::instance()->should_log_failure(manifest_failure_key(manifest_path, kind), QString());
}

// Collects the ids as a set, refusing duplicates so that its size can later be compared with the
// number of records. An empty array is valid, and on failure ids may already hold the entries
// before the bad one: ["a","b","a"] fails at the third element with a and b inserted.
bool document_ids(const QJsonObject& manifest, QSet<QString>& ids, QString& error)
{
    const QJsonValue list = manifest.value(QStringLiteral("open_document_ids"));
    if (!list.isArray()) {
        error = QStringLiteral("The document recovery manifest has no document list.");
        return false;
    }
    for (const QJsonValue& element : list.toArray()) {
        const QString id = element.toString();
        // toString() gives an empty string for a non-string element.
        if (!element.isString() || id.isEmpty() || ids.contains(id)) {
            error = QStringLiteral("The document recovery manifest has an invalid document list.");
            return false;
        }
        ids.insert(id);
    }
    return true;
}

// A directory that does not exist yet passes, so a first load or save can proceed; an empty path,
// a link or an existing non-directory is refused.
bool directory_usable(const QString& directory, QString& error)
{
    const QFileInfo info(directory);
    if (directory.isEmpty() || is_link(info) || (info.exists() && !info.isDir())) {
        error = QStringLiteral("The document recovery directory is unavailable: %1").arg(directory);
        return false;
    }
    return true;
}

// Accepts the outer JSON object in three steps: syntax, schema version, then the two inner
// objects. Each failure is logged under its own kind, while the caller gets a shorter message. The
// ids and record names inside are left to read_manifest.
bool parse_envelope(const QString& path, const QByteArray& bytes, QJsonObject& envelope, QString& error)
{
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse_error);
    // Valid JSON with another root is refused too: [] parses without error but is not an object,
    // so the log then shows object_root=false beside a no-error code.
    if (parse_error.error != QJsonParseError::NoError || !document.isObject()) {
        if (should_log(path, "parse"))
            qz_debug_warning() << "Document recovery manifest could not be parsed."
                               << " path=" << path << " code=" << static_cast<int>(parse_error.error)
                               << " offset=" << parse_error.offset << " cause=" << parse_error.errorString()
                               << " object_root=" << bool_text(document.isObject());
        error = unreadable_manifest;
        return false;
    }
    envelope = document.object();
    const QJsonValue schema = envelope.value(QStringLiteral("schema_version"));
    if (!(schema.isDouble() && schema.toDouble() == 1)) {
        if (should_log(path, "schema"))
            qz_debug_warning() << "Document recovery manifest schema is unavailable."
                               << " path=" << path << " expected=" << 1
                               << " observed=" << schema.toVariant().toString();
        // A numeric version other than 1, such as 2, is reported as an unsupported format; an
        // absent version or the string "1" counts as an unreadable manifest.
        error = schema.isDouble() ? QStringLiteral("The document recovery format is unsupported.")
                                  : unreadable_manifest;
        return false;
    }
    const bool manifest_object = envelope.value(QStringLiteral("manifest")).isObject();
    const bool records_object = envelope.value(QStringLiteral("records")).isObject();
    if (!manifest_object || !records_object) {
        if (should_log(path, "envelope"))
            qz_debug_warning() << "Document recovery manifest envelope is incomplete."
                               << " path=" << path << " manifest_object=" << bool_text(manifest_object)
                               << " records_object=" << bool_text(records_object);
        error = unreadable_manifest;
        return false;
    }
    return true;
}

// Fills manifest and record_names from disk. An absent manifest is a success that leaves both
// untouched, so callers passing empty objects see an empty workspace. On failure the outputs may
// be partly filled and must not be used.
bool read_manifest(const QString& directory, QJsonObject& manifest, QHash<QString, QString>& record_names,
                   QString& error)
{
    if (!directory_usable(directory, error))
        return false;
    const QString path = manifest_path(directory);
    const QFileInfo info(path);
    // exists() follows links, so a dangling link looks absent; the extra isSymLink() test sends it
    // on to the error below instead of treating it as an empty workspace.
    if (!info.exists() && !info.isSymLink()) {
        reset_manifest_failures(path);
        return true;
    }
    if (!info.isFile() || is_link(info)) {
        error = QStringLiteral("The document recovery manifest is not a regular file.");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error =
            QStringLiteral("The document recovery manifest could not be read: %1").arg(file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll() has no error result of its own and may return the bytes read before a failure, so
    // the file's error state is checked before parsing.
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("The document recovery manifest could not be read completely: %1")
                    .arg(file.errorString());
        return false;
    }
    QJsonObject envelope;
    if (!parse_envelope(path, bytes, envelope, error))
        return false;
    manifest = envelope.value(QStringLiteral("manifest")).toObject();
    QSet<QString> ids;
    if (!document_ids(manifest, ids, error))
        return false;
    const QJsonObject records = envelope.value(QStringLiteral("records")).toObject();
    // Equal counts together with the lookup of every id below prove that the record keys are
    // exactly the ids. With ids a and b but records a and c, the counts match, yet b yields an
    // empty name and is rejected.
    if (records.size() != ids.size()) {
        error = QStringLiteral("The document recovery manifest has an incomplete record list.");
        return false;
    }
    for (const QString& id : std::as_const(ids)) {
        const QString name = records.value(id).toString();
        if (!record_name_valid(name)) {
            error = QStringLiteral("The document recovery manifest has an invalid record name.");
            return false;
        }
        record_names.insert(id, name);
    }
    reset_manifest_failures(path);
    return true;
}

// Runs after the new manifest is committed, so a failed removal is just a warning and does not
// undo the save. Records left by an earlier interrupted write are collected here as well.
void remove_obsolete_records(const QString& directory, const QHash<QString, QString>& record_names)
{
    const QSet<QString> kept(record_names.cbegin(), record_names.cend());
    QDirIterator it(directory, {QStringLiteral("*.qvxtext")}, QDir::Files | QDir::NoSymLinks);
    while (it.hasNext()) {
        const QString name = it.nextFileInfo().fileName();
        QString error;
        if (kept.contains(name) || !record_name_valid(name))
            continue;
        // A file that does not verify as a record is left in place, even though its name has the
        // right form.
        if (!read_record(directory, name, nullptr, error, nullptr))
            continue;
        if (!QFile::remove(QDir(directory).filePath(name)))
            qWarning("An obsolete document recovery record could not be removed: %s", qPrintable(name));
    }
}

// Unsaved text lives here: only the owner may enter.
bool make_directory(const QString& directory, QString& error)
{
    // mkpath() also succeeds for an existing directory, so the owner-only permissions are applied
    // again on each save.
    if (!QDir().mkpath(directory) ||
        !QFile::setPermissions(directory,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        error = QStringLiteral("The document recovery directory could not be created: %1").arg(directory);
        return false;
    }
    return true;
}

// Every unchanged document's record must still verify before a manifest names it again.
void verify_unchanged(const QString& directory, const QSet<QString>& ids,
                      const QHash<QString, Record>& records,
                      const QHash<QString, QString>& expected_record_names, Commit_result& result)
{
    // Goes on after a failure so the caller learns every unreadable id at once; the error text
    // comes from the first one met, in the set's unspecified order.
    for (const QString& id : ids) {
        if (records.contains(id))
            continue;
        QString error;
        if (read_record(directory, expected_record_names.value(id), nullptr, error, nullptr))
            continue;
        result.unreadable_document_ids.append(id);
        if (result.error.isEmpty())
            result.error = error;
    }
}

// Builds the id-to-name map for the new manifest: a changed document takes the name write_record
// returns, an unchanged one keeps its expected name. Entries in records whose id is not in the
// manifest are ignored.
bool write_records(const QString& directory, const QSet<QString>& ids, const QHash<QString, Record>& records,
                   const QHash<QString, QString>& expected_record_names, QJsonObject& envelope_records,
                   Commit_result& result)
{
    for (const QString& id : ids) {
        QString name = expected_record_names.value(id);
        const auto record = records.constFind(id);
        if (record != records.cend()) {
            // Counted before the write, so after a failure record_count includes the record that
            // could not be stored.
            ++result.record_count;
            Record_write written;
            const bool stored = write_record(directory, *record, written, result.error);
            result.written_bytes += written.written_bytes;
            if (!stored)
                return false;
            name = written.name;
        }
        result.record_names.insert(id, name);
        envelope_records.insert(id, name);
    }
    return true;
}

// Writes the manifest to a temporary file that replaces workspace.json at commit(). Each earlier
// return destroys the uncommitted QSaveFile, which discards the temporary file and leaves the
// previous manifest in force.
bool commit_manifest(const QString& directory, const QJsonObject& manifest,
                     const QJsonObject& envelope_records, const std::function<bool()>& still_current,
                     QString& error)
{
    const QJsonObject envelope{{QStringLiteral("schema_version"), 1},
                               {QStringLiteral("manifest"), manifest},
                               {QStringLiteral("records"), envelope_records}};
    const QByteArray bytes = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    QSaveFile file(manifest_path(directory));
    // Without this fallback, open() fails when no temporary file can be created, rather than
    // overwriting the manifest in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size()) {
        error = QStringLiteral("The document recovery workspace could not be written: %1")
                    .arg(file.errorString());
        return false;
    }
    // Asked after the bytes are written, to keep the gap between the answer and the replacement
    // short.
    if (still_current && !still_current()) {
        error = QStringLiteral("The document changed before its close could be completed. It remains open.");
        return false;
    }
    if (!file.commit()) {
        error = QStringLiteral("The document recovery workspace could not be committed: %1")
                    .arg(file.errorString());
        return false;
    }
    return true;
}

}

// Stops at the first record that cannot be read, leaving ok false with some records possibly
// already loaded; use the contents only when ok is true. With no manifest on disk, ok is true and
// everything is empty.
Load_result read_workspace(const QString& directory)
{
    Load_result result;
    if (!read_manifest(directory, result.manifest, result.record_names, result.error))
        return result;
    for (auto it = result.record_names.cbegin(); it != result.record_names.cend(); ++it) {
        Record record;
        if (!read_record(directory, it.value(), &record, result.error, nullptr))
            return result;
        result.records.insert(it.key(), std::move(record));
    }
    result.ok = true;
    return result;
}

Commit_result write_workspace(const QString& directory, const QJsonObject& manifest,
                              const QHash<QString, Record>& records,
                              const QHash<QString, QString>& expected_record_names,
                              const std::function<bool()>& still_current)
{
    Commit_result result;
    QSet<QString> ids;
    // The new manifest is validated before the disk is touched.
    if (!document_ids(manifest, ids, result.error))
        return result;
    QJsonObject stored_manifest;
    QHash<QString, QString> stored_names;
    if (!read_manifest(directory, stored_manifest, stored_names, result.error))
        return result;
    // Detects a workspace altered since the caller's last load or commit. For a first save both
    // maps are empty and therefore equal.
    if (stored_names != expected_record_names) {
        result.error = QStringLiteral("The document recovery workspace changed before it could be saved.");
        return result;
    }
    if (!make_directory(directory, result.error))
        return result;
    // Done before any record is written, so an unreadable unchanged record ends the save without
    // leaving new files behind.
    verify_unchanged(directory, ids, records, expected_record_names, result);
    if (!result.unreadable_document_ids.isEmpty())
        return result;
    QJsonObject envelope_records;
    if (!write_records(directory, ids, records, expected_record_names, envelope_records, result))
        return result;
    if (!commit_manifest(directory, manifest, envelope_records, still_current, result.error))
        return result;
    result.ok = true;
    // Must follow the commit: until then the manifest on disk may still name the records deleted
    // here.
    remove_obsolete_records(directory, result.record_names);
    return result;
}

}
