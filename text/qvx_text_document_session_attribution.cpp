/*
 * Shows attribution per line, or a single status message, as text in the document's margin. A
 * caller captures a snapshot while attribution is wanted and not deferred, then hands its result
 * back with that snapshot; a snapshot that no longer matches the document is refused. A zero-delay
 * timer writes accepted results in short slices, and they count as presented once the last row is
 * done. Invalidation raises a shared generation number, drops the result and uses the same timer
 * to erase leftover labels. Signal handlers may destroy the session, so methods that continue
 * after invalidating check a QPointer first.
 */
#include "quillpane/quillpane_item.h"
#include "text/qvx_text_document_session_private.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

constexpr int label_style = STYLE_LINENUMBER;
constexpr qsizetype short_text_limit = 128;
constexpr qsizetype secondary_text_limit = 1024;
constexpr qsizetype total_text_bytes_limit = 4194304;
// A slice ends at whichever comes first, this time or the row limit below, so a long document does
// not block the event loop.
constexpr qint64 population_slice_ms = 2;
constexpr int population_row_limit = 256;

// Field lengths are checked before they are added, so one entry contributes at most 2 * (128 + 128
// + 1024) = 2560 bytes and the sum cannot overflow. At that size 1638 entries fit and the 1639th
// exceeds the total.
bool entries_fit(const QList<qvx::text::Attribution_entry>& entries)
{
    qsizetype total = 0;
    for (const auto& entry : entries) {
        if (entry.identity.size() > short_text_limit || entry.primary.size() > short_text_limit ||
            entry.secondary.size() > secondary_text_limit)
            return false;
        // QString sizes count UTF-16 units of two bytes each.
        total += 2 * (entry.identity.size() + entry.primary.size() + entry.secondary.size());
        if (total > total_text_bytes_limit)
            return false;
    }
    return true;
}

// Accepts one of two shapes: a status with no entries and no line map, or a line map with exactly
// one index per snapshot line. An index of -1 marks a line without an entry. With three lines and
// two entries, {0, -1, 1} passes, while an index of 2 is rejected. Later code indexes entries
// without further range checks and relies on this.
bool attribution_is_valid(const qvx::text::Source_snapshot& snapshot,
                          const qvx::text::Source_attribution& attribution)
{
    if (!attribution.status.isEmpty()) {
        if (!attribution.entries.isEmpty() || !attribution.line_entries.isEmpty() ||
            attribution.status.size() > short_text_limit)
            return false;
    } else {
        if (attribution.line_entries.size() != snapshot.line_count ||
            attribution.line_entries.size() < attribution.entries.size())
            return false;
        for (const int index : attribution.line_entries) {
            if (index < -1 || index >= attribution.entries.size())
                return false;
        }
    }
    return entries_fit(attribution.entries);
}

}

// Creates the timer that the other methods use without a null check, so this must run before any
// of them.
void QVX_text_document_session_private::initialize_source_attribution()
{
    attribution_population_timer = new QTimer(q);
    attribution_population_timer->setSingleShot(true);
    QObject::connect(attribution_population_timer, &QTimer::timeout, q,
                     [this] { populate_source_attribution_margin(); });
    using Session = QVX_text_document_session;
    // These changes can alter whether attribution is wanted or what it describes, so each one
    // discards the current result and announces new demand.
    for (auto signal : {&Session::file_state_changed, &Session::mode_changed, &Session::read_only_changed,
                        &Session::newline_mode_changed, &Session::render_markdown_changed})
        QObject::connect(q, signal, q, &Session::source_attribution_source_changed);
    // The settled-empty and failed flags outlive an ordinary invalidation. A new path clears them,
    // because they describe the previous file.
    QObject::connect(q, &Session::file_path_changed, q, [this] {
        attribution_settled_empty = false;
        attribution_failed = false;
        q->source_attribution_source_changed();
    });
    QObject::connect(q, &Session::view_count_changed, q, [this] {
        // Closing one of several views changes nothing here; losing the last one makes attribution
        // unwanted.
        if (view_ids.isEmpty())
            q->source_attribution_source_changed();
    });
}

// Wanting attribution is separate from deferral, which callers test in addition. Rendered markdown
// rules it out, but markdown shown as source does not.
bool QVX_text_document_session_private::source_attribution_wanted() const
{
    return source_attribution_enabled && !attribution_requesting_views.isEmpty() && !view_ids.isEmpty() &&
           !file_path.isEmpty() && has_loaded_capture && !workspace_close_pending &&
           !(q->markdown() && render_markdown);
}

void QVX_text_document_session_private::set_source_attribution_failed(bool failed)
{
    if (failed == attribution_failed)
        return;
    attribution_failed = failed;
    Q_EMIT q->source_attribution_presentation_changed();
}

// Runs one slice of margin work and rearms the timer until the cursor reaches the end. With a
// result pending it writes labels and blanks stale rows; with none pending it only erases. The
// native extent is one past the last row that may still hold margin text, so erasing knows where
// to stop.
void QVX_text_document_session_private::populate_source_attribution_margin()
{
    const QPointer<QVX_text_document_session> alive(q);
    // The document may have changed between slices. Invalidation resets the cursor and schedules
    // its own erasing pass, so this slice must not go on.
    if (attribution_population_pending && !q->source_snapshot_current(attribution_snapshot)) {
        q->invalidate_source_attribution();
        return;
    }
    Quillpane_item* item = buffer->document_owner();
    // After a rebinding or a line change, old labels may sit on any row. The extent therefore
    // widens to the whole document and the pass restarts from the top.
    if (attribution_native_extent > 0 && (item->native_binding_revision() != attribution_extent_binding ||
                                          item->line_revision() != attribution_extent_line)) {
        attribution_native_extent = int(item->send(SCI_GETLINECOUNT));
        attribution_cursor = 0;
        attribution_extent_binding = item->native_binding_revision();
        attribution_extent_line = item->line_revision();
    }
    const bool has_status = !attribution.status.isEmpty();
    const int rows =
        !attribution_population_pending ? 0 : (has_status ? 1 : int(attribution.line_entries.size()));
    // Covers new rows and old labels alike: replacing five labelled rows with a status writes row
    // 0 and blanks rows 1 to 4.
    const int end = std::max(rows, attribution_native_extent);
    const std::uint64_t generation = attribution_generation;
    QElapsedTimer clock;
    clock.start();
    for (int written = 0; attribution_cursor < end; ++written) {
        // The first row is exempt from both limits, so every slice makes progress even if the
        // clock has already run out.
        if (written > 0 && (written >= population_row_limit || clock.elapsed() > population_slice_ms))
            break;
        const int row = attribution_cursor++;
        QByteArray label;
        if (row < rows && has_status) {
            label = attribution.status.toUtf8();
        } else if (row < rows) {
            const int index = attribution.line_entries[row];
            // A run of lines sharing an entry is labelled on its first row only: {0, 0, 1, 1, -1,
            // 1} puts labels on rows 0, 2 and 5.
            if (index >= 0 && (row == 0 || attribution.line_entries[row - 1] != index))
                label = qvx::text::attribution_label(attribution.entries[index]);
        }
        if (!label.isEmpty()) {
            item->send(SCI_MARGINSETSTYLE, uptr_t(row), label_style);
            item->sends(SCI_MARGINSETTEXT, uptr_t(row), label.constData());
            // Raised at once rather than at the end, so that if the pass is abandoned midway, the
            // next one still erases this row.
            attribution_native_extent = std::max(attribution_native_extent, row + 1);
            attribution_last_labelled_row = std::max(attribution_last_labelled_row, row + 1);
        } else if (row < attribution_native_extent) {
            item->send(SCI_MARGINSETTEXT, uptr_t(row), 0);
        }
        // Sending to the editor may run other code. If that destroyed the session or started a new
        // generation, the locals here are stale and the cursor belongs to another pass.
        if (!alive || attribution_generation != generation)
            return;
    }
    if (attribution_cursor < end) {
        attribution_population_timer->start(0);
        return;
    }
    // Rows beyond the last label are now blank, so the extent can shrink; after a purely erasing
    // pass it becomes 0.
    attribution_native_extent = attribution_last_labelled_row;
    if (attribution_population_pending) {
        attribution_presented = true;
        attribution_population_pending = false;
        Q_EMIT q->source_attribution_presentation_changed();
    }
}

bool QVX_text_document_session::source_attribution_enabled() const
{
    return d->source_attribution_enabled;
}

void QVX_text_document_session::set_source_attribution_enabled(bool enabled)
{
    if (enabled == d->source_attribution_enabled)
        return;
    d->source_attribution_enabled = enabled;
    const QPointer<QVX_text_document_session> alive(this);
    invalidate_source_attribution();
    if (!alive)
        return;
    Q_EMIT source_attribution_demand_changed();
    if (alive)
        Q_EMIT source_attribution_enabled_changed();
}

// Records one view's request. Hiding a view also drops its deferral, so a hidden view cannot hold
// back the others, while one visible deferring view defers the whole session.
void QVX_text_document_session::set_source_attribution_view(QObject* view, bool visible, bool deferred)
{
    const bool wanted_before = d->source_attribution_wanted();
    const bool deferred_before = source_attribution_deferred();
    if (visible) {
        d->attribution_requesting_views.insert(view);
        if (deferred)
            d->attribution_deferring_views.insert(view);
        else
            d->attribution_deferring_views.remove(view);
    } else {
        d->attribution_requesting_views.remove(view);
        d->attribution_deferring_views.remove(view);
    }
    // Compares the combined state, not this view's own. A second visible view joining without
    // deferral leaves an existing result in place.
    if (d->source_attribution_wanted() == wanted_before && source_attribution_deferred() == deferred_before)
        return;
    const QPointer<QVX_text_document_session> alive(this);
    invalidate_source_attribution();
    if (alive)
        Q_EMIT source_attribution_demand_changed();
}

bool QVX_text_document_session::source_attribution_requested() const
{
    return d->source_attribution_wanted();
}

bool QVX_text_document_session::source_attribution_deferred() const
{
    return !d->attribution_deferring_views.isEmpty();
}

// A finished lookup still counts as loading while its rows are being written. A status message, a
// settled empty result or deferral ends it.
bool QVX_text_document_session::source_attribution_loading() const
{
    return (d->attribution_loading || d->attribution_population_pending) && d->source_attribution_wanted() &&
           !source_attribution_deferred() && !d->attribution_settled_empty && !d->attribution_presented &&
           d->attribution.status.isEmpty();
}

void QVX_text_document_session::set_source_attribution_loading(bool loading)
{
    if (loading == d->attribution_loading)
        return;
    d->attribution_loading = loading;
    Q_EMIT source_attribution_presentation_changed();
}

std::optional<qvx::text::Source_snapshot>
QVX_text_document_session::capture_source_snapshot(qint64 byte_limit, int line_limit) const
{
    if (!d->source_attribution_wanted() || source_attribution_deferred())
        return std::nullopt;
    const Quillpane_item* item = d->buffer->document_owner();
    const qint64 length = item->send(SCI_GETTEXTLENGTH);
    // Sizes are checked before the document is encoded, so an oversized one is never copied. The
    // BOM counts as three bytes: with a limit of 100, a document with a BOM may hold 97 bytes of
    // text.
    if (length < 0 || length + (d->has_utf8_bom ? 3 : 0) > byte_limit)
        return std::nullopt;
    const qint64 lines = item->send(SCI_GETLINECOUNT);
    if (lines > line_limit || lines <= 0)
        return std::nullopt;
    qvx::text::Source_snapshot snapshot = source_attribution_identity();
    snapshot.bytes = encoded_document_bytes();
    // The identity was taken before encoding, so checking again ensures that the bytes and the
    // revisions describe the same state.
    if (!source_snapshot_current(snapshot))
        return std::nullopt;
    return snapshot;
}

// Leaves the bytes empty, which keeps the frequent currency checks from copying the document.
qvx::text::Source_snapshot QVX_text_document_session::source_attribution_identity() const
{
    const Quillpane_item* item = d->buffer->document_owner();
    qvx::text::Source_snapshot snapshot;
    snapshot.document_id = d->document_id;
    snapshot.file_path = d->file_path;
    snapshot.generation = d->attribution_generation;
    snapshot.content_revision = item->native_content_revision();
    snapshot.binding_revision = item->native_binding_revision();
    snapshot.line_count = int(item->send(SCI_GETLINECOUNT));
    snapshot.has_bom = d->has_utf8_bom;
    return snapshot;
}

// Bytes are not compared; the content revision represents them. The generation also makes
// snapshots from before an invalidation stale when the text itself is unchanged.
bool QVX_text_document_session::source_snapshot_current(const qvx::text::Source_snapshot& snapshot) const
{
    if (!d->source_attribution_wanted() || source_attribution_deferred())
        return false;
    const qvx::text::Source_snapshot present = source_attribution_identity();
    return snapshot.document_id == present.document_id && snapshot.file_path == present.file_path &&
           snapshot.generation == present.generation &&
           snapshot.content_revision == present.content_revision &&
           snapshot.binding_revision == present.binding_revision &&
           snapshot.line_count == present.line_count && snapshot.has_bom == present.has_bom;
}

// A stale snapshot is refused quietly, whereas a malformed result also sets the failed flag; both
// leave the existing result untouched. Success means accepted, not yet visible, since the timer
// still has to fill the margin.
bool QVX_text_document_session::apply_source_attribution(const qvx::text::Source_snapshot& snapshot,
                                                         qvx::text::Source_attribution attribution)
{
    if (!source_snapshot_current(snapshot))
        return false;
    if (!attribution_is_valid(snapshot, attribution)) {
        d->set_source_attribution_failed(true);
        return false;
    }
    d->attribution_population_timer->stop();
    d->attribution_presented = false;
    d->attribution_population_pending = true;
    d->attribution_settled_empty = false;
    d->attribution_loading = false;
    d->attribution_failed = false;
    d->attribution_cursor = 0;
    d->attribution_last_labelled_row = 0;
    d->attribution_snapshot = snapshot;
    // Later checks need only the identity, so the copy of the document is released.
    d->attribution_snapshot.bytes.clear();
    d->attribution = std::move(attribution);
    d->attribution_population_timer->start(0);
    Q_EMIT source_attribution_presentation_changed();
    return true;
}

void QVX_text_document_session::set_source_attribution_status(const QString& status)
{
    const QPointer<QVX_text_document_session> alive(this);
    // Raises the generation first, so lookups still in flight for older snapshots cannot overwrite
    // this status. The identity passed to apply below is taken afterwards and carries the new
    // generation.
    invalidate_source_attribution();
    if (!alive)
        return;
    // An empty status means the lookup ended with nothing to show, which stops the loading state
    // without writing to the margin.
    if (status.isEmpty()) {
        d->attribution_settled_empty = true;
        Q_EMIT source_attribution_presentation_changed();
        return;
    }
    qvx::text::Source_attribution attribution;
    attribution.status = qvx::text::single_line_label(status.left(short_text_limit));
    apply_source_attribution(source_attribution_identity(), std::move(attribution));
}

// Safe to call repeatedly: without leftover labels it merely resets state and signals. It leaves
// the settled-empty and failed flags alone.
void QVX_text_document_session::invalidate_source_attribution()
{
    ++d->attribution_generation;
    d->attribution_presented = false;
    d->attribution_population_pending = false;
    d->attribution_loading = false;
    d->attribution_cursor = 0;
    d->attribution_last_labelled_row = 0;
    d->attribution = {};
    d->attribution_snapshot = {};
    d->attribution_population_timer->stop();
    const Quillpane_item* item = d->buffer->document_owner();
    const bool stamp_unchanged = item->native_binding_revision() == d->attribution_extent_binding &&
                                 item->line_revision() == d->attribution_extent_line;
    if (d->attribution_native_extent > 0 && stamp_unchanged) {
        d->attribution_population_timer->start(0);
    } else if (d->attribution_native_extent > 0) {
        // Must run before the stamps are updated below, because it detects the change by comparing
        // against the old ones.
        refresh_source_attribution_native_extent();
        if (d->attribution_native_extent > 0)
            d->attribution_population_timer->start(0);
    }
    d->attribution_extent_binding = item->native_binding_revision();
    d->attribution_extent_line = item->line_revision();
    Q_EMIT source_attribution_presentation_changed();
}

void QVX_text_document_session::source_attribution_source_changed()
{
    const QPointer<QVX_text_document_session> alive(this);
    invalidate_source_attribution();
    if (alive)
        Q_EMIT source_attribution_demand_changed();
}

void QVX_text_document_session::refresh_source_attribution_native_extent()
{
    const Quillpane_item* item = d->buffer->document_owner();
    if (d->attribution_native_extent <= 0 ||
        (item->native_binding_revision() == d->attribution_extent_binding &&
         item->line_revision() == d->attribution_extent_line))
        return;
    d->attribution_native_extent = int(item->send(SCI_GETLINECOUNT));
    d->attribution_cursor = 0;
}

// Returns null until population has finished, once the document has moved on, and for lines
// without an entry, including all lines under a status. The pointer refers to the stored result
// and is valid only until that is replaced or invalidated.
const qvx::text::Attribution_entry* QVX_text_document_session::source_attribution_entry(int line) const
{
    if (!d->attribution_presented || !source_snapshot_current(d->attribution_snapshot) || line < 0 ||
        line >= d->attribution.line_entries.size())
        return nullptr;
    const int index = d->attribution.line_entries[line];
    return index < 0 ? nullptr : &d->attribution.entries[index];
}

// Gives the label for any line of a run, including those whose margin row is left blank.
QByteArray QVX_text_document_session::source_attribution_label(int line) const
{
    const qvx::text::Attribution_entry* entry = source_attribution_entry(line);
    return entry ? qvx::text::attribution_label(*entry) : QByteArray();
}

void QVX_text_document_session::activate_source_attribution(int line)
{
    const qvx::text::Attribution_entry* entry = source_attribution_entry(line);
    if (entry && !entry->identity.isEmpty())
        Q_EMIT source_attribution_activated(entry->identity, d->attribution.request_id);
}

bool QVX_text_document_session::source_attribution_applied() const
{
    return d->attribution_presented;
}

bool QVX_text_document_session::source_attribution_failed() const
{
    return d->attribution_failed;
}

// Available as soon as a result is accepted, before it is presented, and empty for a status. The
// reference follows the stored result, so its contents change with the next apply or invalidation.
const QList<int>& QVX_text_document_session::source_attribution_line_entries() const
{
    return d->attribution.line_entries;
}
