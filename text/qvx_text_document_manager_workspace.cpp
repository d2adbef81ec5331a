/*
 * Watches open documents and view states for changes the recovery workspace has to store, and
 * schedules checkpoints for them. Signals of a tracked session lead to workspace_session_changed,
 * which drops those without a real difference; mark_workspace_changed then raises the counters
 * that a checkpoint compares and starts its timer. Without a configured workspace the queries
 * return empty values and changes are ignored.
 */
#include "text/qvx_text_document_manager.h"

#include "logging/log_stream.h"
#include "text/qvx_text_document_manager_private.h"

bool QVX_text_document_manager::workspace_configured() const
{
    return d->workspace != nullptr;
}

QString QVX_text_document_manager::workspace_error_text() const
{
    return d->workspace ? d->workspace->error_text : QString();
}

QVariantMap QVX_text_document_manager::text_view_state(const QString& view_id) const
{
    return d->workspace ? d->workspace->view_states.value(view_id) : QVariantMap();
}

void QVX_text_document_manager_private::set_workspace_error(const QString& text)
{
    // An unchanged text returns early, so a checkpoint that keeps failing for the same reason does
    // not log and signal again.
    if (!workspace || text == workspace->error_text)
        return;
    workspace->error_text = text;
    if (!text.isEmpty())
        qz_debug_warning() << (workspace->unavailable ? "Could not restore the text workspace."
                                                      : "Could not retain the text workspace.")
                           << " reason=" << text;
    Q_EMIT q->workspace_error_text_changed();
}

void QVX_text_document_manager_private::mark_workspace_changed(const QString& document_id)
{
    if (!workspace || workspace->restoring)
        return;
    // The serial counts changes of the whole workspace, the hash those of one document. An empty
    // id, as for a view state, raises the serial alone, so no document record has to be rewritten.
    ++workspace->change_serial;
    if (!document_id.isEmpty())
        ++workspace->change_counts[document_id];
    if (!workspace->unavailable)
        workspace->checkpoint_timer->start(1500);
}

void QVX_text_document_manager_private::track_workspace_session(QVX_text_document_session* session)
{
    const QString document_id = session->document_id();
    if (workspace) {
        // Stored before the signals are connected, so a first signal without a real change
        // compares equal and is dropped.
        workspace->tracked_revisions.insert(document_id, session->content_revision());
        workspace->tracked_metadata.insert(document_id, session->workspace_metadata());
    }
    using Session = QVX_text_document_session;
    // The slot holds the id and looks the session up when it runs, so it does nothing for a
    // document that is no longer registered.
    const auto changed = [this, document_id] { workspace_session_changed(document_id); };
    for (const auto signal :
         {&Session::text_changed, &Session::dirty_changed, &Session::autosave_changed,
          &Session::recovery_draft_changed, &Session::title_changed, &Session::file_path_changed,
          &Session::file_state_changed, &Session::mode_changed, &Session::newline_mode_changed,
          &Session::render_markdown_changed, &Session::save_state_changed})
        QObject::connect(session, signal, q, changed);
    // A finished save is checkpointed at once.
    QObject::connect(session, &Session::write_pending_changed, q, [this, document_id] {
        QVX_text_document_session* current = sessions_by_document_id.value(document_id);
        if (workspace && current && !current->write_pending())
            workspace->checkpoint_timer->start(0);
    });
}

void QVX_text_document_manager_private::workspace_session_changed(const QString& document_id)
{
    QVX_text_document_session* session = sessions_by_document_id.value(document_id);
    if (!session || !workspace)
        return;
    const std::uint64_t revision = session->content_revision();
    QJsonObject metadata = session->workspace_metadata();
    // Several signals can follow from one edit. The first one stores the new revision and
    // metadata, so the others match and are not counted again.
    if (workspace->tracked_revisions.value(document_id) == revision &&
        workspace->tracked_metadata.value(document_id) == metadata)
        return;
    workspace->tracked_revisions.insert(document_id, revision);
    workspace->tracked_metadata.insert(document_id, std::move(metadata));
    mark_workspace_changed(document_id);
}

void QVX_text_document_manager::set_text_view_state(const QString& view_id, const QVariantMap& state)
{
    if (!d->workspace || d->workspace_close_pending || !d->sessions_by_view_id.contains(view_id) ||
        d->workspace->view_states.value(view_id) == state)
        return;
    d->workspace->view_states.insert(view_id, state);
    d->mark_workspace_changed(QString());
}

// Returns the timer's full interval, not the time left, and -1 when no checkpoint is scheduled.
int QVX_text_document_manager::workspace_checkpoint_delay() const
{
    if (!d->workspace || !d->workspace->checkpoint_timer->isActive())
        return -1;
    return d->workspace->checkpoint_timer->interval();
}
