/*
 * Writes the document to disk, refuses a save over a file that no longer matches what was loaded,
 * and keeps a recovery draft of text that such a refusal leaves unsaved. A save settles on a path,
 * checks the current file against the loaded baseline, writes the encoded bytes and then takes
 * those bytes as the new baseline. Discarding runs the same check when a draft directory is set,
 * then reloads the file or restores the loaded capture. Signals sent on the way can lead to the
 * session being deleted, so a QPointer to it is tested before members are used again.
 */
#include "text/qvx_text_document_session.h"

#include "logging/user_path.h"
#include "quillpane/quillpane_item.h"
#include "text/document_file_failure.h"
#include "text/document_save_file.h"
#include "text/qvx_text_document_session_private.h"
#include "text/recovery_draft_file.h"
#include "text/save_bytes.h"
#include "text/text_document_read.h"

#include <QFile>
#include <QFileInfo>

namespace {

const QByteArray utf8_bom("\xEF\xBB\xBF");

QString changed_on_disk_text()
{
    return QStringLiteral("File changed on disk. Reload before saving.");
}

// The file that a link at the path leads to, even a missing one: the save writes it and keeps the link.
QString followed_link_path(const QString& path)
{
    // The limit ends the walk when links form a loop, such as a to b and back to a.
    constexpr int link_depth_limit = 40;
    QFileInfo info(path);
    for (int depth = 0; depth < link_depth_limit && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

// Empty on success; otherwise the user's text for the step that failed.
QString write_document_file(const QString& path, const QByteArray& bytes)
{
    qvx::text::Document_save_file file(path);
    // The chain stops at the first step that fails, so commit() runs only after open, write and
    // sync have succeeded, and failure() is asked right after the failing step.
    if (!file.open() || !file.write(bytes.constData(), bytes.size()) || !file.sync() || !file.commit())
        return file.failure();
    return {};
}

}

bool QVX_text_document_session::save()
{
    // The empty target makes save_to_path() fall back to the document's own path.
    return save_to_path(QString());
}

// Returns true when the bytes are written and the session still exists. False does not prove that
// the file is untouched: a handler may have deleted the session after the commit.
bool QVX_text_document_session::save_to_path(const QString& target)
{
    // This refusal sets no error text, unlike those below.
    if (d->write_pending || d->workspace_close_pending)
        return false;
    if (d->read_only_requested) {
        set_error_text(QStringLiteral("Document is read-only."));
        return false;
    }
    QString path = qvx::normalize_user_path(target);
    if (path.isEmpty())
        path = qvx::normalize_user_path(d->file_path);
    if (path.isEmpty()) {
        set_error_text(QStringLiteral("No save path is available."));
        return false;
    }
    // Reading a FIFO to verify it, or writing one, would wait for another program.
    const QFileInfo present(path);
    if (present.exists() && !present.isFile()) {
        set_operation_error_text(qvx::text::save_path_not_regular_failure(path), path);
        return false;
    }
    const QPointer<QVX_text_document_session> alive(this);
    // The baseline describes the current file, so a save to another path skips the check.
    const bool same = target_is_current_file_path(path);
    if (same && !verify_same_path_save_target(path)) {
        // This writes a draft only if the text is dirty and the file is marked as changed, so a
        // failed read without that mark leaves no draft.
        if (alive)
            retain_recovery_draft();
        return false;
    }
    const QByteArray bytes = qvx::text::normalized_save_bytes(encoded_document_bytes(), d->newline_mode);
    // The link is followed for the write alone; messages and the title keep the path as it was
    // asked for.
    const QString written_path = followed_link_path(path);
    const QString failure = write_document_file(written_path, bytes);
    if (!failure.isEmpty()) {
        set_operation_error_text(failure, path);
        return false;
    }
    qvx::text::reset_document_file_failure(written_path);
    const QFileInfo written(path);
    const QString canonical = written.canonicalFilePath();
    // canonicalFilePath() is empty when the file cannot be found, hence the absolute path as
    // fallback. For a link the canonical path is its target, so the session then points at the
    // real file.
    set_file_path(canonical.isEmpty() ? written.absoluteFilePath() : canonical, !same);
    if (!alive)
        return false;
    if (!same) {
        // The name comes from the requested path: a link notes.txt to data/a.txt gives the title
        // notes.txt.
        const QString name = written.fileName().trimmed();
        set_title(name.isEmpty() ? path : name);
    }
    // The bytes that went to disk are passed on, not a new encoding, because handlers run since
    // the write may have edited the text.
    mark_saved_state(bytes);
    if (!alive)
        return false;
    set_error_text(QString());
    return true;
}

bool QVX_text_document_session::target_is_current_file_path(const QString& target) const
{
    const QString target_key = qvx::normalize_path_for_compare(target);
    // The test for an empty key keeps an untitled document from matching an empty target.
    return !target_key.isEmpty() && target_key == qvx::normalize_path_for_compare(d->file_path);
}

// Returns true when the disk still holds what was loaded, and updates the presence, conflict and
// changed flags as it goes. It compares contents, so a file with a new time but the same bytes
// passes.
bool QVX_text_document_session::verify_same_path_save_target(const QString& target)
{
    const QPointer<QVX_text_document_session> alive(this);
    const disk_state_t present = stat_disk_state(target);
    set_external_file_present(present.exists);
    if (!alive)
        return false;
    const auto refuse = [&](const QString& text) {
        set_changed_on_disk(true);
        if (alive)
            set_error_text(text);
        return false;
    };
    // A baseline taken for another path proves nothing about this one.
    if (d->save_baseline_path.isEmpty() ||
        qvx::normalize_path_for_compare(d->save_baseline_path) != qvx::normalize_path_for_compare(target))
        return refuse(QStringLiteral("No file baseline is available. Reload before saving."));
    // A missing file is a conflict if it existed at load. If it was missing then too, nothing can
    // be overwritten and the save may create it.
    if (!present.exists) {
        if (d->loaded_disk_state.exists) {
            d->same_path_save_fingerprint_conflict = true;
            return refuse(changed_on_disk_text());
        }
        d->same_path_save_fingerprint_conflict = false;
        set_changed_on_disk(false);
        // The pointer converts to false if a handler deleted the session during the setters.
        return alive;
    }
    // The document was loaded without a file and one has appeared since, so there is no loaded
    // content to compare it with.
    if (!d->loaded_disk_state.exists)
        return refuse(changed_on_disk_text());
    QByteArray bytes;
    QString read_failure;
    // A failed read refuses the save but does not mark the file as changed, since nothing is known
    // about its content.
    if (!read_disk_bytes(target, &bytes, &read_failure)) {
        set_error_text(read_failure);
        return false;
    }
    if (content_fingerprint(bytes) != d->loaded_content_fingerprint) {
        d->same_path_save_fingerprint_conflict = true;
        return refuse(changed_on_disk_text());
    }
    d->same_path_save_fingerprint_conflict = false;
    set_changed_on_disk(false);
    return alive;
}

// Expects the exact bytes now on disk. The revisions are noted first, so that an edit made by a
// signal handler is not taken for saved text.
void QVX_text_document_session::mark_saved_state(const QByteArray& written)
{
    const QPointer<QVX_text_document_session> alive(this);
    const Quillpane_item* owner = d->buffer->document_owner();
    const std::uint64_t revision = d->content_revision;
    const std::uint64_t native_content = owner->native_content_revision();
    const std::uint64_t native_binding = owner->native_binding_revision();
    const auto editor_unchanged = [&] {
        return owner->native_content_revision() == native_content &&
               owner->native_binding_revision() == native_binding;
    };
    d->file_exists = true;
    stamp_loaded_disk_state(written, nullptr);
    if (!alive)
        return;
    if (d->autosave_blocked) {
        d->autosave_blocked = false;
        Q_EMIT display_title_changed();
        if (!alive)
            return;
    }
    // If the revision has moved on, the editor holds newer text than the file, and setting a save
    // point would hide that.
    if (d->content_revision == revision) {
        if (editor_unchanged())
            d->buffer->set_save_point();
        if (!alive)
            return;
        // Tested again because setting the save point can notify handlers that edit the text or
        // bind another document.
        if (editor_unchanged() && !d->loading_text)
            refresh_dirty_from_content();
        if (!alive)
            return;
    }
    Q_EMIT file_state_changed();
}

// Returns true also when there is nothing to keep; false means that writing the draft failed.
bool QVX_text_document_session::retain_recovery_draft()
{
    if (!d->dirty || !d->changed_on_disk || d->recovery_draft_directory.isEmpty())
        return true;
    const QByteArray bytes = encoded_document_bytes();
    if (!d->recovery_draft_path.isEmpty()) {
        QFile newest(d->recovery_draft_path);
        // A draft with the same bytes is reused instead of writing another. The error test matters
        // for an empty document: a failed read also gives zero bytes and would look equal.
        if (newest.open(QIODevice::ReadOnly) && newest.readAll() == bytes &&
            newest.error() == QFileDevice::NoError) {
            set_recovery_error_text(QString());
            return true;
        }
    }
    const auto draft = qvx::text::write_recovery_draft(d->recovery_draft_directory, bytes);
    if (draft.path.isEmpty()) {
        set_recovery_error_text(draft.error);
        return false;
    }
    d->recovery_draft_path = draft.path;
    ++d->recovery_generation;
    // Cleared directly, not through the setter, so that one signal covers both the new path and
    // the error.
    d->recovery_error_text.clear();
    Q_EMIT recovery_draft_changed();
    return true;
}

bool QVX_text_document_session::retain_recovery_draft_before_discard()
{
    if (!d->dirty)
        return true;
    // Without a place for a draft the unsaved text of a file would be lost: the caller gets the refusal. An
    // untitled document has no draft home of its own, so closing it discards its text.
    if (d->recovery_draft_directory.isEmpty())
        return d->file_path.isEmpty();
    const QPointer<QVX_text_document_session> alive(this);
    refresh_disk_state();
    if (!alive)
        return false;
    // A verified file or a known conflict goes on to the draft step. Another refusal, such as an
    // unreadable file not marked as changed, stops the discard.
    if (verify_same_path_save_target(d->file_path) || (alive && d->changed_on_disk))
        return alive && retain_recovery_draft();
    return false;
}

bool QVX_text_document_session::discard_changes()
{
    if (d->write_pending || d->workspace_close_pending)
        return false;
    if (!d->dirty)
        return true;
    const QPointer<QVX_text_document_session> alive(this);
    if (!d->recovery_draft_directory.isEmpty()) {
        refresh_disk_state();
        if (!alive)
            return false;
        const bool may_retain = verify_same_path_save_target(d->file_path) || (alive && d->changed_on_disk);
        if (!alive || !may_retain || !retain_recovery_draft())
            return false;
        if (!alive)
            return false;
    }
    if (!d->file_path.trimmed().isEmpty()) {
        QString code;
        if (load_from_path(d->file_path, &code))
            return true;
        // With file_unavailable the unsaved text stays in the editor. Any other failure code lets
        // the discard go on with an empty text.
        if (!alive || code == QLatin1String("file_unavailable"))
            return false;
        set_loaded_text(QString(), d->external_file_present, d->newline_mode, d->has_utf8_bom, std::nullopt,
                        nullptr);
        return true;
    }
    const QByteArray capture = d->loaded_capture;
    const bool had_bom = d->loaded_has_utf8_bom;
    // The mark is not part of the text: a capture of EF BB BF 61 gives the body "a". The newline
    // mode is still detected from the whole capture.
    const QByteArray body = had_bom ? capture.mid(utf8_bom.size()) : capture;
    set_loaded_text(qvx::decode_text_document_body(body), false, detect_newline_mode(capture), had_bom,
                    capture, nullptr);
    if (!alive)
        return false;
    set_error_text(QString());
    return true;
}

QString QVX_text_document_session::recovery_draft_path() const
{
    return d->recovery_draft_path;
}

bool QVX_text_document_session::recovery_draft_pending() const
{
    return d->recovery_draft_pending;
}

QString QVX_text_document_session::recovery_error_text() const
{
    return d->recovery_error_text;
}

QStringList QVX_text_document_session::recovery_paths() const
{
    // The order is fixed, directory then draft, and either entry may be an empty string.
    return {d->recovery_draft_directory, d->recovery_draft_path};
}

QString QVX_text_document_session::copy_error_text() const
{
    return d->copy_error_text;
}

void QVX_text_document_session::set_recovery_error_text(const QString& text)
{
    if (text == d->recovery_error_text)
        return;
    d->recovery_error_text = text;
    Q_EMIT recovery_draft_changed();
}

void QVX_text_document_session::set_copy_error_text(const QString& text)
{
    if (text == d->copy_error_text)
        return;
    d->copy_error_text = text;
    Q_EMIT copy_error_text_changed();
}

QString QVX_text_document_session::recovery_draft_directory() const
{
    return d->recovery_draft_directory;
}

void QVX_text_document_session::set_recovery_draft_directory(const QString& directory)
{
    d->recovery_draft_directory = directory;
    ++d->recovery_generation;
    // The draft path belonged to the old directory. The path is forgotten here; the file itself is
    // not removed.
    d->recovery_draft_path.clear();
    Q_EMIT recovery_draft_changed();
}

QString QVX_text_document_session::recovery_storage_directory() const
{
    return d->recovery_storage_directory;
}

void QVX_text_document_session::set_recovery_storage_directory(const QString& directory)
{
    d->recovery_storage_directory = directory;
}

std::uint64_t QVX_text_document_session::recovery_generation() const
{
    return d->recovery_generation;
}

void QVX_text_document_session::set_recovery_draft_pending(bool pending)
{
    d->recovery_draft_pending = pending;
}

void QVX_text_document_session::set_recovery_draft_path(const QString& path)
{
    // Unlike a change of directory, this neither raises the generation nor sends a signal.
    d->recovery_draft_path = path;
}

std::uint64_t QVX_text_document_session::advance_recovery_generation()
{
    // Returns the raised number, which a caller can later compare with recovery_generation() to
    // notice a change in between.
    return ++d->recovery_generation;
}
