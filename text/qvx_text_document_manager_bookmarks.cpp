#include "logging/log_stream.h"
#include "text/qvx_text_document_manager_private.h"

bool QVX_text_document_manager::bookmarks_available() const
{
    if (d->bookmarks_enabled)
        return true;
    static bool logged = false;
    if (!std::exchange(logged, true))
        qz_debug_warning() << "Text document bookmarks are unavailable.";
    return false;
}

bool QVX_text_document_manager::bookmark_navigation_allowed(const QVX_text_document_session* session) const
{
    if (!session || !d->bookmarks_enabled || !d->save_admission || d->workspace_close_pending ||
        session->workspace_close_pending() || session->content_load_guard() || session->bookmark_mutating() ||
        !d->session_is_registered(session, session->document_id()))
        return false;
    for (const QString& document_id : std::as_const(d->close_document_after_save)) {
        if (document_id == session->document_id())
            return false;
    }
    for (const QStringList& views : std::as_const(d->close_views_after_save)) {
        for (const QString& view_id : views) {
            if (session->has_view(view_id))
                return false;
        }
    }
    return true;
}

bool QVX_text_document_manager::bookmark_mutation_allowed(const QVX_text_document_session* session) const
{
    return bookmark_navigation_allowed(session) && session->source_available() &&
           session->bookmarks_adopted();
}

void QVX_text_document_manager::set_bookmark_line_alignment(qvx::text::Bookmark_line_alignment alignment)
{
    d->bookmark_line_alignment = std::move(alignment);
}

qvx::text::Bookmark_line_alignment QVX_text_document_manager::bookmark_line_alignment() const
{
    return d->bookmark_line_alignment;
}

QString QVX_text_document_manager::bookmark_identity_for_path(const QString& path) const
{
    if (path.isEmpty())
        return {};
    return QStringLiteral("file:") + recorded_bookmark_path_key(path);
}

void QVX_text_document_manager::track_bookmarks(QVX_text_document_session* session)
{
    if (session->bookmark_identity().isEmpty())
        session->set_bookmark_identity(bookmark_identity_for_path(session->file_path()));
    const QPointer<QVX_text_document_session> guarded(session);
    const QString document_id = session->document_id();
    connect(session, &QVX_text_document_session::file_state_changed, this, [this, guarded, document_id] {
        if (d->session_is_registered(guarded, document_id))
            adopt_closed_bookmarks(guarded);
    });
    connect(session, &QVX_text_document_session::save_state_changed, this, [this, guarded, document_id] {
        if (d->session_is_registered(guarded, document_id) && !guarded->bookmarks_adopted())
            adopt_closed_bookmarks(guarded);
    });
    if (d->bookmarks_enabled)
        adopt_closed_bookmarks(session);
}

void QVX_text_document_manager::adopt_closed_bookmarks(QVX_text_document_session* session)
{
    if (!bookmark_navigation_allowed(session) || !session->source_available())
        return;
    session->set_bookmarks_adopted(true);
}

void QVX_text_document_manager::retry_bookmark_adoption()
{
    const QPointer<QVX_text_document_manager> alive(this);
    for (const QString& document_id : d->sessions_by_document_id.keys()) {
        if (!alive)
            return;
        QVX_text_document_session* session = d->sessions_by_document_id.value(document_id);
        if (session && !session->bookmarks_adopted())
            adopt_closed_bookmarks(session);
    }
}

void QVX_text_document_manager::rebind_bookmarks(QVX_text_document_session* session, bool)
{
    const QString identity = bookmark_identity_for_path(session->file_path());
    if (identity != session->bookmark_identity())
        session->set_bookmark_identity(identity);
}

void QVX_text_document_manager::retain_failed_source_bookmarks(QVX_text_document_session* session,
                                                               const QList<int>&)
{
    session->set_bookmarks_adopted(false);
}

QList<QVX_text_document_session*> QVX_text_document_manager::source_attribution_sessions() const
{
    QList<QVX_text_document_session*> sessions;
    for (QVX_text_document_session* session : std::as_const(d->sessions_by_document_id)) {
        if (session->source_attribution_requested())
            sessions.append(session);
    }
    return sessions;
}
