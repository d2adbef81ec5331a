/*
 * Keeps one document's state around an editor buffer: titles, locks, dirty flag, autosave timing,
 * errors and the installing of loaded text. Edits arrive through the buffer's content_changed
 * signal, which raises the content revision, compares the text with the loaded baseline and
 * restarts the autosave timer. A running save and a workspace close share one buffer lock, and the
 * read-only state from before it is restored when both have ended. A slot may delete the session
 * during a signal, so code that goes on after one first checks a QPointer.
 */
#include "text/qvx_text_document_session.h"

#include "quillpane/quillpane_item.h"
#include "quillpane/quillpane_occurrences.h"
#include "text/qvx_text_document_manager.h"
#include "text/qvx_text_document_session_private.h"
#include "text/text_document_read.h"

namespace {

constexpr int autosave_delay_ms = 2000;
constexpr int utf8_code_page = 65001;
const QByteArray utf8_bom("\xEF\xBB\xBF");

// Expects a normalized value: "CRLF" in capitals would fall through to LF, as does an unknown
// name.
int eol_mode_for(const QString& newline_mode)
{
    if (newline_mode == QLatin1String("crlf"))
        return SC_EOL_CRLF;
    if (newline_mode == QLatin1String("cr"))
        return SC_EOL_CR;
    return SC_EOL_LF;
}

}

QVX_text_document_session_private::QVX_text_document_session_private(QVX_text_document_session* session,
                                                                     QString id)
    : q(session), document_id(std::move(id))
{
}

// Setters take this before a change and compare afterwards, so save_state_changed goes out only if
// one of the three answers differs.
QVX_text_document_session_private::Save_state QVX_text_document_session_private::save_state() const
{
    return {q->can_save_in_place(), q->can_attempt_save_in_place(), q->save_block_reason()};
}

// Path, mode, read-only and newline changes pass through here as well as text edits, so the
// revision counts more than edits of the text.
void QVX_text_document_session_private::content_relevant_change()
{
    q->invalidate_pending_saves();
    ++content_revision;
}

void QVX_text_document_session_private::start_autosave_timer()
{
    // Starting a running timer restarts it, so a burst of edits leads to one timeout, 2000 ms
    // after the last edit.
    autosave_timer->start(autosave_delay_ms);
}

// Used where a hold on autosave ends, to decide whether edits still wait to be written. A disk
// change or an unanswered reload question keeps the timer off.
bool QVX_text_document_session_private::autosave_may_arm() const
{
    return autosave && dirty && !changed_on_disk && reload_confirmation_view_ids.isEmpty();
}

void QVX_text_document_session_private::on_content_changed()
{
    // This private object dies with the session, so after each step that can run slots neither q
    // nor a member may be touched before this pointer is checked.
    const QPointer<QVX_text_document_session> alive(q);
    content_relevant_change();
    q->source_attribution_source_changed();
    if (!alive)
        return;
    q->bookmark_content_changed();
    if (!alive)
        return;
    // During a load the new baseline is not in place yet, so a comparison would use the old one.
    // set_loaded_text runs the check itself at the end.
    if (!loading_text)
        q->refresh_dirty_from_content();
    if (!alive)
        return;
    Q_EMIT q->text_changed();
    if (!alive)
        return;
    if (autosave && !loading_text && !changed_on_disk && reload_confirmation_view_ids.isEmpty())
        start_autosave_timer();
}

void QVX_text_document_session_private::on_modify_attempt()
{
    // Reports only a requested read-only state, not the temporary lock of a save or close, and
    // leaves an earlier operation error standing.
    if (read_only_requested && operation_error_text.isEmpty())
        q->set_error_text(QStringLiteral("Document is read-only."));
}

void QVX_text_document_session_private::apply_buffer_lock()
{
    // Two locks overlap here. If a save starts on an editable buffer, a close joins and the save
    // then ends, the buffer stays locked; only when the close ends too does it become editable
    // again.
    buffer->set_read_only(write_pending || workspace_close_pending ? true : read_only_before_lock);
}

bool QVX_text_document_session_private::format_differs_from_baseline() const
{
    // The content comparison skips the BOM and knows nothing of the newline mode, so a change in
    // either has to be detected here to count as unsaved.
    return has_utf8_bom != loaded_has_utf8_bom || newline_mode != loaded_newline_mode;
}

QVX_text_document_session::QVX_text_document_session(QString document_id, QObject* parent)
    : QObject(parent), d(std::make_unique<QVX_text_document_session_private>(this, std::move(document_id)))
{
    // Buffer and timers are children of the session, so the QObject destructor frees them, after d
    // has already gone.
    d->buffer = new QVX_text_document_buffer(this);
    d->buffer->set_code_page(utf8_code_page);
    d->buffer->set_eol_mode(SC_EOL_LF);
    d->autosave_timer = new QTimer(this);
    d->autosave_timer->setSingleShot(true);
    d->initialize_source_attribution();
    // The timeout is only passed on as a signal; the session does not save by itself here.
    connect(d->autosave_timer, &QTimer::timeout, this, &QVX_text_document_session::autosave_due);
    d->bookmark_refresh_timer = new QTimer(this);
    d->bookmark_refresh_timer->setSingleShot(true);
    connect(d->bookmark_refresh_timer, &QTimer::timeout, this,
            &QVX_text_document_session::refresh_bookmark_projection);
    // Connected last, so the code page and line end setup above cannot count as a content change.
    connect(d->buffer, &QVX_text_document_buffer::content_changed, this, [this] { d->on_content_changed(); });
    connect(d->buffer, &QVX_text_document_buffer::modify_attempt, this, [this] { d->on_modify_attempt(); });
}

QVX_text_document_session::~QVX_text_document_session() = default;

QString QVX_text_document_session::document_id() const
{
    return d->document_id;
}

QString QVX_text_document_session::file_path() const
{
    return d->file_path;
}

void QVX_text_document_session::set_file_path(const QString& path, bool carry_bookmarks)
{
    if (path == d->file_path)
        return;
    // Taken before the path changes. Going from no path to a real one on an otherwise unblocked
    // document turns can_save_in_place from false to true and empties the block reason, so the
    // signal at the end is sent.
    const auto before = d->save_state();
    d->content_relevant_change();
    d->file_path = path;
    ++d->recovery_generation;
    const QPointer<QVX_text_document_session> alive(this);
    // Runs after file_path is set, so the owner finds the new path on the session while it rebinds
    // the bookmarks.
    if (d->owner_registers_session()) {
        d->owner()->rebind_bookmarks(this, carry_bookmarks);
        if (!alive)
            return;
    }
    Q_EMIT file_path_changed();
    if (alive && d->save_state() != before)
        Q_EMIT save_state_changed();
}

QString QVX_text_document_session::suggested_file_name() const
{
    return d->suggested_file_name;
}

QString QVX_text_document_session::title() const
{
    return d->title;
}

void QVX_text_document_session::set_title(const QString& title)
{
    if (d->workspace_close_pending)
        return;
    // Set even if the text equals the present title: from then on set_derived_title has no effect.
    d->title_is_explicit = true;
    apply_title(title);
}

void QVX_text_document_session::apply_title(const QString& title)
{
    if (d->workspace_close_pending || title == d->title)
        return;
    d->title = title;
    Q_EMIT title_changed();
    Q_EMIT display_title_changed();
}

void QVX_text_document_session::set_derived_title(const QString& title)
{
    if (d->title_is_explicit)
        return;
    apply_title(title);
}

QString QVX_text_document_session::display_title() const
{
    return make_display_title(d->title, has_unresolved_changes());
}

QString QVX_text_document_session::make_display_title(const QString& title, bool marked)
{
    // "notes.txt" with marked set becomes "notes.txt *".
    return marked ? title + QStringLiteral(" *") : title;
}

QString QVX_text_document_session::mode() const
{
    return d->mode;
}

void QVX_text_document_session::set_mode(const QString& mode)
{
    if (d->write_pending || d->workspace_close_pending)
        return;
    // Normalized before the comparison, so " editable " or a blank string is no change for a
    // document already in "editable" mode.
    QString value = mode.trimmed();
    if (value.isEmpty())
        value = QStringLiteral("editable");
    if (value == d->mode)
        return;
    d->content_relevant_change();
    d->mode = value;
    Q_EMIT mode_changed();
}

bool QVX_text_document_session::read_only() const
{
    // The effective state: the requested flag or either lock. Hence the lock setters emit
    // read_only_changed too.
    return d->read_only_requested || d->write_pending || d->workspace_close_pending;
}

bool QVX_text_document_session::read_only_requested() const
{
    return d->read_only_requested;
}

void QVX_text_document_session::set_read_only(bool read_only)
{
    // Refused during a lock because the code below writes the buffer's flag directly and could
    // unlock a buffer that a save or close is holding.
    if (d->write_pending || d->workspace_close_pending || read_only == d->read_only_requested)
        return;
    const auto before = d->save_state();
    d->content_relevant_change();
    d->read_only_requested = read_only;
    d->buffer->set_read_only(read_only);
    const QPointer<QVX_text_document_session> alive(this);
    Q_EMIT read_only_changed();
    if (alive && d->save_state() != before)
        Q_EMIT save_state_changed();
}

bool QVX_text_document_session::write_pending() const
{
    return d->write_pending;
}

void QVX_text_document_session::set_write_pending(bool pending)
{
    if (pending == d->write_pending)
        return;
    // Recorded only by the first lock. If a close already holds the buffer, it reads as read-only
    // because of that lock, and storing this would leave an editable document read-only after both
    // end.
    if (pending && !d->workspace_close_pending)
        d->read_only_before_lock = d->buffer->read_only();
    d->write_pending = pending;
    d->apply_buffer_lock();
    if (pending)
        d->autosave_timer->stop();
    const QPointer<QVX_text_document_session> alive(this);
    Q_EMIT write_pending_changed();
    if (!alive)
        return;
    Q_EMIT read_only_changed();
    if (!alive)
        return;
    Q_EMIT save_state_changed();
}

bool QVX_text_document_session::workspace_close_pending() const
{
    return d->workspace_close_pending;
}

bool QVX_text_document_session::read_only_before_lock() const
{
    return d->read_only_before_lock;
}

void QVX_text_document_session::set_workspace_close_pending(bool pending)
{
    if (pending == d->workspace_close_pending)
        return;
    if (pending && !d->write_pending)
        d->read_only_before_lock = d->buffer->read_only();
    d->workspace_close_pending = pending;
    d->apply_buffer_lock();
    if (pending)
        d->autosave_timer->stop();
    else if (d->autosave_may_arm())
        d->start_autosave_timer();
    const QPointer<QVX_text_document_session> alive(this);
    Q_EMIT read_only_changed();
    if (!alive)
        return;
    Q_EMIT save_state_changed();
}

bool QVX_text_document_session::can_attempt_save_in_place() const
{
    // Leaves out changed_on_disk on purpose to the check: for a file changed on disk this stays
    // true while can_save_in_place turns false.
    return !d->read_only_requested && !d->write_pending && !d->workspace_close_pending &&
           !d->file_path.trimmed().isEmpty();
}

bool QVX_text_document_session::can_save_in_place() const
{
    return can_attempt_save_in_place() && !d->changed_on_disk;
}

QString QVX_text_document_session::save_block_reason() const
{
    // The first match wins, so a read-only document whose file also changed on disk reports the
    // read-only reason.
    if (d->write_pending)
        return QStringLiteral("The document is being saved.");
    if (d->read_only_requested)
        return QStringLiteral("Document is read-only.");
    if (d->changed_on_disk)
        return QStringLiteral("File changed on disk. Reload before saving.");
    if (d->file_path.trimmed().isEmpty())
        return QStringLiteral("No save path is available.");
    return {};
}

std::uint64_t QVX_text_document_session::content_revision() const
{
    return d->content_revision;
}

void QVX_text_document_session::invalidate_pending_saves()
{
    d->buffer->document_owner()->invalidate_save_fences();
}

bool QVX_text_document_session::dirty() const
{
    return d->dirty;
}

void QVX_text_document_session::set_dirty(bool dirty)
{
    if (dirty == d->dirty)
        return;
    d->dirty = dirty;
    // Nothing is left to write, so a timer started by earlier edits must not fire.
    if (!dirty)
        d->autosave_timer->stop();
    const QPointer<QVX_text_document_session> alive(this);
    Q_EMIT dirty_changed();
    if (!alive)
        return;
    Q_EMIT display_title_changed();
}

bool QVX_text_document_session::has_unresolved_changes() const
{
    if (!d->dirty)
        return false;
    // With autosave on and not blocked, a dirty document counts as taken care of, and its display
    // title carries no star.
    return !d->autosave || d->autosave_blocked;
}

void QVX_text_document_session::invalidate_dirty_comparison()
{
    // The stamps follow the buffer, not the baseline, so a replaced baseline would otherwise go
    // unnoticed while the text stays the same.
    d->dirty_comparison_valid = false;
    d->dirty_mismatch = {};
}

void QVX_text_document_session::refresh_dirty_from_content()
{
    if (d->loading_text)
        return;
    if (d->format_differs_from_baseline()) {
        // The stamps do not cover the format. After going from lf to crlf and back without an edit
        // they are unchanged, and a result still marked valid would end the check early and leave
        // the document dirty.
        d->dirty_comparison_valid = false;
        set_dirty(true);
        return;
    }
    const Quillpane_item* owner = d->buffer->document_owner();
    const std::uint64_t content_stamp = owner->native_content_revision();
    const std::uint64_t binding_stamp = owner->native_binding_revision();
    // Same content and same binding as at the last comparison, so the dirty flag stands and the
    // text need not be compared again.
    if (d->dirty_comparison_valid && content_stamp == d->dirty_comparison_content_stamp &&
        binding_stamp == d->dirty_comparison_binding_stamp)
        return;
    // Without a capture the baseline stays empty, so only an empty document counts as clean.
    QByteArrayView baseline;
    if (d->has_loaded_capture) {
        baseline = d->loaded_capture;
        // The buffer is compared without the 3 BOM bytes. The minimum keeps the slice in range: a
        // 2-byte capture would give an empty view.
        if (d->loaded_has_utf8_bom)
            baseline = baseline.sliced(std::min<qsizetype>(3, baseline.size()));
    }
    const bool matches = d->buffer->content_matches(baseline, d->dirty_mismatch);
    d->dirty_comparison_content_stamp = content_stamp;
    d->dirty_comparison_binding_stamp = binding_stamp;
    d->dirty_comparison_valid = true;
    // Comes last, after the stamps are stored, because its signals may delete the session or start
    // another refresh.
    set_dirty(!matches);
}

bool QVX_text_document_session::autosave() const
{
    return d->autosave;
}

void QVX_text_document_session::set_autosave(bool autosave)
{
    if (d->workspace_close_pending || autosave == d->autosave)
        return;
    d->autosave = autosave;
    Q_EMIT autosave_changed();
    Q_EMIT display_title_changed();
}

bool QVX_text_document_session::autosave_blocked() const
{
    return d->autosave_blocked;
}

void QVX_text_document_session::set_autosave_blocked(bool blocked)
{
    if (blocked == d->autosave_blocked)
        return;
    d->autosave_blocked = blocked;
    Q_EMIT display_title_changed();
}

void QVX_text_document_session::retire_autosave()
{
    d->autosave_timer->stop();
    // The manager is found through the QObject parent; a session with another parent or none skips
    // this step.
    if (auto* manager = qobject_cast<QVX_text_document_manager*>(parent()))
        manager->retire_session_conflict_draft_retention(this);
    const bool was_enabled = d->autosave;
    // All fields are reset before the first signal, so slots see the finished state.
    // autosave_changed follows only if autosave had been on.
    d->autosave = false;
    d->autosave_blocked = false;
    ++d->recovery_generation;
    d->recovery_draft_directory.clear();
    d->recovery_draft_path.clear();
    d->recovery_draft_pending = false;
    d->recovery_error_text.clear();
    const QPointer<QVX_text_document_session> alive(this);
    if (was_enabled) {
        Q_EMIT autosave_changed();
        if (!alive)
            return;
    }
    Q_EMIT recovery_draft_changed();
    if (!alive)
        return;
    Q_EMIT display_title_changed();
}

bool QVX_text_document_session::has_pending_reload_confirmation() const
{
    return !d->reload_confirmation_view_ids.isEmpty();
}

void QVX_text_document_session::set_reload_confirmation_pending(const QString& view_id, bool pending)
{
    if (pending) {
        // Accepts only views of this session, and each of them once, so one removal is enough to
        // clear an entry.
        if (!d->view_ids.contains(view_id) || d->reload_confirmation_view_ids.contains(view_id))
            return;
        d->reload_confirmation_view_ids.append(view_id);
        d->autosave_timer->stop();
        return;
    }
    // With views a and b both waiting, clearing a leaves the timer off; clearing b rearms it if
    // the document is dirty and the other conditions hold.
    if (d->reload_confirmation_view_ids.removeAll(view_id) > 0 && d->autosave_may_arm())
        d->start_autosave_timer();
}

QString QVX_text_document_session::error_text() const
{
    // Operation and observation errors live side by side; when both are set the operation error
    // comes first, on a line of its own.
    if (!d->operation_error_text.isEmpty() && !d->observation_error_text.isEmpty())
        return d->operation_error_text + QLatin1Char('\n') + d->observation_error_text;
    return d->operation_error_text.isEmpty() ? d->observation_error_text : d->operation_error_text;
}

void QVX_text_document_session::set_error_text(const QString& text)
{
    set_operation_error_text(text, d->file_path);
}

void QVX_text_document_session::set_operation_error_text(const QString& text, const QString& path)
{
    // No path is kept without a message. The same message for another path still counts as a
    // change, because error_paths differs.
    const QString kept_path = text.isEmpty() ? QString() : path;
    if (text == d->operation_error_text && kept_path == d->operation_error_path)
        return;
    d->operation_error_text = text;
    d->operation_error_path = kept_path;
    Q_EMIT error_text_changed();
}

QStringList QVX_text_document_session::error_paths() const
{
    QStringList paths;
    if (!d->operation_error_path.isEmpty() && !d->operation_error_text.isEmpty())
        paths.append(d->operation_error_path);
    // If both errors concern the current file, its path is listed once.
    if (!d->observation_error_text.isEmpty() && !d->file_path.isEmpty() && !paths.contains(d->file_path))
        paths.append(d->file_path);
    return paths;
}

void QVX_text_document_session::set_observation_error_text(const QString& text)
{
    if (text == d->observation_error_text)
        return;
    const QString before = error_text();
    d->observation_error_text = text;
    if (error_text() != before)
        Q_EMIT error_text_changed();
}

QString QVX_text_document_session::newline_mode() const
{
    return d->newline_mode;
}

void QVX_text_document_session::set_newline_mode(const QString& mode)
{
    if (d->write_pending || d->workspace_close_pending)
        return;
    // "CRLF " and "crlf" are the same value after this, so passing either to a crlf document
    // changes nothing.
    const QString value = normalized_newline_mode(mode);
    if (value == d->newline_mode)
        return;
    d->content_relevant_change();
    d->newline_mode = value;
    d->buffer->set_eol_mode(eol_mode_for(value));
    const QPointer<QVX_text_document_session> alive(this);
    Q_EMIT newline_mode_changed();
    // The new mode may differ from the loaded one, or match it again, so the dirty flag has to be
    // worked out anew.
    if (alive)
        refresh_dirty_from_content();
}

QString QVX_text_document_session::normalized_newline_mode(const QString& mode)
{
    const QString value = mode.trimmed().toLower();
    if (value == QLatin1String("cr") || value == QLatin1String("crlf"))
        return value;
    // Empty and unknown names end here, so the result is one of three values.
    return QStringLiteral("lf");
}

QString QVX_text_document_session::detect_newline_mode(const QByteArray& bytes)
{
    return qvx::text_document_newline_mode(bytes);
}

QString QVX_text_document_session::text() const
{
    return document_text();
}

QString QVX_text_document_session::document_text() const
{
    return d->buffer->document_text();
}

void QVX_text_document_session::set_text(const QString& text)
{
    if (d->write_pending || d->workspace_close_pending || text == document_text())
        return;
    const QPointer<QVX_text_document_session> alive(this);
    replace_document_text(text);
    if (alive)
        Q_EMIT text_changed();
}

void QVX_text_document_session::replace_document_text(const QString& text)
{
    d->buffer->replace_text(text.toUtf8());
}

QByteArray QVX_text_document_session::encoded_document_bytes() const
{
    const QByteArray bytes = d->buffer->document_bytes();
    // A 10-byte text with the BOM flag set gives 13 bytes; document_bytes leaves the mark out.
    return d->has_utf8_bom ? utf8_bom + bytes : bytes;
}

QByteArray QVX_text_document_session::document_bytes() const
{
    return d->buffer->document_bytes();
}

QVX_text_document_buffer* QVX_text_document_session::document_buffer() const
{
    return d->buffer;
}

bool QVX_text_document_session::has_undo_or_redo_history() const
{
    const Quillpane_item* owner = d->buffer->document_owner();
    return owner->send(SCI_CANUNDO) != 0 || owner->send(SCI_CANREDO) != 0;
}

bool QVX_text_document_session::has_utf8_bom() const
{
    return d->has_utf8_bom;
}

bool QVX_text_document_session::source_available() const
{
    return d->has_loaded_capture;
}

bool QVX_text_document_session::content_load_guard() const
{
    return d->loading_text;
}

void QVX_text_document_session::initialize_from_text(const QString& text, const QString& suggested_file_name)
{
    d->suggested_file_name = suggested_file_name;
    const QByteArray bytes = text.toUtf8();
    // Passes the encoded bytes along with the text, so set_loaded_text takes the same path as for
    // a file that was read, but with file_exists false and no BOM.
    set_loaded_text(text, false, detect_newline_mode(bytes), false, bytes, nullptr);
}

void QVX_text_document_session::set_loaded_text(const QString& text, bool file_exists,
                                                const QString& newline_mode, bool has_utf8_bom,
                                                const std::optional<QByteArray>& bytes,
                                                const qvx::Prepared_text_document* prepared)
{
    const QPointer<QVX_text_document_session> alive(this);
    // Cuts the BOM only if the flag is set and the bytes really begin with it, so 13 bytes with a
    // BOM give a view of 10. The view points into the caller's array and copies nothing.
    const QByteArrayView new_bytes =
        bytes
            ? QByteArrayView(*bytes).sliced(has_utf8_bom && bytes->startsWith(utf8_bom) ? utf8_bom.size() : 0)
            : QByteArrayView();
    // Captured and relocated before the buffer is replaced, since replacing the text takes away
    // the lines the markers stand on.
    const QList<int> captured = capture_bookmarks();
    const QList<int> relocated = bytes ? relocated_bookmarks(new_bytes, captured) : QList<int>();
    // Remembers the outer value so that a load inside another load does not clear the flag too
    // early.
    const bool was_loading = d->loading_text;
    d->loading_text = true;
    // Without bytes there is nothing to relocate the bookmarks against, so the owner gets the
    // captured lines before the text that carries them is replaced.
    if (!bytes && d->has_loaded_capture && d->owner()) {
        d->owner()->retain_failed_source_bookmarks(this, captured);
        if (!alive)
            return;
    }
    if (d->occurrence_source)
        d->occurrence_source->clear();
    d->content_relevant_change();
    if (bytes)
        d->buffer->replace_text(new_bytes);
    else
        d->buffer->replace_text(text.toUtf8());
    if (!alive)
        return;
    d->file_exists = file_exists;
    d->has_utf8_bom = has_utf8_bom;
    d->newline_mode = normalized_newline_mode(newline_mode);
    d->buffer->set_eol_mode(eol_mode_for(d->newline_mode));
    // Otherwise an undo could bring back the text from before the load.
    d->buffer->delete_undo_history();
    d->buffer->set_save_point();
    if (!alive)
        return;
    d->buffer->set_read_only(d->read_only_requested);
    // Has to come before the dirty check below, which compares the buffer with the loaded
    // baseline.
    stamp_loaded_disk_state(bytes, prepared);
    if (!alive)
        return;
    adopt_bookmarks(relocated);
    // Must be restored before refresh_dirty_from_content, which returns at once while the flag is
    // set.
    d->loading_text = was_loading;
    // Bookmarks before or after the load are enough to count as a change; with neither, the
    // revision stays as it is.
    if (!captured.isEmpty() || !relocated.isEmpty()) {
        advance_annotation_revision();
        if (!alive)
            return;
    }
    if (d->owner_registers_session()) {
        d->owner()->adopt_closed_bookmarks(this);
        if (!alive)
            return;
    }
    if (d->autosave_blocked) {
        d->autosave_blocked = false;
        Q_EMIT display_title_changed();
        if (!alive)
            return;
    }
    refresh_dirty_from_content();
    if (!alive)
        return;
    Q_EMIT text_changed();
    if (!alive)
        return;
    Q_EMIT file_state_changed();
    if (!alive)
        return;
    Q_EMIT newline_mode_changed();
}
