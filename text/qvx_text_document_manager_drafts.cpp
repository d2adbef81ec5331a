/*
 * Keeps the unsaved text of a document in a recovery draft when its file has changed on disk, and
 * holds a close back until that draft has been checked. One retention record per document runs
 * through the steps: begin captures the editor's revisions, copy gathers the text in slices, write
 * hands them to a worker, and finish stores the draft's path and fingerprint. A waiting close then
 * has the fingerprint read back and compared. The user can edit or close between steps, so they
 * compare the record with the live session and start over or retire it when the two no longer
 * agree.
 */
#include "text/qvx_text_document_manager.h"

#include "logging/user_path.h"
#include "quillpane/quillpane_item.h"
#include "text/conflict_draft_workers.h"
#include "text/document_workers.h"
#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_manager_private.h"
#include "text/recovery_draft_file.h"
#include "text/recovery_draft_write.h"

#include <QFileInfo>
#include <QTimer>

using Private = QVX_text_document_manager_private;
using Retention = Private::Retention;
using Snapshot_pointer = std::shared_ptr<qvx::text::Retention_snapshot>;
using Cancel_flag = std::shared_ptr<std::atomic<bool>>;

namespace {

constexpr qint64 slice_bytes = 65536;

const QString not_retained_text =
    QStringLiteral("The recovery draft was not retained. Your draft remains open.");

// Both values stay 0 when the document has no editor attached, so two readings taken without one
// compare equal.
struct Editor_revisions {
    std::uint64_t binding = 0;
    std::uint64_t content = 0;
};

Editor_revisions editor_revisions(const QVX_text_document_session& session)
{
    const Quillpane_item* owner = session.document_buffer()->document_owner();
    return owner ? Editor_revisions{owner->native_binding_revision(), owner->native_content_revision()}
                 : Editor_revisions{};
}

// Large buffers are freed on the pool, never on the GUI thread.
void free_on_workers(std::deque<QByteArray> slices)
{
    // The task body is empty on purpose: the slices sit in its capture and are released along with
    // the task. An empty deque posts nothing.
    if (!slices.empty())
        qvx::text::start_on_document_workers([slices = std::move(slices)] {});
}

// Makes a new flag object instead of resetting the old one. The finish steps compare flag
// pointers, so a result started under an earlier flag can be told apart and ignored.
Cancel_flag fresh_cancel_flag()
{
    return std::make_shared<std::atomic<bool>>(false);
}

}

// Looks for the newest draft on a worker and applies the answer only if the session still has the
// document id, file path, draft directory and generation it had at the start.
void QVX_text_document_manager::discover_recovery_draft(QVX_text_document_session* session)
{
    if (!session || !d->session_is_registered(session, session->document_id()) ||
        session->recovery_draft_directory().isEmpty())
        return;
    // Advancing the generation makes any discovery still under way for this session stale. A draft
    // retained in the meantime advances it too, so a slow search cannot replace the newer path.
    const std::uint64_t generation = session->advance_recovery_generation();
    const QPointer<QVX_text_document_session> guarded(session);
    const QString document_id = session->document_id();
    const QString path = session->file_path();
    const QString directory = session->recovery_draft_directory();
    qvx::text::run_retention_work(
        this,
        [directory](qvx::text::Retention_snapshot& snapshot) {
            // A missing directory is not an error: path and error both stay empty, and the
            // completion then clears the session's draft path.
            const QFileInfo info(directory);
            if (!info.exists())
                return;
            if (!info.isDir() || !info.isReadable()) {
                snapshot.error =
                    QStringLiteral("Could not discover saved recovery drafts in %1.").arg(directory);
                return;
            }
            snapshot.path = qvx::text::newest_recovery_draft(directory);
        },
        [this, guarded, document_id, path, directory, generation](Snapshot_pointer snapshot) {
            if (!d->session_is_registered(guarded, document_id) || guarded->file_path() != path ||
                guarded->recovery_draft_directory() != directory ||
                guarded->recovery_generation() != generation)
                return;
            guarded->set_recovery_draft_path(snapshot->path);
            // An error the session already shows is kept; the discovery error fills in only when
            // there is none.
            if (guarded->recovery_error_text().isEmpty())
                guarded->set_recovery_error_text(snapshot->error);
            if (guarded)
                Q_EMIT guarded->recovery_draft_changed();
        });
}

// Reports a directory as busy while a draft write to it runs, while a session keeps its drafts in
// it, or while a session's file lies somewhere below it. An empty path is never busy.
bool QVX_text_document_manager::recovery_draft_directory_is_busy(const QString& directory) const
{
    const QString key = qvx::normalize_path_for_compare(qvx::normalize_user_path(directory));
    if (key.isEmpty())
        return false;
    if (qvx::text::recovery_draft_write_running(key))
        return true;
    // The slash keeps siblings apart: with the key /w/drafts, the file /w/drafts/a.txt matches the
    // prefix /w/drafts/ while /w/drafts2/a.txt does not.
    const QString below = key + QLatin1Char('/');
    for (const QVX_text_document_session* session : std::as_const(d->sessions_by_document_id)) {
        if (!session)
            continue;
        const QString drafts = session->recovery_draft_directory();
        if (!drafts.isEmpty() && qvx::normalize_path_for_compare(drafts) == key)
            return true;
        const QString file = session->file_path();
        if (!file.isEmpty() && qvx::normalize_path_for_compare(file).startsWith(below))
            return true;
    }
    return false;
}

// A record counts as registered while the map still holds this very record for its document id and
// its session is still the one open under that id. Steps hold the record by shared pointer, so it
// can outlive its registration.
bool Private::conflict_draft_retention_is_registered(const Retention& retention) const
{
    return retention && conflict_draft_retentions.value(retention->document_id) == retention &&
           retention->session && sessions_by_document_id.value(retention->document_id) == retention->session;
}

// A draft is worth keeping while the session has unsaved changes, has a directory to write to, and
// is either in conflict with the disk or was asked for unconditionally.
bool Private::conflict_draft_retention_is_eligible(const Retention& retention) const
{
    if (!conflict_draft_retention_is_registered(retention))
        return false;
    const QVX_text_document_session* session = retention->session;
    return session->dirty() && (retention->unconditional || session->changed_on_disk()) &&
           !session->recovery_draft_directory().isEmpty();
}

// Every step starts here: a retention that no longer applies is retired instead.
bool Private::retention_guard(const Retention& retention)
{
    if (conflict_draft_retention_is_eligible(retention))
        return true;
    retire_conflict_draft_retention(retention, true);
    return false;
}

// Compares what begin captured with the session as it is now. The path, directory and byte order
// mark count as well as the revisions, because the draft is written from them; a change in one
// makes the copy out of date even if the text is the same.
bool Private::retention_capture_matches(const Conflict_draft_retention& retention,
                                        const QVX_text_document_session& session) const
{
    const Editor_revisions revisions = editor_revisions(session);
    return retention.source_path == session.file_path() &&
           retention.draft_directory == session.recovery_draft_directory() &&
           retention.content_revision == session.content_revision() &&
           retention.native_binding_revision == revisions.binding &&
           retention.native_content_revision == revisions.content &&
           retention.utf8_bom == session.has_utf8_bom();
}

// Runs a step in a later event-loop turn. The lambda holds the record by value, so it survives the
// wait, and with q as the timer's context the step is dropped if the manager is destroyed first.
void Private::post_retention_step(const Retention& retention, void (Private::*step)(const Retention&))
{
    QTimer::singleShot(0, q, [this, retention, step] { (this->*step)(retention); });
}

// True when a finished draft matches the session as it is now. With unconditional_allowed, a draft
// that was asked for unconditionally also counts without a change on disk.
bool QVX_text_document_manager::conflict_draft_retention_is_current(const QVX_text_document_session* session,
                                                                    bool unconditional_allowed) const
{
    if (!session || !session->dirty())
        return false;
    const Retention retention = d->conflict_draft_retentions.value(session->document_id());
    if (!d->conflict_draft_retention_is_registered(retention) || retention->session != session)
        return false;
    // Verification sets running as well, so a draft does not count as current while its
    // fingerprint is being read.
    if (retention->running || !retention->retained)
        return false;
    if (!session->changed_on_disk() && !(unconditional_allowed && retention->unconditional))
        return false;
    return d->retention_capture_matches(*retention, *session);
}

// Starts or refreshes the draft for a session. False means the session is not registered; true
// means the request was handled, which includes finding nothing to keep and retiring the old
// record.
bool QVX_text_document_manager::request_conflict_draft_retention(QVX_text_document_session* session,
                                                                 bool unconditional)
{
    if (!session || !d->session_is_registered(session, session->document_id()))
        return false;
    const QString document_id = session->document_id();
    Retention retention = d->conflict_draft_retentions.value(document_id);
    // The record belongs to a session that is gone or was replaced under the same document id, so
    // it is retired without a signal and a new one is made below.
    if (retention && retention->session != session) {
        d->retire_conflict_draft_retention(retention, false);
        retention.reset();
    }
    if (!session->dirty() || !(unconditional || session->changed_on_disk()) ||
        session->recovery_draft_directory().isEmpty()) {
        d->retire_conflict_draft_retention(retention, true);
        return true;
    }
    if (!retention) {
        retention = qvx::text::make_worker_destroyed<Private::Conflict_draft_retention>();
        retention->document_id = document_id;
        retention->session = session;
        d->conflict_draft_retentions.insert(document_id, retention);
    }
    // Once set, the unconditional wish stays until the record is retired, so a later conditional
    // request cannot weaken it.
    retention->unconditional = retention->unconditional || unconditional;
    const bool same = d->retention_capture_matches(*retention, *session);
    if (retention->running) {
        if (!same) {
            // The text moved on: the running step starts over and the waiting closes are dropped.
            retention->close_view_ids.clear();
            retention->close_document = false;
            retention->restart_requested = true;
            retention->cancelled->store(true);
        }
    } else if (!(same && retention->retained)) {
        // Marked as running before the posted step executes, so a second request in the same turn
        // takes the branch above and does not post a second chain of steps.
        retention->running = true;
        d->post_retention_step(retention, &Private::begin_conflict_draft_retention);
        session->set_recovery_draft_pending(true);
        Q_EMIT session->recovery_draft_changed();
    }
    return true;
}

// Captures the session's state as the baseline for the whole copy, throws away a partial earlier
// attempt and copies the first slice at once. Waiting closes are left in place, so a restart does
// not lose them.
void Private::begin_conflict_draft_retention(const Retention& retention)
{
    if (!retention_guard(retention))
        return;
    QVX_text_document_session* session = retention->session;
    const Editor_revisions revisions = editor_revisions(*session);
    retention->source_path = session->file_path();
    retention->draft_directory = session->recovery_draft_directory();
    retention->content_revision = session->content_revision();
    retention->native_binding_revision = revisions.binding;
    retention->native_content_revision = revisions.content;
    retention->utf8_bom = session->has_utf8_bom();
    retention->restart_requested = false;
    retention->retained = false;
    retention->close_verified = false;
    // From here on, a worker result that carries the previous flag is ignored.
    retention->cancelled = fresh_cancel_flag();
    retention->document = session->document_buffer()->document_pointer();
    const Quillpane_item* owner = session->document_buffer()->document_owner();
    // Without an editor, or with an empty document, the length is 0: no slice is copied and the
    // write starts with an empty list of chunks.
    retention->text_length = owner ? owner->send(SCI_GETLENGTH) : 0;
    retention->copied = 0;
    free_on_workers(std::exchange(retention->slices, {}));
    copy_conflict_draft_retention(retention);
}

// One slice per event-loop turn, so a large document never holds the GUI thread.
void Private::copy_conflict_draft_retention(const Retention& retention)
{
    if (!retention_guard(retention))
        return;
    if (retention->restart_requested) {
        begin_conflict_draft_retention(retention);
        return;
    }
    QVX_text_document_session* session = retention->session;
    Quillpane_item* owner = session->document_buffer()->document_owner();
    // An edit, another document in the buffer or a raised cancel flag makes the slices gathered so
    // far useless, since they would mix two states of the text. The copy starts again from the
    // first byte.
    if (!retention_capture_matches(*retention, *session) ||
        session->document_buffer()->document_pointer() != retention->document ||
        retention->cancelled->load()) {
        post_retention_step(retention, &Private::begin_conflict_draft_retention);
        return;
    }
    // A text of 150000 bytes is read as 65536, 65536 and 18928 bytes in three turns, and the write
    // starts in the same turn as the last slice. The cuts are made by bytes and may split a UTF-8
    // character, so the slices have to stay in order.
    if (retention->copied < retention->text_length) {
        const qint64 count = std::min(retention->text_length - retention->copied, slice_bytes);
        // Scintilla ends the range it copies with a zero byte, which needs one byte of room beyond
        // the text; it is chopped off again before the slice is stored.
        QByteArray slice(count + 1, '\0');
        Sci_TextRangeFull range{{retention->copied, retention->copied + count}, slice.data()};
        const sptr_t read = owner->send(SCI_GETTEXTRANGEFULL, 0, reinterpret_cast<sptr_t>(&range));
        const Editor_revisions revisions = editor_revisions(*session);
        // A short read or a changed revision means this slice does not belong to the captured
        // text, so it is dropped and the copy begins again.
        if (read != count || revisions.binding != retention->native_binding_revision ||
            revisions.content != retention->native_content_revision) {
            post_retention_step(retention, &Private::begin_conflict_draft_retention);
            return;
        }
        slice.chop(1);
        retention->slices.push_back(std::move(slice));
        retention->copied += count;
    }
    if (retention->copied < retention->text_length) {
        post_retention_step(retention, &Private::copy_conflict_draft_retention);
        return;
    }
    write_conflict_draft_retention(retention);
}

// Moves the slices out of the record into a worker job. The record stays marked as running until
// the completion has dealt with the result.
void Private::write_conflict_draft_retention(const Retention& retention)
{
    // The lease is keyed by the normalized directory, the same form that
    // recovery_draft_directory_is_busy asks for.
    const auto lease = std::make_shared<qvx::text::Recovery_draft_write>(
        qvx::normalize_path_for_compare(retention->draft_directory));
    qvx::text::Conflict_draft_copy copy;
    copy.chunks = std::exchange(retention->slices, {});
    copy.utf8_bom = retention->utf8_bom;
    copy.directory = retention->draft_directory;
    copy.previous_draft = retention->session->recovery_draft_path();
    const Cancel_flag cancel = retention->cancelled;
    auto shared_copy = std::make_shared<qvx::text::Conflict_draft_copy>(std::move(copy));
    qvx::text::run_retention_work(
        q,
        [shared_copy, cancel, lease](qvx::text::Retention_snapshot& snapshot) {
            qvx::text::write_conflict_draft(snapshot, std::move(*shared_copy), cancel);
        },
        // The lease lives on in the completion, so the directory stays busy until the result is applied.
        [this, retention, cancel, lease](Snapshot_pointer snapshot) {
            finish_conflict_draft_copy(retention, cancel, snapshot);
        });
}

// Applies the result of a draft write: it is ignored if a newer attempt has taken over, started
// again if the text moved on, and otherwise stored as a draft or shown as an error.
void Private::finish_conflict_draft_copy(const Retention& retention, const Cancel_flag& cancel,
                                         const Snapshot_pointer& snapshot)
{
    // begin installs a new flag for each attempt, so a different pointer means this result belongs
    // to an older one and must not touch the state of the current one.
    if (retention->cancelled != cancel)
        return;
    if (!retention_guard(retention))
        return;
    const QPointer<QVX_text_document_session> session = retention->session;
    if (retention->restart_requested || !retention_capture_matches(*retention, *session)) {
        post_retention_step(retention, &Private::begin_conflict_draft_retention);
        return;
    }
    retention->running = false;
    // Success is judged by the path alone: an empty one means that no draft was kept.
    retention->retained = !snapshot->path.isEmpty();
    session->set_recovery_draft_pending(false);
    const QPointer<QVX_text_document_manager> alive(q);
    if (retention->retained) {
        retention->draft_fingerprint = snapshot->fingerprint;
        retention->close_verified = false;
        session->set_recovery_draft_path(snapshot->path);
        // Makes a discovery that started before this draft was written drop its result, which
        // could name an older draft.
        session->advance_recovery_generation();
        session->set_recovery_error_text(QString());
    } else {
        // Without a draft the waiting closes are dropped, so the document stays open with its
        // unsaved text.
        retention->close_view_ids.clear();
        retention->close_document = false;
        session->set_recovery_error_text(snapshot->error.isEmpty() ? not_retained_text : snapshot->error);
    }
    // The manager, session and record are checked again here, in case the setters above led to one
    // of them going away.
    if (!alive || !session || !conflict_draft_retention_is_registered(retention))
        return;
    // Posted and not called directly, so the signal below announces the finished draft before the
    // verification marks it as pending again.
    if (retention->retained && (!retention->close_view_ids.isEmpty() || retention->close_document))
        post_retention_step(retention, &Private::verify_waiting_conflict_retention_close);
    Q_EMIT session->recovery_draft_changed();
}

// A turn has passed since this step was posted: the record may have been retired, a new copy may
// be running or the closes may have been dropped, and then there is nothing to verify.
void Private::verify_waiting_conflict_retention_close(const Retention& retention)
{
    if (conflict_draft_retention_is_registered(retention) && !retention->running &&
        (!retention->close_view_ids.isEmpty() || retention->close_document))
        verify_conflict_retention_close(retention, false);
}

// Returns true when the close has to wait; the view or the whole document is then noted in the
// record and closed once the draft is verified. False means there is nothing to wait for, or the
// draft has just been verified.
bool QVX_text_document_manager::defer_close_for_conflict_retention(QVX_text_document_session* session,
                                                                   const QString& view_id)
{
    // An untitled document has no file to conflict with; its close keeps the draft synchronously.
    if (!session || !session->dirty() || !session->changed_on_disk() || session->file_path().isEmpty() ||
        session->recovery_draft_directory().isEmpty())
        return false;
    const QPointer<QVX_text_document_session> guarded(session);
    const QString document_id = session->document_id();
    if (!request_conflict_draft_retention(session, false))
        return false;
    // The request emits a signal, and the session may be gone afterwards. The answer is still
    // true, as there is no session left to close here.
    if (!d->session_is_registered(guarded, document_id))
        return true;
    const Retention retention = d->conflict_draft_retentions.value(document_id);
    if (!d->conflict_draft_retention_is_registered(retention) || retention->session != session)
        return false;
    // The verified mark is good for one close: it is cleared here, so the next close has the draft
    // read again.
    if (conflict_draft_retention_is_current(session, false) && retention->close_verified) {
        retention->close_verified = false;
        return false;
    }
    // Remembers the text the user asked to close. If it differs when the verification is done, the
    // closes are dropped. A later request overwrites these values for the closes already waiting.
    const Editor_revisions revisions = editor_revisions(*session);
    retention->close_content_revision = session->content_revision();
    retention->close_native_binding_revision = revisions.binding;
    retention->close_native_content_revision = revisions.content;
    retention->close_path = session->file_path();
    retention->close_directory = session->recovery_draft_directory();
    retention->close_utf8_bom = session->has_utf8_bom();
    // An empty view id stands for the whole document. A view that asks twice is listed once.
    if (view_id.isEmpty())
        retention->close_document = true;
    else if (!retention->close_view_ids.contains(view_id))
        retention->close_view_ids.append(view_id);
    // With a finished draft the check can start now. If a copy is still running, its finish step
    // sees the noted close and starts the check.
    if (!retention->running && retention->retained)
        d->verify_conflict_retention_close(retention, false);
    return true;
}

// Has a worker read the draft file's fingerprint, so that a draft deleted or altered since it was
// written is not relied on for a close.
void Private::verify_conflict_retention_close(const Retention& retention, bool unconditional_allowed)
{
    if (!retention_guard(retention))
        return;
    const QPointer<QVX_text_document_session> session = retention->session;
    if (!q->conflict_draft_retention_is_current(session, unconditional_allowed)) {
        retire_conflict_draft_retention(retention, true);
        return;
    }
    retention->running = true;
    retention->restart_requested = false;
    retention->cancelled = fresh_cancel_flag();
    session->set_recovery_draft_pending(true);
    const Cancel_flag cancel = retention->cancelled;
    // Taken by value now, because a restart may replace the record's fingerprint before the worker
    // answers.
    const QByteArray expected = retention->draft_fingerprint;
    qvx::text::run_retention_work(
        q,
        [path = session->recovery_draft_path(), cancel](qvx::text::Retention_snapshot& snapshot) {
            qvx::text::read_retention_fingerprint(snapshot, path, cancel);
        },
        [this, retention, cancel, expected, unconditional_allowed](Snapshot_pointer snapshot) {
            finish_conflict_retention_verification(retention, cancel, expected, unconditional_allowed,
                                                   snapshot);
        });
    Q_EMIT session->recovery_draft_changed();
}

void Private::finish_conflict_retention_verification(const Retention& retention, const Cancel_flag& cancel,
                                                     const QByteArray& expected, bool unconditional_allowed,
                                                     const Snapshot_pointer& snapshot)
{
    if (retention->cancelled != cancel)
        return;
    if (!retention_guard(retention))
        return;
    // Has to be cleared before the check below, which treats a running record as not current.
    retention->running = false;
    const QPointer<QVX_text_document_session> session = retention->session;
    if (!retention->restart_requested &&
        q->conflict_draft_retention_is_current(session, unconditional_allowed) &&
        snapshot->fingerprint_valid && snapshot->fingerprint == expected) {
        // A check that allowed the unconditional case leaves no verified mark, so it does not let
        // a deferred close pass.
        retention->close_verified = !unconditional_allowed;
        session->set_recovery_draft_pending(false);
        post_retention_step(retention, &Private::complete_conflict_retention_close);
        Q_EMIT session->recovery_draft_changed();
        return;
    }
    // The draft on disk no longer proves the text: it is written again and the closes keep waiting.
    retention->running = true;
    // With running set and retained cleared, no request can post a second chain and the old draft
    // no longer counts as current while the new one is made.
    retention->retained = false;
    post_retention_step(retention, &Private::begin_conflict_draft_retention);
}

// Carries out the closes that waited for the verified draft. The state noted with the last close
// request must still hold, so text typed after it keeps the document open.
void Private::complete_conflict_retention_close(const Retention& retention)
{
    if (!retention_guard(retention))
        return;
    const QPointer<QVX_text_document_session> session = retention->session;
    const Editor_revisions revisions = editor_revisions(*session);
    const bool unchanged = q->conflict_draft_retention_is_current(session, false) &&
                           session->content_revision() == retention->close_content_revision &&
                           revisions.binding == retention->close_native_binding_revision &&
                           revisions.content == retention->close_native_content_revision &&
                           session->file_path() == retention->close_path &&
                           session->recovery_draft_directory() == retention->close_directory &&
                           session->has_utf8_bom() == retention->close_utf8_bom;
    // The waiting closes are taken out before anything is closed or compared, so they are used up
    // whether or not the state still matches.
    const QStringList views = std::exchange(retention->close_view_ids, {});
    const bool whole_document = std::exchange(retention->close_document, false);
    if (!unchanged)
        return;
    // Closing the document covers its views, so the separate view list is not needed.
    if (whole_document) {
        q->close_text_document(retention->document_id);
        return;
    }
    const QPointer<QVX_text_document_manager> alive(q);
    for (const QString& view : views) {
        // Closing one view can retire the record or destroy the manager, so both are checked
        // before the next one. A view that now shows another session is skipped.
        if (!alive || !conflict_draft_retention_is_registered(retention))
            return;
        if (session && sessions_by_view_id.value(view) == session.data())
            q->close_text_view(view);
    }
}

// Ends a retention: raises its cancel flag, resets its state and takes it out of the map. A null
// record is allowed, and retiring one twice does no harm.
void Private::retire_conflict_draft_retention(const Retention& retention, bool notify)
{
    if (!retention)
        return;
    // Read before the record leaves the map. A record that was already replaced must not clear the
    // pending mark its successor may have set on the session.
    const bool registered = conflict_draft_retention_is_registered(retention);
    retention->cancelled->store(true);
    retention->unconditional = false;
    retention->running = false;
    retention->restart_requested = false;
    retention->retained = false;
    retention->close_verified = false;
    retention->close_view_ids.clear();
    retention->close_document = false;
    if (conflict_draft_retentions.value(retention->document_id) == retention)
        conflict_draft_retentions.remove(retention->document_id);
    free_on_workers(std::exchange(retention->slices, {}));
    QVX_text_document_session* session = retention->session;
    if (!registered || !session)
        return;
    const bool was_pending = session->recovery_draft_pending();
    session->set_recovery_draft_pending(false);
    if (notify && was_pending)
        Q_EMIT session->recovery_draft_changed();
}

// Drops the session's draft work without a signal, and leaves the record alone if the document id
// has passed to another session.
void QVX_text_document_manager::retire_session_conflict_draft_retention(
    const QVX_text_document_session* session)
{
    if (!session)
        return;
    const Retention retention = d->conflict_draft_retentions.value(session->document_id());
    if (retention && retention->session == session)
        d->retire_conflict_draft_retention(retention, false);
}

// Raises the cancel flags and nothing more; the records stay in the map, so iterating over it is
// not disturbed.
void Private::cancel_conflict_draft_retentions()
{
    for (const Retention& retention : std::as_const(conflict_draft_retentions))
        retention->cancelled->store(true);
}

// Marks the session as in conflict with its file after a save and asks for a draft of its text.
// The session is compared with its starting state between the steps, so a rename, an edit or a new
// editor binding ends the work early.
void QVX_text_document_manager::acknowledge_text_save_conflict(QVX_text_document_session* session,
                                                               bool file_exists)
{
    if (!session)
        return;
    const QPointer<QVX_text_document_manager> alive(this);
    const QPointer<QVX_text_document_session> guarded(session);
    const QString document_id = session->document_id();
    if (!d->session_is_registered(guarded, document_id))
        return;
    const QString path = session->file_path();
    const std::uint64_t content_revision = session->content_revision();
    const std::uint64_t binding_revision = editor_revisions(*session).binding;
    const auto unchanged = [&] {
        return alive && d->session_is_registered(guarded, document_id) && guarded->file_path() == path &&
               guarded->content_revision() == content_revision &&
               editor_revisions(*guarded).binding == binding_revision;
    };
    session->set_external_file_present(file_exists);
    if (!unchanged())
        return;
    session->set_same_path_save_conflict(true);
    // Has to come before the request, which retires the record instead of starting a draft when
    // the session has no change on disk.
    session->set_changed_on_disk(true);
    if (unchanged())
        request_conflict_draft_retention(guarded, false);
}
