/*
 * Takes the result of a text save back into the open document and carries out closes that waited
 * for it. finish_text_save adopts the written file as the session's baseline and asks the editor
 * to acknowledge the save point; complete_text_save then emits the state signals, settles path
 * ownership, reports the result and runs waiting closes. text_close_save_is_settled serves the
 * closing side: it finds or starts a save and registers the close under that save's request id.
 * Slots can edit, close or destroy, so state is re-checked after signals.
 */
#include "text/qvx_text_document_manager.h"

#include "quillpane/quillpane_item.h"
#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_manager_private.h"

#include <QTimer>

namespace {

using Request = QVX_text_document_manager_private::Text_save_request;
using Snapshot = QVX_text_document_manager_private::Text_save_snapshot;
using Fence = QVX_text_document_manager_private::Text_save_fence;

}

void QVX_text_document_manager_private::finish_text_save(const std::shared_ptr<Text_save_request>& request,
                                                         const std::shared_ptr<Text_save_snapshot>& snapshot)
{
    if (!text_save_request_is_live(request))
        return;
    const bool current = text_save_source_is_current(*request);
    // A stale source or a failed write skips the baseline and the save point. A committed file
    // whose document has moved on is still reported as saved, but the session keeps its old
    // baseline.
    if (!current || !snapshot->committed) {
        complete_text_save(request, snapshot, current, {});
        return;
    }
    QVX_text_document_session* session = request->session;
    // Read before adopt_written_baseline replaces the session's view of the file, so
    // complete_text_save can tell which properties have to be announced as changed.
    const Finish_flags flags{!session->external_file_present(), session->changed_on_disk(),
                             session->autosave_blocked()};
    // Onto the written file before any slot can run.
    snapshot->retired_baseline_bytes = session->adopt_written_baseline(
        snapshot->payload, snapshot->payload_fingerprint, {true, snapshot->modified_at, snapshot->size},
        snapshot->path, request->has_utf8_bom);
    const QPointer<QVX_text_document_manager> alive(q);
    // The answer may arrive after the manager is gone, so the callback tests alive before it
    // touches this. The captured shared pointers keep the request and snapshot valid until then.
    session->document_buffer()->document_owner()->acknowledge_save_point(
        request->save_fence, [this, alive, request, snapshot, flags](bool acknowledged) {
            if (alive)
                complete_text_save(request, snapshot, acknowledged, flags);
        });
}

// Runs for both successful and failed saves. The request must still be live, which also stops a
// second completion of the same request.
void QVX_text_document_manager_private::complete_text_save(
    const std::shared_ptr<Text_save_request>& request, const std::shared_ptr<Text_save_snapshot>& snapshot,
    bool acknowledged, Finish_flags flags)
{
    if (!text_save_request_is_live(request))
        return;
    const QPointer<QVX_text_document_manager> alive(q);
    const QPointer<QVX_text_document_session> session = request->session;
    bool current = acknowledged && text_save_source_is_current(*request);
    // A slot may close, edit or destroy: after each signal, stop or re-check.
    const auto recheck = [&] {
        if (!alive)
            return false;
        // Once current has become false, recheck cannot raise it again. The later steps then skip
        // the session updates but still release the request and report the result.
        current = current && text_save_source_is_current(*request);
        return true;
    };
    if (current && snapshot->committed) {
        session->refresh_dirty_from_content();
        if (!recheck())
            return;
        if (current && flags.file_was_absent) {
            Q_EMIT session->external_file_present_changed();
            if (!recheck())
                return;
        }
        if (current && flags.changed_on_disk) {
            Q_EMIT session->changed_on_disk_changed();
            if (!recheck())
                return;
        }
        if (current && flags.autosave_blocked) {
            Q_EMIT session->display_title_changed();
            if (!recheck())
                return;
        }
        if (current) {
            session->set_error_text(QString());
            if (!recheck())
                return;
        }
        // The document moves to a new path here, as after Save As. The save abilities are read
        // first so that save_state_changed is emitted just when one of them differs after the
        // move.
        if (current && !snapshot->same_path && session->file_path() != snapshot->path) {
            const bool could_save = session->can_save_in_place();
            const bool could_attempt = session->can_attempt_save_in_place();
            const QString reason = session->save_block_reason();
            QList<std::shared_ptr<Text_save_batch>> batches;
            for (const auto& batch : std::as_const(text_save_batches)) {
                const auto fence = batch->fences.constFind(request->document_id);
                // Batches are picked before the move, while their fences can still be compared
                // with the old path. A batch whose fence is already stale is left out, so the
                // update below cannot make it look current.
                if (batch->pending_request_ids.contains(request->request_id) &&
                    fence != batch->fences.cend() && text_save_fence_is_current(*fence))
                    batches.append(batch);
            }
            q->retire_session_conflict_draft_retention(session);
            session->invalidate_pending_saves();
            session->move_to_saved_path(snapshot->path, snapshot->recovery_draft_directory);
            q->rebind_bookmarks(session, true);
            // The move changes the path, and the request's fence describes the document as it was
            // before. Without these three updates the next currency check would compare against
            // the old state and treat the save's own move as an outside change.
            request->file_path = snapshot->path;
            request->content_revision = session->content_revision();
            request->save_fence = session->document_buffer()->document_owner()->capture_save_fence();
            for (const auto& batch : batches) {
                Fence& fence = batch->fences[request->document_id];
                fence.file_path = request->file_path;
                fence.content_revision = request->content_revision;
                fence.save_fence = request->save_fence;
            }
            current = text_save_source_is_current(*request);
            Q_EMIT session->file_path_changed();
            if (!recheck())
                return;
            if (current && session &&
                (could_save != session->can_save_in_place() ||
                 could_attempt != session->can_attempt_save_in_place() ||
                 reason != session->save_block_reason()))
                Q_EMIT session->save_state_changed();
            if (!recheck())
                return;
        }
        if (current && !snapshot->same_path) {
            Q_EMIT session->recovery_draft_changed();
            if (!recheck())
                return;
            if (current)
                session->set_title(snapshot->file_name);
            if (!recheck())
                return;
        }
        if (current) {
            Q_EMIT session->file_state_changed();
            if (!recheck())
                return;
        }
    } else if (current) {
        // A conflict concerns the session's own file, so a target changed during a save to another
        // path does not mark the session as conflicting.
        if (snapshot->conflict && snapshot->same_path) {
            q->acknowledge_text_save_conflict(session, snapshot->exists);
            if (!recheck())
                return;
        }
        if (current && session) {
            // With autosave on, a failed save blocks it; with autosave off the block is cleared.
            // The error names the requested target when the snapshot has no path.
            session->set_autosave_blocked(session->autosave());
            session->set_operation_error_text(snapshot->error, snapshot->path.isEmpty() ? request->target_path
                                                                                        : snapshot->path);
            if (!recheck())
                return;
        }
    }

    const bool committed_and_current = snapshot->committed && current;
    // The key is given back just when this request added it. A failed save to a new b.txt frees
    // b.txt, while a failed save in place keeps the key the document owned before.
    if (request->claimed_path_key &&
        document_id_by_path_key.value(request->path_key) == request->document_id && !committed_and_current)
        document_id_by_path_key.remove(request->path_key);
    // After a successful move from a.txt to b.txt the document owns b.txt alone, so another
    // document can claim a.txt.
    if (committed_and_current) {
        for (auto it = document_id_by_path_key.begin(); it != document_id_by_path_key.end();) {
            if (it.value() == request->document_id && it.key() != request->path_key)
                it = document_id_by_path_key.erase(it);
            else
                ++it;
        }
    }
    // Removed before write_pending drops, so a slot on that signal no longer finds this request
    // through any_live_save_of.
    text_save_requests.remove(request->request_id);
    if (session && session_is_registered(session, request->document_id)) {
        session->set_write_pending(false);
        if (!recheck())
            return;
    }
    const bool saved = snapshot->committed;
    // saved with current_revision false means the bytes reached the file but the document has
    // changed since. A cancellation that came too late to stop the commit is not reported as
    // cancelled.
    QVariantMap result{
        {QStringLiteral("saved"), saved},
        {QStringLiteral("current_revision"), saved && current},
        {QStringLiteral("cancelled"), !saved && request->cancelled->load()},
        {QStringLiteral("path"), snapshot->path.isEmpty() ? request->target_path : snapshot->path},
        {QStringLiteral("error"), snapshot->error},
    };
    if (saved && current && session) {
        // The fence stays available under the request id while slots handle the ready signal and
        // until the next event loop turn. The timer compares pointers, so it does not remove a
        // different fence stored under the same id.
        auto fence = std::make_shared<Fence>(capture_text_save_fence(session, request.get()));
        fence->view_id = request->view_id;
        finished_text_save_fences.insert(request->request_id, fence);
        QTimer::singleShot(0, q, [this, id = request->request_id, fence] {
            if (finished_text_save_fences.value(id) == fence)
                finished_text_save_fences.remove(id);
        });
    }
    Q_EMIT q->text_view_save_ready(request->request_id, result);
    if (!alive)
        return;
    // Slots of the ready signal may have edited the document, so the batches get a freshly checked
    // current_revision.
    const bool still_current = current && text_save_source_is_current(*request);
    result.insert(QStringLiteral("current_revision"), saved && still_current);
    settle_text_save_batches(request->request_id, result);
    if (!alive)
        return;
    // Taken whatever the outcome, so a failed or outdated save drops its waiting closes and the
    // document stays open.
    const QStringList views = close_views_after_save.take(request->request_id);
    const QString document = close_document_after_save.take(request->request_id);
    if (session && session_is_registered(session, request->document_id) && !session->bookmarks_adopted()) {
        q->adopt_closed_bookmarks(session);
        if (!alive)
            return;
    }
    if (!saved || !still_current || !session || session->dirty())
        return;
    if (!document.isEmpty()) {
        q->close_text_document(document);
        return;
    }
    // Closing one view can destroy the manager or the session, or move a later view to another
    // session, so each view is looked up again.
    for (const QString& view : views) {
        if (!alive)
            return;
        if (session && sessions_by_view_id.value(view) == session.data())
            q->close_text_view(view);
    }
}

bool QVX_text_document_manager_private::any_live_save_of(const QVX_text_document_session* session,
                                                         QString* request_id) const
{
    for (const auto& request : text_save_requests) {
        if (request->session && request->session.data() == session) {
            if (request_id)
                *request_id = request->request_id;
            return true;
        }
    }
    return false;
}

// An empty view_id means the whole document is to close, and complete_text_save prefers that over
// single views. Repeated requests for one view are stored once.
void QVX_text_document_manager_private::register_close_after_save(const QString& request_id,
                                                                  const QString& view_id,
                                                                  const QString& document_id)
{
    if (view_id.isEmpty()) {
        close_document_after_save.insert(request_id, document_id);
        return;
    }
    QStringList& views = close_views_after_save[request_id];
    if (!views.contains(view_id))
        views.append(view_id);
}

// True lets the caller close now; false means the close waits for a save or is refused. A clean
// document, one without autosave, or one with a further view left needs no save: closing one of
// two views returns true at once.
bool QVX_text_document_manager::text_close_save_is_settled(QVX_text_document_session* session,
                                                           const QString& view_id)
{
    QString running;
    if (d->any_live_save_of(session, &running)) {
        d->register_close_after_save(running, view_id, session->document_id());
        return false;
    }
    if (!session->autosave() || !session->dirty() ||
        (!view_id.isEmpty() && workspace_remaining_view_count(session) > 1))
        return true;
    // No save is started over a file that changed on disk. The close goes ahead just when the
    // session has a recovery draft directory.
    if (session->changed_on_disk())
        return !session->recovery_draft_directory().isEmpty();
    const QString document_id = session->document_id();
    const QPointer<QVX_text_document_manager> alive(this);
    const QPointer<QVX_text_document_session> guarded(session);
    const QStringList views = session->view_ids();
    const QVariantMap answer =
        request_text_save_for_view(views.isEmpty() ? QString() : views.first(), QString(), false);
    // The save request can run slots, so the manager and the session's registration are checked
    // before the answer is used.
    if (!alive || !d->session_is_registered(guarded, document_id))
        return false;
    if (answer.value(QStringLiteral("accepted")).toBool())
        d->register_close_after_save(answer.value(QStringLiteral("request_id")).toString(), view_id,
                                     document_id);
    else
        guarded->set_autosave_blocked(true);
    return false;
}
