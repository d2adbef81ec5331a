/*
 * Tracks how a document relates to its file: what was last loaded or saved, whether the file has
 * since changed, and how new content is taken in. The baseline consists of a disk state, the raw
 * bytes and their fingerprint, set by stamp_loaded_disk_state after a load and by
 * adopt_written_baseline after a save. refresh_disk_state compares a fresh stat with it, and
 * set_changed_on_disk turns the outcome into signals, autosave control and a recovery draft.
 * adopt_prepared_document drives a load from refusal checks through bookmarks and text to the
 * final error state. Setters that emit can lead to the deletion of the session, so callers test a
 * QPointer before going on.
 */
#include "text/qvx_text_document_session.h"

#include "logging/log_stream.h"
#include "logging/user_path.h"
#include "text/document_file_failure.h"
#include "text/prepared_text_document.h"
#include "text/qvx_text_document_manager.h"
#include "text/qvx_text_document_session_private.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace {

const QByteArray utf8_bom("\xEF\xBB\xBF");

QVX_text_document_session::disk_state_t prepared_disk_state(const qvx::Prepared_text_document& prepared)
{
    return {prepared.exists, prepared.modified, prepared.size};
}

}

// Compares existence first, since time and size mean nothing for a missing file. A recorded
// fingerprint conflict counts as a change even when time and size match, as these alone cannot
// show that the content is the same.
bool QVX_text_document_session_private::disk_state_changed_from_baseline(
    const QVX_text_document_session::disk_state_t& present) const
{
    if (present.exists != loaded_disk_state.exists)
        return true;
    if (present.exists &&
        (present.modified_time != loaded_disk_state.modified_time || present.size != loaded_disk_state.size))
        return true;
    return same_path_save_fingerprint_conflict;
}

// A blank path and a missing file both give the default state, so the caller cannot tell them
// apart.
QVX_text_document_session::disk_state_t QVX_text_document_session::stat_disk_state(const QString& path)
{
    if (path.trimmed().isEmpty())
        return {};
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    return {true, info.lastModified(), info.size()};
}

// Two missing files are equal whatever their time and size fields hold.
bool QVX_text_document_session::same_disk_state(const disk_state_t& a, const disk_state_t& b)
{
    if (a.exists != b.exists)
        return false;
    if (!a.exists)
        return true;
    return a.modified_time == b.modified_time && a.size == b.size;
}

// Reads the whole file, or returns false with *bytes left empty, so old content is never taken for
// a result. The error pointer may be null.
bool QVX_text_document_session::read_disk_bytes(const QString& path, QByteArray* bytes, QString* error)
{
    using Status = qvx::text::Read_open::Status;
    bytes->clear();
    QFile file(path);
    // A FIFO put in place of the file would hold the reading thread until some writer comes.
    const qvx::text::Read_open opened = qvx::text::open_regular_file_for_reading(file);
    if (opened.status == Status::opened) {
        QByteArray content = file.readAll();
        // readAll also returns what it got before a failure, so the error state decides whether
        // the content is complete.
        if (file.error() == QFileDevice::NoError) {
            *bytes = std::move(content);
            return true;
        }
    }
    if (!error)
        return false;
    // Three failures are told apart: the path is not a regular file, the open failed, or the open
    // worked and reading broke off. Only in the last case does the error come from the file
    // object.
    if (opened.status == Status::not_regular)
        *error = qvx::text::save_path_not_regular_failure(path);
    else if (opened.status == Status::failed)
        *error = qvx::text::document_file_failure(path, opened.error, opened.cause,
                                                  qvx::text::Document_file_step::verify);
    else
        *error = qvx::text::document_file_failure(file, qvx::text::Document_file_step::verify);
    return false;
}

QByteArray QVX_text_document_session::content_fingerprint(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QVX_text_document_session::disk_state_t QVX_text_document_session::loaded_disk_state() const
{
    return d->loaded_disk_state;
}

QByteArray QVX_text_document_session::loaded_content_fingerprint() const
{
    return d->loaded_content_fingerprint;
}

bool QVX_text_document_session::same_path_save_fingerprint_conflict() const
{
    return d->same_path_save_fingerprint_conflict;
}

qint64 QVX_text_document_session::maximum_file_bytes() const
{
    return d->maximum_file_bytes;
}

void QVX_text_document_session::set_maximum_file_bytes(qint64 bytes)
{
    d->maximum_file_bytes = bytes;
}

bool QVX_text_document_session::file_exists() const
{
    return d->file_exists;
}

bool QVX_text_document_session::external_file_present() const
{
    return d->external_file_present;
}

void QVX_text_document_session::set_external_file_present(bool present)
{
    if (present == d->external_file_present)
        return;
    d->external_file_present = present;
    Q_EMIT external_file_present_changed();
}

bool QVX_text_document_session::changed_on_disk() const
{
    return d->changed_on_disk;
}

// Changes the flag together with what hangs on it. A conflict stops autosave and keeps a draft of
// the text; its end may start autosave again. A repeated value does nothing, so no second draft is
// written.
void QVX_text_document_session::set_changed_on_disk(bool changed)
{
    if (changed == d->changed_on_disk)
        return;
    // Taken before the flag changes, so that save_state_changed is emitted only when the outcome
    // for saving really differs.
    const auto before = d->save_state();
    d->changed_on_disk = changed;
    const QPointer<QVX_text_document_session> alive(this);
    if (changed) {
        // Stopped before the draft is made, so the timer cannot fire and save over the changed
        // file in the meantime.
        d->autosave_timer->stop();
        // The manager keeps the draft on a worker; without one the draft is written here and now.
        auto* manager = qobject_cast<QVX_text_document_manager*>(parent());
        if (!manager || !manager->request_conflict_draft_retention(this, false)) {
            if (alive)
                retain_recovery_draft();
        }
        if (!alive)
            return;
    } else if (d->autosave_may_arm()) {
        d->start_autosave_timer();
    }
    Q_EMIT changed_on_disk_changed();
    if (alive && d->save_state() != before)
        Q_EMIT save_state_changed();
}

// Presence is updated before the change flag, so slots reacting to the change already see whether
// the file exists.
void QVX_text_document_session::refresh_disk_state()
{
    const disk_state_t present = stat_disk_state(d->file_path);
    const QPointer<QVX_text_document_session> alive(this);
    set_external_file_present(present.exists);
    if (alive)
        set_changed_on_disk(d->disk_state_changed_from_baseline(present));
}

// Makes the present content the baseline for later comparisons. It reads the path, BOM flag and
// newline mode from the session, so these must be set before the call.
void QVX_text_document_session::stamp_loaded_disk_state(const std::optional<QByteArray>& loaded_bytes,
                                                        const qvx::Prepared_text_document* prepared)
{
    // A prepared document brings the state recorded with its bytes. A fresh stat could describe a
    // newer file and hide that it changed after the read.
    d->loaded_disk_state = prepared ? prepared_disk_state(*prepared) : stat_disk_state(d->file_path);
    d->save_baseline_path = d->file_path;
    d->same_path_save_fingerprint_conflict = false;
    // Kept apart from the bytes because an empty file is a valid capture, while no value means
    // that nothing was captured.
    d->has_loaded_capture = loaded_bytes.has_value();
    d->loaded_capture = loaded_bytes.value_or(QByteArray());
    d->loaded_has_utf8_bom = d->has_utf8_bom;
    d->loaded_newline_mode = d->newline_mode;
    invalidate_dirty_comparison();
    // The fingerprint comes from the prepared document if there is one, else from the loaded
    // bytes, else from the text as it would be encoded. A missing file has none.
    if (prepared)
        d->loaded_content_fingerprint = prepared->fingerprint;
    else if (d->loaded_disk_state.exists)
        d->loaded_content_fingerprint =
            content_fingerprint(loaded_bytes ? *loaded_bytes : encoded_document_bytes());
    else
        d->loaded_content_fingerprint.clear();
    const QPointer<QVX_text_document_session> alive(this);
    set_external_file_present(d->loaded_disk_state.exists);
    if (alive)
        set_changed_on_disk(false);
}

bool QVX_text_document_session::load_from_path(const QString& path, QString* error_code)
{
    const auto prepared = qvx::prepare_text_document(path, d->maximum_file_bytes, {}, {});
    return adopt_prepared_document(*prepared, error_code);
}

// Takes over a file read earlier, or records why it could not be read. It returns false on
// refusal, on a load error and when a slot deletes the session on the way, so the caller must not
// touch the session after false without checking.
bool QVX_text_document_session::adopt_prepared_document(const qvx::Prepared_text_document& prepared,
                                                        QString* error_code)
{
    // Text must not be replaced during a save, a close, another load or a bookmark change. This
    // exit leaves *error_code untouched.
    if (d->write_pending || d->workspace_close_pending || d->loading_text || d->bookmark_mutating)
        return false;
    // The manager's refusal has the form of a prepared document, so it passes through the same
    // function and is reported like any other load error.
    if (const QVX_text_document_manager* manager = d->owner())
        if (const auto refusal = manager->path_ownership_refusal(this, prepared))
            return adopt_prepared_document(*refusal, error_code);
    const QPointer<QVX_text_document_session> alive(this);
    if (error_code)
        *error_code = prepared.error_code;

    // A failed load leaves the text and the loaded baseline alone. Only a session without a path
    // takes over the path and title, and the disk flags are compared with the old baseline.
    if (!prepared.error_text.isEmpty()) {
        if (d->file_path.isEmpty()) {
            set_file_path(prepared.path, false);
            if (!alive)
                return false;
            set_derived_title(prepared.title.isEmpty() ? QStringLiteral("Untitled") : prepared.title);
            if (prepared.error_code == QLatin1String("missing_file"))
                d->save_baseline_path = prepared.path;
        }
        set_external_file_present(prepared.exists);
        if (!alive)
            return false;
        set_changed_on_disk(d->disk_state_changed_from_baseline(prepared_disk_state(prepared)));
        if (!alive)
            return false;
        set_operation_error_text(prepared.error_text, prepared.input_path);
        qz_warning() << "Text document load refused."
                     << " path=" << prepared.input_path << " reason=" << prepared.error_text
                     << " detail=" << prepared.error_detail;
        return false;
    }

    QString resolved = prepared.path;
    // Paths that normalize to the same one keep the session's spelling and its bookmarks, so a
    // reload does not look like a move to another file.
    if (qvx::normalize_user_path(resolved) == qvx::normalize_user_path(d->file_path)) {
        resolved = d->file_path;
    } else if (d->owner_registers_session() &&
               d->owner()->bookmark_identity_for_path(resolved) != d->bookmark_identity) {
        // Bookmarks of the old file do not belong on the lines of another one; the catalogue keeps them.
        d->owner()->retain_bookmarks_before_close(this);
        if (!alive)
            return false;
        d->bookmarks_adopted = false;
        // adopt_bookmarks raises the revision silently, so the signal is emitted here, and only if
        // something was really removed.
        const std::uint64_t revision = d->annotation_revision;
        adopt_bookmarks({});
        if (d->annotation_revision != revision)
            Q_EMIT annotation_revision_changed();
        if (!alive)
            return false;
    }
    const bool was_loading = d->loading_text;
    // While set, bookmark_content_changed ignores line changes and query_bookmarks refuses, so the
    // swap of text does not count as an edit by the user.
    d->loading_text = true;
    set_file_path(resolved, false);
    if (!alive)
        return false;
    set_derived_title(prepared.title.isEmpty() ? prepared.input_path : prepared.title);
    set_loaded_text(QString(), true, prepared.newline_mode, prepared.utf8_bom, prepared.bytes, &prepared);
    if (!alive)
        return false;
    set_file_path(resolved, false);
    if (!alive)
        return false;
    d->loading_text = was_loading;
    // The dirty state is worked out only after the flag is back, from the finished text and its
    // new baseline.
    refresh_dirty_from_content();
    if (!alive)
        return false;
    if (d->owner_registers_session()) {
        // Comes after the text is in place, because adopt_bookmarks clamps lines to the number of
        // lines in the editor.
        d->owner()->adopt_closed_bookmarks(this);
        if (!alive)
            return false;
    }
    set_error_text(QString());
    return true;
}

QVX_text_document_session::Save_baseline QVX_text_document_session::save_baseline() const
{
    return {d->save_baseline_path, d->loaded_disk_state.exists, d->has_loaded_capture, d->loaded_capture,
            d->loaded_content_fingerprint};
}

// Makes the bytes just written the new baseline and returns the old capture, so the caller decides
// when that memory is released. The flags are set directly and no signal is emitted, so announcing
// the changes is left to the caller.
QByteArray QVX_text_document_session::adopt_written_baseline(const QByteArray& written,
                                                             const QByteArray& fingerprint,
                                                             const disk_state_t& written_state,
                                                             const QString& baseline_path,
                                                             bool written_utf8_bom)
{
    QByteArray retired = std::exchange(d->loaded_capture, written);
    d->loaded_content_fingerprint = fingerprint;
    d->loaded_disk_state = written_state;
    d->save_baseline_path = baseline_path;
    d->has_loaded_capture = true;
    d->loaded_has_utf8_bom = written_utf8_bom;
    d->loaded_newline_mode = d->newline_mode;
    invalidate_dirty_comparison();
    d->file_exists = true;
    d->external_file_present = true;
    d->changed_on_disk = false;
    d->same_path_save_fingerprint_conflict = false;
    // A completed write also lifts the block on autosave.
    d->autosave_blocked = false;
    return retired;
}

void QVX_text_document_session::set_same_path_save_conflict(bool conflict)
{
    d->same_path_save_fingerprint_conflict = conflict;
}

// Points the session at its new path without emitting signals. The old draft path and error are
// forgotten, since they belong to the former location.
void QVX_text_document_session::move_to_saved_path(const QString& path,
                                                   const QString& recovery_draft_directory)
{
    ++d->content_revision;
    d->file_path = path;
    d->recovery_draft_directory = recovery_draft_directory;
    d->recovery_draft_path.clear();
    d->recovery_error_text.clear();
    // A new generation sets recovery work begun for the old path apart from work begun after the
    // move.
    ++d->recovery_generation;
}
