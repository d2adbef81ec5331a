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
    ++workspace->change_serial;
    if (!document_id.isEmpty())
        ++workspace->change_counts[document_id];
}
