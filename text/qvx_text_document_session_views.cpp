/*
 * Keeps the list of views on the document and the active one among them, and builds the snapshots
 * that describe the session to other code. Adding a first view or removing the active one changes
 * the active id before the count signal goes out, and the list is already updated when either
 * signal is sent. Removing a view can also start the autosave timer. The snapshots are a view
 * descriptor, a map of the session's state and a pair of draft and disk texts for a diff.
 */
#include "text/qvx_text_document_session.h"

#include "logging/user_path.h"
#include "text/qvx_text_document_manager.h"
#include "text/qvx_text_document_session_private.h"
#include "text/text_document_read.h"

#include <QFileInfo>

namespace {

const QByteArray utf8_bom("\xEF\xBB\xBF");

// The text as a diff shows it: line ends as LF, one final LF taken off and reported.
QVariantMap diff_text_snapshot(const QByteArray& bytes, std::optional<bool> has_mark)
{
    // A given flag decides by itself; without one the bytes are examined. A true flag needs at
    // least three bytes, or the slice below would be out of range.
    const bool mark = has_mark ? *has_mark : bytes.size() > 2 && bytes.startsWith(utf8_bom);
    QString text = qvx::decode_text_document_body(QByteArrayView(bytes).sliced(mark ? utf8_bom.size() : 0));
    // The pairs go first: replacing lone CRs first would turn one CRLF into two line ends.
    // "a\r\nb\r" becomes "a\nb\n", reported as "a\nb" with a final newline.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const bool final_newline = text.endsWith(QLatin1Char('\n'));
    // One line end is taken off, so "a\n\n" keeps its empty last line as "a\n".
    if (final_newline)
        text.chop(1);
    return {{QStringLiteral("available"), true},
            {QStringLiteral("text"), text},
            {QStringLiteral("final_newline"), final_newline},
            {QStringLiteral("error"), QString()}};
}

}

QString QVX_text_document_session::active_view_id() const
{
    return d->active_view_id;
}

void QVX_text_document_session::set_active_view_id(const QString& view_id)
{
    // Ignored while the workspace is closing; an unchanged id sends no signal.
    if (d->workspace_close_pending || view_id == d->active_view_id)
        return;
    d->active_view_id = view_id;
    Q_EMIT active_view_id_changed();
}

QStringList QVX_text_document_session::view_ids() const
{
    return d->view_ids;
}

int QVX_text_document_session::view_count() const
{
    return static_cast<int>(d->view_ids.size());
}

bool QVX_text_document_session::has_view(const QString& view_id) const
{
    return d->view_ids.contains(view_id);
}

void QVX_text_document_session::add_view(const QString& view_id)
{
    // A duplicate is ignored without a signal, so an id appears once in the list.
    if (has_view(view_id))
        return;
    d->view_ids.append(view_id);
    const QPointer<QVX_text_document_session> alive(this);
    if (d->active_view_id.isEmpty()) {
        // Set directly because set_active_view_id() would refuse while a workspace close is
        // pending.
        d->active_view_id = view_id;
        Q_EMIT active_view_id_changed();
        if (!alive)
            return;
    }
    Q_EMIT view_count_changed();
}

bool QVX_text_document_session::remove_view(const QString& view_id)
{
    if (!has_view(view_id))
        return false;
    d->view_ids.removeAll(view_id);
    // A view waiting for a reload confirmation may have been what held autosave back. The id is
    // removed first, so that autosave_may_arm() sees the list without it.
    if (d->reload_confirmation_view_ids.removeAll(view_id) > 0 && d->autosave_may_arm())
        d->start_autosave_timer();
    const QPointer<QVX_text_document_session> alive(this);
    if (d->active_view_id == view_id) {
        // The first remaining view takes over: removing active b from a, b, c makes a active. With
        // none left the id becomes empty.
        d->active_view_id = d->view_ids.isEmpty() ? QString() : d->view_ids.first();
        Q_EMIT active_view_id_changed();
        // Still true, since the view was removed before the handler deleted the session.
        if (!alive)
            return true;
    }
    Q_EMIT view_count_changed();
    return true;
}

// Asks only when closing this view could lose unsaved text: the document is dirty, autosave is off
// and no other view would remain.
bool QVX_text_document_session::close_requires_confirmation(const QString& view_id) const
{
    if (!d->dirty || d->autosave || !has_view(view_id))
        return false;
    const QVX_text_document_manager* manager = d->owner();
    // Without a manager the session's own list counts: one view asks, two do not.
    if (!manager)
        return view_count() < 2;
    // A view whose close is already pending is not asked about again, and the manager's count of
    // remaining views replaces the session's own.
    return !manager->workspace_view_close_pending(this, view_id) &&
           manager->workspace_remaining_view_count(this) < 2;
}

QVX_text_document_view_descriptor QVX_text_document_session::make_view_descriptor(const QString& view_id)
{
    QVX_text_document_view_descriptor view;
    view.document_id = d->document_id;
    view.view_id = view_id;
    view.title = d->title;
    view.display_title = display_title();
    view.file_path = d->file_path;
    view.mode = d->mode;
    view.dirty = d->dirty;
    view.read_only = d->read_only_requested;
    view.active = view_id == d->active_view_id;
    // The other fields are values at this moment; this one refers to the live session, which is
    // why the method is not const.
    view.session_object = this;
    return view;
}

QVariantMap QVX_text_document_session::to_map() const
{
    return {
        {QStringLiteral("document_id"), d->document_id},
        {QStringLiteral("file_path"), d->file_path},
        {QStringLiteral("title"), d->title},
        {QStringLiteral("display_title"), display_title()},
        {QStringLiteral("mode"), d->mode},
        {QStringLiteral("dirty"), d->dirty},
        {QStringLiteral("read_only"), d->read_only_requested},
        {QStringLiteral("autosave"), d->autosave},
        {QStringLiteral("file_exists"), d->file_exists},
        {QStringLiteral("external_file_present"), d->external_file_present},
        {QStringLiteral("changed_on_disk"), d->changed_on_disk},
        {QStringLiteral("external_reload_auto_conf_key"), external_reload_auto_conf_key()},
        {QStringLiteral("can_save_in_place"), can_save_in_place()},
        {QStringLiteral("can_attempt_save_in_place"), can_attempt_save_in_place()},
        {QStringLiteral("save_block_reason"), save_block_reason()},
        {QStringLiteral("text"), document_text()},
        {QStringLiteral("error_text"), error_text()},
        {QStringLiteral("error_paths"), error_paths()},
        {QStringLiteral("newline_mode"), d->newline_mode},
        {QStringLiteral("active_view_id"), d->active_view_id},
        {QStringLiteral("view_count"), static_cast<qint64>(d->view_ids.size())},
        {QStringLiteral("view_ids"), d->view_ids},
    };
}

// Reads the disk anew on each call. If that fails, the draft is still returned and the disk side
// carries the error.
QVariantMap QVX_text_document_session::diff_snapshot() const
{
    QVariantMap disk;
    if (d->file_path.isEmpty()) {
        disk = {{QStringLiteral("available"), false},
                {QStringLiteral("error"), QStringLiteral("Document has no file path.")}};
    } else {
        const auto read = qvx::read_text_document_file(d->file_path, d->maximum_file_bytes);
        // Success is an empty error text, not the presence of bytes: an empty file is available,
        // with empty text and no final newline.
        if (read.error_text.isEmpty())
            disk = diff_text_snapshot(read.bytes, std::nullopt);
        else
            disk = {{QStringLiteral("available"), false},
                    {QStringLiteral("error"), read.error_text},
                    {QStringLiteral("error_code"), read.error_code}};
    }
    return {{QStringLiteral("syntax_path"), d->file_path},
            {QStringLiteral("draft"), diff_text_snapshot(encoded_document_bytes(), d->has_utf8_bom)},
            {QStringLiteral("disk"), disk}};
}

bool QVX_text_document_session::markdown() const
{
    // The suggested name counts only while there is no file path. The suffix is what follows the
    // last dot: notes.MD is Markdown, a.md.txt is not.
    const QString name = d->file_path.isEmpty() ? d->suggested_file_name : d->file_path;
    const QString suffix = QFileInfo(name).suffix().toLower();
    return suffix == QLatin1String("md") || suffix == QLatin1String("markdown");
}

bool QVX_text_document_session::render_markdown() const
{
    return d->render_markdown;
}

void QVX_text_document_session::set_render_markdown(bool render)
{
    if (d->workspace_close_pending || render == d->render_markdown)
        return;
    d->render_markdown = render;
    Q_EMIT render_markdown_changed();
}

QString QVX_text_document_session::external_reload_auto_conf_key() const
{
    // The same key as the manager's path index: the normalised user path.
    const QString key = qvx::normalize_user_path(d->file_path);
    // An untitled document has no key, so there is no setting to store for it.
    if (key.trimmed().isEmpty())
        return {};
    return QStringLiteral("text_document_external_reload_auto/%1").arg(key);
}

bool QVX_text_document_session::external_reload_auto_required() const
{
    return d->external_reload_auto_required;
}

void QVX_text_document_session::set_external_reload_auto_required(bool required)
{
    if (required == d->external_reload_auto_required)
        return;
    d->external_reload_auto_required = required;
    Q_EMIT external_reload_auto_required_changed();
}
