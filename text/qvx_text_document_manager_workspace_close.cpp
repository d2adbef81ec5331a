/*
 * Holds back a close request until the recovery workspace has been written, then carries it out or
 * reports why it failed. workspace_close_is_ready queues the request in pending_closes and
 * schedules a checkpoint; apply_workspace_closes later receives the captured closes with the
 * outcome. Between these steps the remaining-view count decides whether a session is flagged as
 * closing, and a manager-wide flag can hold the sessions in that state together. Calls that may
 * run outside code are followed by a check that the manager still exists.
 */
#include "text/qvx_text_document_manager.h"

#include "text/qvx_text_document_manager_private.h"

#include <QTimer>

namespace {

const QString changed_before_close =
    QStringLiteral("The document changed before its close could be completed. It remains open.");

}

bool QVX_text_document_manager::workspace_close_is_ready(QVX_text_document_session* session,
                                                         const QString& view_id)
{
    // Nothing can be stored in an unavailable workspace, so its closes are not held back.
    if (!d->workspace || d->applying_workspace_closes || d->workspace->unavailable)
        return true;
    const QString document_id = session->document_id();
    // An entry with an empty view id closes the whole document and so covers its views too. A
    // repeated request is answered with false and not queued twice.
    for (const Workspace_close& close : std::as_const(d->workspace->pending_closes))
        if (close.document_id == document_id && (close.view_id.isEmpty() || close.view_id == view_id))
            return false;
    d->workspace->pending_closes.append({document_id, view_id});
    // With views a and b, closing a leaves one remaining and the session stays editable; closing b
    // as well brings the count to 0 and sets the flag.
    if (session->view_count() > 0 && workspace_remaining_view_count(session) == 0)
        session->set_workspace_close_pending(true);
    d->mark_workspace_changed(QString());
    // The checkpoint starts from the event loop, after the caller has returned. Passing this as
    // context drops the call if the manager is destroyed first.
    QTimer::singleShot(0, this, [this] { begin_workspace_checkpoint(); });
    return false;
}

bool QVX_text_document_manager::workspace_view_close_pending(const QVX_text_document_session* session,
                                                             const QString& view_id) const
{
    if (!session || !d->workspace)
        return false;
    const QString document_id = session->document_id();
    for (const Workspace_close& close : std::as_const(d->workspace->pending_closes))
        if (close.document_id == document_id && (close.view_id.isEmpty() || close.view_id == view_id))
            return true;
    return false;
}

int QVX_text_document_manager::workspace_remaining_view_count(const QVX_text_document_session* session) const
{
    if (!session)
        return 0;
    int remaining = 0;
    for (const QString& view_id : session->view_ids())
        if (!workspace_view_close_pending(session, view_id))
            ++remaining;
    return remaining;
}

bool QVX_text_document_manager::workspace_document_close_pending(
    const QVX_text_document_session* session) const
{
    return session && session->view_count() > 0 && workspace_remaining_view_count(session) == 0;
}

bool QVX_text_document_manager::has_pending_text_workspace_closes() const
{
    // A close can also sit in a capture that is still being written, so both lists count as
    // pending.
    return d->workspace && (!d->workspace->pending_closes.isEmpty() ||
                            (d->workspace->capture && !d->workspace->capture->closes.isEmpty()));
}

// A document stays read-only while all its views are closing or a retirement holds it.
bool QVX_text_document_manager_private::workspace_close_flag(const QVX_text_document_session* session) const
{
    return q->workspace_document_close_pending(session) || q->text_document_retirement_pending(session);
}

void QVX_text_document_manager::set_text_workspace_close_pending(bool pending)
{
    if (d->workspace_close_pending == pending)
        return;
    d->workspace_close_pending = pending;
    const QPointer<QVX_text_document_manager> alive(this);
    // keys() returns a copy, and each session is looked up again, because a setter call may change
    // the hash during the loop.
    for (const QString& document_id : d->sessions_by_document_id.keys()) {
        // Clearing the manager-wide flag must not release a document whose own views are still
        // closing, so its own flag is combined in.
        if (QVX_text_document_session* session = d->sessions_by_document_id.value(document_id))
            session->set_workspace_close_pending(pending || d->workspace_close_flag(session));
        if (!alive)
            return;
    }
    if (pending)
        return;
    retry_bookmark_adoption();
    if (!alive)
        return;
    // Observations are processed once the flag is down, after the sessions have been released.
    for (const QString& document_id : d->document_observations.keys()) {
        if (const auto record = d->document_observations.value(document_id))
            d->process_document_observation(document_id, record);
        if (!alive)
            return;
    }
}

void QVX_text_document_manager_private::apply_workspace_closes(
    const std::shared_ptr<QVX_text_document_manager::Workspace_capture>& capture, bool stored)
{
    const QPointer<QVX_text_document_manager> alive(q);
    // While this is set, workspace_close_is_ready returns true at once, so a stored close is not
    // queued a second time.
    applying_workspace_closes = stored;
    for (const Workspace_close& close : std::as_const(capture->closes)) {
        // Removed before workspace_close_flag is evaluated below; otherwise a failed close would
        // keep its document read-only.
        if (workspace)
            workspace->pending_closes.removeAll(close);
        // An earlier entry may already have closed this document, for example a view close
        // followed by a document close.
        const QPointer<QVX_text_document_session> session = sessions_by_document_id.value(close.document_id);
        if (!session)
            continue;
        bool carry = stored;
        const auto closing = capture->closing_sources.constFind(close.document_id);
        if (closing != capture->closing_sources.cend() && !closing->is_current()) {
            // The committed manifest no longer lists the document, so it must be stored again.
            capture->result.error = changed_before_close;
            mark_workspace_changed(close.document_id);
            carry = false;
        }
        if (carry) {
            if (close.view_id.isEmpty())
                q->close_text_document(close.document_id);
            else
                q->close_text_view(close.view_id);
        } else {
            session->set_error_text(capture->result.error);
        }
        if (!alive)
            return;
        // The session survives if its close failed or other views remain. During a manager-wide
        // close its flag is left alone, since set_text_workspace_close_pending recomputes it on
        // release.
        if (session && sessions_by_document_id.value(close.document_id) == session.data() &&
            !workspace_close_pending) {
            session->set_workspace_close_pending(workspace_close_flag(session));
            if (!alive)
                return;
            if (const auto record = document_observations.value(close.document_id))
                process_document_observation(close.document_id, record);
            if (!alive)
                return;
        }
    }
    applying_workspace_closes = false;
    Q_EMIT q->text_acquisitions_changed();
}
