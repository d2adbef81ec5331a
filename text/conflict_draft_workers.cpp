/*
 * Fingerprints a file on disk and writes captured editor bytes as a recovery draft, both polling a
 * shared cancel flag. The draft writer hashes its chunks first, then runs the fingerprint reader
 * on the newest draft to decide whether a new file is needed. Paths, hashes and error texts travel
 * back in the Retention_snapshot.
 */
#include "text/conflict_draft_workers.h"

#include "logging/user_path.h"
#include "text/document_file_failure.h"
#include "text/recovery_draft_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qvx::text {
namespace {

constexpr qint64 block_bytes = 65536;

bool regular_unlinked(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || info.isSymLink())
        return false;
    // The canonical path also resolves links in parent directories, so a plain file reached
    // through a linked folder fails the comparison.
    const QString canonical = info.canonicalFilePath();
    return !canonical.isEmpty() &&
           qvx::normalize_path_for_compare(canonical) == qvx::normalize_path_for_compare(path);
}

void take_file_state(Retention_snapshot& snapshot, const QString& path)
{
    const QFileInfo info(path);
    snapshot.exists = info.exists();
    snapshot.modified = snapshot.exists ? info.lastModified() : QDateTime();
    snapshot.size = snapshot.exists ? info.size() : 0;
}

}

bool read_retention_fingerprint(Retention_snapshot& snapshot, const QString& path,
                                const std::shared_ptr<std::atomic<bool>>& cancel)
{
    take_file_state(snapshot, path);
    if (!snapshot.exists)
        return true;
    if (!regular_unlinked(path)) {
        snapshot.error = QStringLiteral("The source path is no longer a regular unlinked file.");
        return false;
    }
    QFile file(path);
    if (!open_document_file_for_reading(file, snapshot.error))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 count = 0;
    for (;;) {
        // A null flag is accepted here, whereas write_conflict_draft needs a real one.
        if (cancel && cancel->load())
            return false;
        const QByteArray block = file.read(block_bytes);
        // An empty block means either the end of the file or a failed read; only error() tells
        // them apart.
        if (block.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                snapshot.error = file.errorString();
                return false;
            }
            break;
        }
        hash.addData(block);
        count += block.size();
    }
    // This second look replaces the state taken before the read. If 100 bytes were hashed but the
    // file now reports 150, the fingerprint is discarded.
    take_file_state(snapshot, path);
    if (!snapshot.exists || !regular_unlinked(path) || count != snapshot.size) {
        snapshot.error = QStringLiteral("The source path changed during observation.");
        return false;
    }
    snapshot.fingerprint = hash.result();
    snapshot.fingerprint_valid = true;
    return true;
}

void write_conflict_draft(Retention_snapshot& snapshot, Conflict_draft_copy copy,
                          const std::shared_ptr<std::atomic<bool>>& cancel)
{
    // The mark must join the chunks before hashing, so that the fingerprint covers the same bytes
    // that reach the disk.
    if (copy.utf8_bom)
        copy.chunks.emplace_front("\xEF\xBB\xBF", 3);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QByteArray& chunk : copy.chunks) {
        if (cancel->load())
            return;
        hash.addData(chunk);
    }
    snapshot.fingerprint = hash.result();
    if (!QDir().mkpath(copy.directory)) {
        snapshot.error = recovery_draft_directory_failure();
        return;
    }
    const QString newest = newest_recovery_draft(copy.directory);
    if (cancel->load())
        return;
    if (!newest.isEmpty() && newest == copy.previous_draft) {
        Retention_snapshot previous;
        // A failed read is not reported: its error stays in the local snapshot and a new draft is
        // written instead.
        if (read_retention_fingerprint(previous, newest, cancel) && previous.fingerprint_valid &&
            previous.fingerprint == snapshot.fingerprint) {
            snapshot.path = newest;
            return;
        }
    }
    const std::optional<qint64> stamp = next_recovery_draft_stamp(newest);
    if (!stamp) {
        snapshot.error = recovery_draft_naming_failure();
        return;
    }
    const Recovery_draft_result written =
        publish_recovery_draft(copy.directory, *stamp, copy.chunks, cancel.get());
    snapshot.path = written.path;
    snapshot.error = written.error;
}

}
