/*
 * Closes a single view or a whole document, and lets a handler decide whether the last view may
 * go. Both close methods first refuse what is busy, then settle saves and drafts, then keep the
 * bookmarks, and after that remove records and choose the next active view. Calls along the way
 * can run other code, so the manager and the session are checked again after them. If the handler
 * takes a close, the method returns false and complete_final_text_view_close starts it anew later,
 * provided that nothing has changed since.
 */
#include "text/qvx_text_document_manager.h"

#include "logging/log_stream.h"
#include "quillpane/quillpane_item.h"
#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_manager_private.h"

#include <QTimer>

// False means that this call did not close the view, also when a handler has taken the decision
// over. True covers the case that the manager was destroyed on the way, when no member may be
// touched any more.
bool QVX_text_document_manager::close_text_view(const QString& view_id)
{
    const bool applying = d->applying_workspace_closes;
    if (d->workspace_close_pending && !applying)
        return false;
    QVX_text_document_session* found = d->sessions_by_view_id.value(view_id);
    if (!found) {
        qz_warning() << "QVX_text_document_manager::close_text_view missing session."
                     << " view_id=" << view_id;
        return false;
    }
    if (found->content_load_guard() || found->bookmark_mutating())
        return false;
    if (text_document_retirement_pending(found) && !d->retirement_closing && !applying)
        return false;
    const QPointer<QVX_text_document_manager> alive(this);
    const QPointer<QVX_text_document_session> session(found);
    const QString document_id = session->document_id();
    // Testing for null is not enough: the session can live on after it was unregistered or after
    // the view id was given to another.
    const auto still_registered = [&] {
        return session && d->session_is_registered(session, document_id) &&
               d->sessions_by_view_id.value(view_id) == session.data();
    };
    if (!applying) {
        if (workspace_view_close_pending(session, view_id) || !text_close_save_is_settled(session, view_id))
            return false;
        if (!alive)
            return true;
        if (!still_registered())
            return false;
    }
    // Before the last view goes, unsaved text must be safe in a draft, unless the workspace keeps it.
    if (!applying && (!d->workspace_keeps_text() || session->autosave()) &&
        workspace_remaining_view_count(session) <= 1) {
        if (!d->settle_close_drafts(session, view_id))
            return false;
        if (!alive)
            return true;
        if (!still_registered())
            return false;
    }
    if (d->intercept_final_text_view_close(session, view_id))
        return false;
    if (!alive)
        return true;
    if (!still_registered())
        return false;
    if (!workspace_close_is_ready(session, view_id))
        return false;
    const bool was_active = d->active_view_id_value == view_id;
    // Bookmarks are taken while the last view is still there; with other views left the session
    // keeps them itself.
    if (session->view_count() == 1) {
        retain_bookmarks_before_close(session);
        if (!alive)
            return true;
        if (!still_registered())
            return false;
        retire_session_conflict_draft_retention(session);
    }
    session->remove_view(view_id);
    if (!alive)
        return true;
    d->remove_view_record(view_id);
    if (was_active) {
        // A remaining view of the same document is preferred; the manager's fallback serves when
        // there is none.
        QString next = session ? session->active_view_id() : QString();
        if (next.isEmpty())
            next = fallback_view_id();
        if (!next.isEmpty()) {
            set_active_view(next);
            if (!alive || !session || !d->session_is_registered(session, document_id))
                return true;
        } else {
            // Both ids are cleared before either signal, so a slot doesn't see one empty and the
            // other stale.
            d->active_view_id_value.clear();
            d->active_document_id_value.clear();
            Q_EMIT active_view_id_changed();
            if (!alive)
                return true;
            Q_EMIT active_document_id_changed();
            if (!alive)
                return true;
        }
    }
    d->remove_session_if_unused(session);
    if (alive)
        Q_EMIT dirty_documents_changed();
    return true;
}

bool QVX_text_document_manager::close_text_document(const QString& document_id)
{
    const bool applying = d->applying_workspace_closes;
    if (d->workspace_close_pending && !applying)
        return false;
    QVX_text_document_session* found = d->sessions_by_document_id.value(document_id);
    if (!found || found->content_load_guard() || found->bookmark_mutating())
        return false;
    if (text_document_retirement_pending(found) && !d->retirement_closing && !applying)
        return false;
    const QPointer<QVX_text_document_manager> alive(this);
    const QPointer<QVX_text_document_session> session(found);
    const auto still_registered = [&] { return session && d->session_is_registered(session, document_id); };
    if (!applying) {
        // An empty view id here and in the calls below stands for the document as a whole, not for
        // one view.
        if (!text_close_save_is_settled(session, QString()))
            return false;
        if (!alive)
            return true;
        if (!still_registered())
            return false;
    }
    if (!applying && (!d->workspace_keeps_text() || session->autosave())) {
        if (!d->settle_close_drafts(session, QString()))
            return false;
        if (!alive)
            return true;
        if (!still_registered())
            return false;
    }
    if (session->view_count() == 1) {
        if (d->intercept_final_text_view_close(session, session->view_ids().first()))
            return false;
        if (!alive)
            return true;
        if (!still_registered())
            return false;
    }
    if (!workspace_close_is_ready(session, QString()))
        return false;
    // Copied before the records go, because the list is still needed to tell whether the active
    // view was among them.
    const QStringList views = session->view_ids();
    retain_bookmarks_before_close(session);
    if (!alive)
        return true;
    if (!still_registered())
        return false;
    retire_session_conflict_draft_retention(session);
    for (const QString& view : views)
        d->remove_view_record(view);
    d->update_document_path_index(document_id, QString());
    // From here on the document can't be found by id, so still_registered would be false; the
    // remaining checks test the pointers alone.
    d->sessions_by_document_id.remove(document_id);
    d->external_change_settle_samples.remove(document_id);
    sync_external_change_observations();
    if (!alive)
        return true;
    if (d->active_document_id_value == document_id) {
        d->active_document_id_value.clear();
        Q_EMIT active_document_id_changed();
        if (!alive)
            return true;
    }
    if (views.contains(d->active_view_id_value)) {
        d->active_view_id_value.clear();
        Q_EMIT active_view_id_changed();
        if (!alive)
            return true;
    }
    // Deletion is put off to the event loop, as slots or callers further up the stack may still be
    // using the session.
    if (session)
        session->deleteLater();
    const QString next = fallback_view_id();
    if (!next.isEmpty())
        set_active_view(next);
    if (alive)
        Q_EMIT dirty_documents_changed();
    return true;
}

void QVX_text_document_manager::set_final_text_view_close_handler(Final_view_close_handler handler)
{
    // Drops pending decisions first, so an answer meant for the old handler can't close a view
    // under the new one.
    d->forget_final_text_view_closes();
    d->final_text_view_close_handler = std::move(handler);
}

void QVX_text_document_manager_private::forget_final_text_view_closes()
{
    for (const auto& record : std::as_const(final_text_view_closes))
        QObject::disconnect(record->view_count_connection);
    final_text_view_closes.clear();
}

bool QVX_text_document_manager_private::settle_close_drafts(QVX_text_document_session* session,
                                                            const QString& view_id)
{
    const QPointer<QVX_text_document_session> guarded(session);
    if (q->defer_close_for_conflict_retention(session, view_id))
        return false;
    if (!guarded)
        return false;
    return q->conflict_draft_retention_is_current(guarded, false) ||
           guarded->retain_recovery_draft_before_discard();
}

bool QVX_text_document_manager_private::intercept_final_text_view_close(QVX_text_document_session* session,
                                                                        const QString& view_id)
{
    if (!final_text_view_close_handler || retirement_closing || applying_workspace_closes ||
        session->view_count() != 1 || view_id == final_close_bypass_view_id)
        return false;
    // Asking again while a decision is pending reports the close as taken without calling the
    // handler twice.
    if (final_text_view_closes.contains(view_id))
        return true;
    const QPointer<QVX_text_document_manager> alive(q);
    const QPointer<QVX_text_document_session> guarded(session);
    const std::uint64_t content_revision = session->content_revision();
    const QVariantMap source = q->text_view_source_revision(view_id);
    const bool history = session->has_undo_or_redo_history();
    auto record = std::make_shared<Final_text_view_close>();
    const Quillpane_item* owner = session->document_buffer()->document_owner();
    record->native_content_revision = owner->native_content_revision();
    record->native_binding_revision = owner->native_binding_revision();
    // The slot shares ownership of the record, which holds the connection in turn, so the paths
    // that drop a record also disconnect it.
    record->view_count_connection = QObject::connect(session, &QVX_text_document_session::view_count_changed,
                                                     q, [record] { record->view_count_changed = true; });
    // Stored before the handler runs, because it may call completion at once.
    final_text_view_closes.insert(view_id, record);
    const auto completion = [this, alive, view_id, record, guarded, content_revision, source,
                             history](bool proceed) {
        if (!alive || record->completed)
            return;
        record->completed = true;
        // The close doesn't run inside the handler's own call; with q as context it is also
        // dropped if the manager goes first. Further calls of completion are ignored.
        QTimer::singleShot(0, q, [=, this] {
            complete_final_text_view_close(view_id, record, guarded, content_revision, source, history,
                                           proceed);
        });
    };
    const bool taken = final_text_view_close_handler(session, view_id, completion);
    // A refusal withdraws the record, so an answer queued by the same handler finds nothing to
    // complete. If the manager is gone, the result is true, and the callers then stop without
    // touching it.
    if (!taken && alive) {
        if (final_text_view_closes.value(view_id) == record)
            final_text_view_closes.remove(view_id);
        QObject::disconnect(record->view_count_connection);
        return false;
    }
    return true;
}

void QVX_text_document_manager_private::complete_final_text_view_close(
    const QString& view_id, const std::shared_ptr<Final_text_view_close>& record,
    QPointer<QVX_text_document_session> session, std::uint64_t content_revision, const QVariantMap& source,
    bool history, bool proceed)
{
    if (final_text_view_closes.value(view_id) != record)
        return;
    final_text_view_closes.remove(view_id);
    QObject::disconnect(record->view_count_connection);
    // The flag notes the change itself, not the final number: a view opened and closed again takes
    // the count from 1 to 2 to 1 and still voids the decision.
    if (!proceed || record->view_count_changed)
        return;
    // A decision applies to the state it was asked about, so a difference in content, source,
    // history or editor binding leaves the view open.
    if (!session || sessions_by_view_id.value(view_id) != session.data() || session->view_count() != 1 ||
        session->content_revision() != content_revision)
        return;
    if (q->text_view_source_revision(view_id) != source || session->has_undo_or_redo_history() != history)
        return;
    const Quillpane_item* owner = session->document_buffer()->document_owner();
    if (owner->native_content_revision() != record->native_content_revision ||
        owner->native_binding_revision() != record->native_binding_revision)
        return;
    const QPointer<QVX_text_document_manager> alive(q);
    // The bypass skips the handler for this view alone; the other close checks run again. The
    // earlier value is put back, so a nested close doesn't wipe an outer one's bypass.
    const QString previous = final_close_bypass_view_id;
    final_close_bypass_view_id = view_id;
    q->close_text_view(view_id);
    if (alive)
        final_close_bypass_view_id = previous;
}
