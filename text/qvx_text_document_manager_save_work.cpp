/*
 * Carries a text save from the captured request to the committed file. prepare_on_worker resolves
 * the target and builds the payload, claim_text_save_path then reserves the path in the manager,
 * and write_on_worker writes a temporary file and commits it; finish_text_save receives the
 * outcome. One snapshot passes through these steps, and a non-empty error in it ends the save. The
 * target is compared with its earlier state several times, so a change by another program turns
 * into a conflict instead of being overwritten.
 */
#include "text/qvx_text_document_manager.h"

#include "logging/user_path.h"
#include "text/document_file_failure.h"
#include "text/document_save_file.h"
#include "text/qvx_text_document_manager_private.h"
#include "text/save_bytes.h"
#include "text/save_workers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

using Request = QVX_text_document_manager_private::Text_save_request;
using Snapshot = QVX_text_document_manager_private::Text_save_snapshot;
using Stage = QVX_text_document_manager::Save_stage;

// A payload of 150000 bytes is written as 65536, 65536 and 18928 bytes, with a look at the cancel
// flag before each.
constexpr qint64 chunk_bytes = 65536;

QString changed_on_disk_text()
{
    return QStringLiteral("File changed on disk. Reload before saving.");
}

// Called from the worker functions, so a hook runs on the worker and delays the save for as long
// as it takes.
void reach_stage(const Request& request, Stage stage)
{
    if (request.stage_hook)
        request.stage_hook(stage);
}

// Empty when the path may be written: no link on the way and nothing but a regular file at its end.
QString unlinked_file_error(const QString& path)
{
    const QString error = qvx::text::save_path_not_regular_failure(path);
    const QFileInfo target(path);
    // The link test comes first because exists() follows links: a link to a missing file does not
    // exist by that test, yet must be refused.
    if (target.isSymLink() || (target.exists() && !target.isFile()))
        return error;
    // For /a/b/c.txt this looks at /a/b, /a and /. The root is its own parent, which ends the
    // walk.
    QString current = target.absolutePath();
    for (;;) {
        if (QFileInfo(current).isSymLink())
            return error;
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            return {};
        current = parent;
    }
}

QString local_target(const QString& target)
{
    const QUrl url(target, QUrl::StrictMode);
    return url.isValid() && url.isLocalFile() ? url.toLocalFile() : target;
}

// Writes nothing to disk. Each early return leaves a message in snapshot.error, which
// claim_text_save_path passes straight to finish_text_save.
void prepare_on_worker(Request& request, Snapshot& snapshot)
{
    QString path = qvx::normalize_user_path(local_target(request.target_path));
    // Checked as given: once the parent is resolved, a linked directory on the way would no longer show.
    snapshot.path = path;
    snapshot.error = unlinked_file_error(path);
    if (!snapshot.error.isEmpty())
        return;
    const QFileInfo given(path);
    // The parent is resolved on its own because the file itself may not exist yet, and
    // canonicalFilePath is empty for a missing file. If the parent is missing too, the path stays
    // as given.
    const QString parent = QFileInfo(given.absolutePath()).canonicalFilePath();
    if (!parent.isEmpty())
        path = QDir(parent).filePath(given.fileName());
    snapshot.path = path;
    const std::optional<QString> key = QVX_text_document_manager::save_copy_path_key(path);
    if (!key || path.isEmpty()) {
        snapshot.error = QStringLiteral("Could not verify the save path.");
        return;
    }
    const QFileInfo target(path);
    const QString canonical = target.canonicalFilePath();
    snapshot.path = canonical.isEmpty() ? target.absoluteFilePath() : canonical;
    snapshot.path_key = QVX_text_document_manager::save_copy_path_key(snapshot.path).value_or(*key);
    snapshot.file_name = target.fileName();
    snapshot.existed = snapshot.exists = target.exists();
    // A document without a file path has no key of its own, so its save counts as one to another
    // path.
    const std::optional<QString> own_key =
        request.file_path.isEmpty() ? std::nullopt
                                    : QVX_text_document_manager::save_copy_path_key(request.file_path);
    snapshot.same_path = own_key && *own_key == snapshot.path_key;

    if (!snapshot.same_path) {
        // The recovery directory is named by the hex SHA-256 of the path's identity key, so equal
        // keys lead to the same directory.
        if (!request.recovery_storage_directory.isEmpty())
            snapshot.recovery_draft_directory =
                QDir(request.recovery_storage_directory)
                    .filePath(QString::fromLatin1(
                        QCryptographicHash::hash(
                            QVX_text_document_manager::path_identity_key(snapshot.path).toUtf8(),
                            QCryptographicHash::Sha256)
                            .toHex()));
        QString reserved = QVX_text_document_manager::save_copy_reserved_path_error(
            snapshot.path, request.reserved_directories, request.reserved_paths);
        if (!reserved.isEmpty()) {
            // The shared check words its errors for Save Copy, so the text is adapted to this
            // operation.
            snapshot.error = reserved.replace(QStringLiteral("Save Copy"), QStringLiteral("Save As"))
                                 .replace(QStringLiteral("copy path"), QStringLiteral("save path"));
            return;
        }
    } else {
        const std::optional<QString> baseline_key =
            request.save_baseline_path.isEmpty()
                ? std::nullopt
                : QVX_text_document_manager::save_copy_path_key(request.save_baseline_path);
        // Saving in place needs a baseline for this very path, and the loaded bytes if the file
        // existed at load. Without them a change on disk could not be recognised.
        if (!baseline_key || *baseline_key != snapshot.path_key ||
            (request.loaded_file_exists && !request.has_loaded_capture)) {
            snapshot.conflict = true;
            snapshot.error = QStringLiteral("No file baseline is available. Reload before saving.");
            return;
        }
        // Covers both directions: a file that appeared where none was loaded, and a loaded file
        // that has since been removed.
        if (snapshot.existed != request.loaded_file_exists) {
            snapshot.conflict = true;
            snapshot.error = changed_on_disk_text();
            return;
        }
    }

    // An existing target is read for a save to another path too, because verify_target later needs
    // its bytes to notice a change.
    if (snapshot.existed) {
        QString read_error;
        if (!QVX_text_document_session::read_disk_bytes(snapshot.path, &snapshot.disk_bytes, &read_error)) {
            snapshot.error = read_error;
            // A failed read is a conflict only if the document's own file has vanished. A file
            // that is still there but unreadable is a plain error.
            snapshot.exists = QFileInfo::exists(snapshot.path);
            snapshot.conflict = !snapshot.exists && snapshot.same_path;
            return;
        }
        if (snapshot.same_path) {
            if (snapshot.disk_bytes != request.loaded_capture ||
                QVX_text_document_session::content_fingerprint(snapshot.disk_bytes) !=
                    request.loaded_content_fingerprint) {
                snapshot.conflict = true;
                snapshot.error = changed_on_disk_text();
                return;
            }
            snapshot.disk_bytes = request.loaded_capture;
        }
    }

    QByteArray payload;
    payload.reserve(request.captured_bytes + (request.has_utf8_bom ? 3 : 0));
    if (request.has_utf8_bom)
        payload.append("\xEF\xBB\xBF");
    // Slices leave the queue as they are appended, so the request can be prepared once only.
    while (!request.slices.isEmpty()) {
        if (request.cancelled->load()) {
            snapshot.error = QStringLiteral("The save was cancelled before writing.");
            return;
        }
        payload.append(request.slices.dequeue());
    }
    // Newlines are normalised after joining, when a CR and LF split between two slices stand
    // together again. The fingerprint is taken from the result because those are the bytes that
    // reach the file.
    snapshot.payload = qvx::text::normalized_save_bytes(std::move(payload), request.newline_mode);
    snapshot.payload_fingerprint = QVX_text_document_session::content_fingerprint(snapshot.payload);
    reach_stage(request, Stage::prepared);
}

// Returns false in each case so that callers can return it directly. exists is read again to tell
// a changed file from a removed one.
bool changed_on_disk(Snapshot& snapshot)
{
    snapshot.exists = QFileInfo::exists(snapshot.path);
    snapshot.conflict = true;
    snapshot.error = changed_on_disk_text();
    return false;
}

// Run before the file is opened and again once the new bytes are on disk. `seen` is the target as its
// bytes were read, for the last look right before the rename.
bool verify_target(Snapshot& snapshot, qvx::text::File_identity& seen)
{
    snapshot.error = unlinked_file_error(snapshot.path);
    if (!snapshot.error.isEmpty())
        return false;
    // The key is computed anew because a directory on the way may have been replaced since the
    // path was prepared.
    if (QVX_text_document_manager::save_copy_path_key(snapshot.path) != std::optional(snapshot.path_key)) {
        snapshot.error = QStringLiteral("The save path changed before writing.");
        return false;
    }
    // The identity is taken before the read and compared again after it, so a write during the
    // read is noticed even if the bytes read match. For a new file, the recorded absence lets the
    // last look notice one that appears.
    seen = qvx::text::file_identity(snapshot.path);
    if (seen.exists != snapshot.existed)
        return changed_on_disk(snapshot);
    snapshot.exists = seen.exists;
    if (!snapshot.existed)
        return true;
    QByteArray present;
    if (!QVX_text_document_session::read_disk_bytes(snapshot.path, &present, &snapshot.error))
        return false;
    if (present != snapshot.disk_bytes || qvx::text::file_identity(snapshot.path) != seen)
        return changed_on_disk(snapshot);
    return true;
}

// The last look: a write or a replacement since the verification leaves only a few system calls for
// another writer, where the sync of a large file used to leave most of a second.
bool unchanged_since_verified(Snapshot& snapshot, const qvx::text::File_identity& seen)
{
    return qvx::text::file_identity(snapshot.path) == seen || changed_on_disk(snapshot);
}

// Expects an empty snapshot.error on entry. The order is verify, write, sync, verify, claim the
// fence, last look, commit; moving a check earlier would widen the time in which another writer
// goes unnoticed.
void write_on_worker(Request& request, Snapshot& snapshot)
{
    const QString cancelled_before_writing = QStringLiteral("The save was cancelled before writing.");
    const QString cancelled_before_commit = QStringLiteral("The save was cancelled before commit.");
    qvx::text::File_identity seen;
    if (request.cancelled->load() || !verify_target(snapshot, seen)) {
        // verify_target always leaves a message when it fails, so an empty error here means the
        // save was cancelled.
        if (snapshot.error.isEmpty())
            snapshot.error = cancelled_before_writing;
        return;
    }
    // Every return before the commit removes the temporary file with the object.
    qvx::text::Document_save_file file(snapshot.path);
    if (request.cancelled->load()) {
        snapshot.error = cancelled_before_writing;
        return;
    }
    if (!file.open()) {
        snapshot.error = file.failure();
        return;
    }
    for (qint64 at = 0; at < snapshot.payload.size(); at += chunk_bytes) {
        if (request.cancelled->load()) {
            snapshot.error = cancelled_before_commit;
            return;
        }
        const qint64 count = std::min<qint64>(chunk_bytes, snapshot.payload.size() - at);
        if (!file.write(snapshot.payload.constData() + at, count)) {
            snapshot.error = file.failure();
            return;
        }
        reach_stage(request, Stage::chunk_written);
    }
    // The bytes reach the disk before the last checks, so the sync's time is no window for another writer.
    if (!file.sync()) {
        snapshot.error = file.failure();
        return;
    }
    if (request.cancelled->load() || !verify_target(snapshot, seen)) {
        if (snapshot.error.isEmpty())
            snapshot.error = cancelled_before_commit;
        return;
    }
    reach_stage(request, Stage::verified);
    std::uint32_t expected = 0;
    // The exchange succeeds only while the fence state is zero, so an edit recorded there first
    // stops the commit. This is also the last look at the cancel flag: a later cancellation does
    // not hold back the write.
    if (!request.save_fence->state.compare_exchange_strong(expected,
                                                           Quillpane_item::Save_fence::commit_bit) ||
        request.cancelled->load()) {
        snapshot.error =
            request.cancelled->load()
                ? cancelled_before_commit
                : QStringLiteral("The editor changed before commit. Your current draft remains open.");
        return;
    }
    // Done before the last look, so its time does not fall between that look and the commit.
    if (!file.name_temporary()) {
        snapshot.error = file.failure();
        return;
    }
    reach_stage(request, Stage::commit_claimed);
    if (!unchanged_since_verified(snapshot, seen))
        return;
    if (!file.commit()) {
        snapshot.error = file.failure();
        return;
    }
    qvx::text::reset_document_file_failure(snapshot.path);
    // Set after the commit has succeeded and nowhere else here; finish_text_save adopts the
    // baseline on the strength of it.
    snapshot.committed = true;
    snapshot.modified_at = QFileInfo(snapshot.path).lastModified();
    snapshot.size = snapshot.payload.size();
}

}

void QVX_text_document_manager_private::prepare_text_save(const std::shared_ptr<Text_save_request>& request)
{
    auto snapshot = qvx::text::make_save_value<Snapshot>(qvx::text::save_workers());
    qvx::text::run_pool_work<Snapshot>(
        qvx::text::save_workers(), q, snapshot,
        [request](Snapshot& prepared) { prepare_on_worker(*request, prepared); },
        [this, request](std::shared_ptr<Snapshot> prepared) { claim_text_save_path(request, prepared); },
        QStringLiteral("The document could not be saved."));
}

void QVX_text_document_manager_private::claim_text_save_path(
    const std::shared_ptr<Text_save_request>& request, const std::shared_ptr<Text_save_snapshot>& snapshot)
{
    if (!snapshot->error.isEmpty()) {
        finish_text_save(request, snapshot);
        return;
    }
    // The document could be edited or the save cancelled while the worker prepared, so both are
    // checked before any path is claimed.
    if (request->cancelled->load() || !text_save_source_is_current(*request)) {
        snapshot->error =
            QStringLiteral("The save was cancelled or the original draft changed before writing.");
        finish_text_save(request, snapshot);
        return;
    }
    // Lookup and insertion use the key with native separators, and complete_text_save relies on
    // the same spelling in request->path_key.
    const QString key = QDir::toNativeSeparators(snapshot->path_key);
    const QString owner = document_id_by_path_key.value(key);
    if (!owner.isEmpty() && owner != request->document_id) {
        snapshot->error = QStringLiteral("Another open document owns this save path.");
        finish_text_save(request, snapshot);
        return;
    }
    request->path_key = key;
    // True when the document did not own the path before. complete_text_save uses it to decide
    // whether a failed save must give the key back.
    request->claimed_path_key = owner != request->document_id;
    document_id_by_path_key.insert(key, request->document_id);
    write_text_save(request, snapshot);
}

// Hands the prepared snapshot on, so the worker verifies the target against the path, key and
// bytes recorded earlier.
void QVX_text_document_manager_private::write_text_save(const std::shared_ptr<Text_save_request>& request,
                                                        const std::shared_ptr<Text_save_snapshot>& snapshot)
{
    qvx::text::run_pool_work<Snapshot>(
        qvx::text::save_workers(), q, snapshot,
        [request](Snapshot& written) { write_on_worker(*request, written); },
        [this, request](std::shared_ptr<Snapshot> written) { finish_text_save(request, written); },
        QStringLiteral("The document could not be saved."));
}
