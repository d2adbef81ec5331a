/*
 * Keeps a document's bookmarks as markers in the native editor and mirrors them in an ascending
 * list of 1-based line numbers that can be read without scanning. The list carries a stamp of the
 * editor's line, marker and binding revisions and counts as current only while that stamp still
 * matches. An edit that moves lines makes the list invalid and arms a timer, and
 * refresh_bookmark_projection rescans the markers in short slices until it can publish a new list.
 * Until then query_bookmarks and capture_bookmarks read the editor directly. Changes to the
 * bookmarks raise annotation_revision, which is how a stale query or a pending reveal is
 * recognised.
 */
#include "quillpane/quillpane_item.h"
#include "quillpane/quillpane_occurrences.h"
#include "text/bookmark_relocation.h"
#include "text/qvx_text_document_manager.h"
#include "text/qvx_text_document_session_private.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

constexpr int bookmark_marker = 0;
// Lines examined in one scan call. The full scans pass it as the result limit too, so a step in
// which every line is bookmarked still ends on the line budget and not on the limit.
constexpr int scan_step = 4096;
// Upper bound on the lines one query returns, whatever limit the caller asks for.
constexpr int query_result_limit = 1024;
constexpr int refresh_delay_ms = 80;
// Time after which a refresh gives way to the event loop. It is checked between steps, so a
// refresh gets through at least one step of scan_step lines.
constexpr qint64 refresh_slice_ms = 1;
const QByteArray utf8_bom("\xEF\xBB\xBF");

int editor_line_count(const Quillpane_item* owner)
{
    return int(owner->send(SCI_GETLINECOUNT));
}

QVariantMap bookmark_refusal(const char* code)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error_code"), QString::fromLatin1(code)}};
}

}

QVX_text_document_manager* QVX_text_document_session_private::owner() const
{
    return qobject_cast<QVX_text_document_manager*>(q->parent());
}

// A session can have a manager as its parent without being the one found under its document id.
// Loading hands bookmarks to or from the manager only when this holds.
bool QVX_text_document_session_private::owner_registers_session() const
{
    const QVX_text_document_manager* manager = owner();
    return manager && manager->session_for_document_id(document_id) == q;
}

// Line moves, marker changes and a new native binding each alter the stamp, so comparing two
// stamps tells whether line numbers read earlier still hold.
QVX_text_document_session_private::Bookmark_stamp QVX_text_document_session_private::bookmark_stamp() const
{
    const Quillpane_item* item = buffer->document_owner();
    return {item->line_revision(), item->marker_revision(), item->native_binding_revision()};
}

// Replaces the list and stamps it with the editor's present revisions, so it must be called only
// with lines that match the editor now. The fields are set before the signal, which lets a slot
// read a projection that is already valid.
void QVX_text_document_session_private::publish_bookmark_snapshot(const QVariantList& lines)
{
    snapshot_stamp = bookmark_stamp();
    snapshot_published = true;
    has_bookmarks = !lines.isEmpty();
    bookmark_snapshot = lines;
    Q_EMIT q->bookmarks_changed();
}

// Marks the list as outdated but keeps its old lines, and throws away any half-finished scan.
void QVX_text_document_session_private::invalidate_bookmark_projection()
{
    const bool was_published = snapshot_published;
    snapshot_published = false;
    projection_scan_line = 0;
    projection_scan_lines.clear();
    // A running timer is left alone, so a steady stream of edits cannot keep pushing the refresh
    // back.
    if (!bookmark_refresh_timer->isActive())
        bookmark_refresh_timer->start(refresh_delay_ms);
    // Only the step from valid to invalid is announced; further edits before the next publish stay
    // silent.
    if (was_published)
        Q_EMIT q->bookmarks_changed();
}

// Call this before relying on bookmarks or occurrences: when disabled, the occurrence source stays
// null. The empty snapshot published at the end gives the session a current list to start from.
void QVX_text_document_session::initialize_bookmarks(bool enabled)
{
    d->bookmarks_enabled = enabled;
    if (!enabled)
        return;
    d->occurrence_source = new Quillpane_occurrences(*d->buffer->document_owner(), this);
    connect(d->occurrence_source, &Quillpane_occurrences::occurrence_rows_changed, this,
            &QVX_text_document_session::occurrence_rows_changed);
    d->seen_line_revision = d->buffer->document_owner()->line_revision();
    d->publish_bookmark_snapshot({});
}

bool QVX_text_document_session::bookmarks_enabled() const
{
    return d->bookmarks_enabled;
}

bool QVX_text_document_session::bookmarks_adopted() const
{
    return d->bookmarks_adopted;
}

void QVX_text_document_session::set_bookmarks_adopted(bool adopted)
{
    d->bookmarks_adopted = adopted;
}

QString QVX_text_document_session::bookmark_identity() const
{
    return d->bookmark_identity;
}

void QVX_text_document_session::set_bookmark_identity(const QString& identity)
{
    d->bookmark_identity = identity;
}

bool QVX_text_document_session::bookmark_mutating() const
{
    return d->bookmark_mutating;
}

// The lines may be outdated when "valid" is false. Revisions travel as decimal strings because a
// 64-bit count can exceed what a double holds exactly.
QVariantMap QVX_text_document_session::bookmark_projection() const
{
    return {{QStringLiteral("lines"), d->bookmark_snapshot},
            {QStringLiteral("valid"), bookmark_snapshot_current()},
            {QStringLiteral("source"), QVariant::fromValue<QObject*>(d->buffer->document_owner())},
            {QStringLiteral("binding_revision"), QString::number(d->snapshot_stamp.binding)},
            {QStringLiteral("line_revision"), QString::number(d->snapshot_stamp.line)},
            {QStringLiteral("marker_revision"), QString::number(d->snapshot_stamp.marker)}};
}

bool QVX_text_document_session::bookmark_snapshot_current() const
{
    return d->snapshot_published && d->snapshot_stamp == d->bookmark_stamp();
}

std::uint64_t QVX_text_document_session::annotation_revision() const
{
    return d->annotation_revision;
}

void QVX_text_document_session::advance_annotation_revision()
{
    ++d->annotation_revision;
    Q_EMIT annotation_revision_changed();
}

// Moves the revision forward only. A lower or equal value is ignored, so a number already handed
// out never comes back with another meaning.
void QVX_text_document_session::raise_annotation_revision(std::uint64_t revision)
{
    if (revision <= d->annotation_revision)
        return;
    d->annotation_revision = revision;
    Q_EMIT annotation_revision_changed();
}

// Sets or clears the marker on a 1-based line, then patches the snapshot in place if nothing else
// changed meanwhile, or else invalidates it. The result map holds "ok" with either an error code
// or the new annotation revision.
QVariantMap QVX_text_document_session::set_bookmark(int line, bool on)
{
    QVX_text_document_manager* manager = d->owner();
    if (!manager || !manager->bookmarks_available() || !manager->bookmark_mutation_allowed(this))
        return bookmark_refusal("unavailable");
    Quillpane_item* item = d->buffer->document_owner();
    if (line < 1 || line > editor_line_count(item))
        return bookmark_refusal("invalid_line");
    // Asking for the state the line already has succeeds without a new revision or signal. It also
    // means the patch below never inserts a duplicate.
    if (has_bookmark(line) == on)
        return {{QStringLiteral("ok"), true},
                {QStringLiteral("changed"), false},
                {QStringLiteral("annotation_revision"), QString::number(d->annotation_revision)}};

    // Sending to the editor and emitting signals can run slots that delete this session, so the
    // pointer is tested after each such step before d is touched again.
    const QPointer<QVX_text_document_session> alive(this);
    const bool was_current = bookmark_snapshot_current();
    const std::uint64_t content_before = item->native_content_revision();
    const std::uint64_t binding_before = item->native_binding_revision();
    const std::uint64_t marker_before = item->marker_revision();
    // While this is set, query_bookmarks and adopt_prepared_document refuse to run, so code called
    // from within the send cannot see or replace a half-made change.
    d->bookmark_mutating = true;
    ++d->annotation_revision;
    if (on) {
        // Raised before the marker exists, so that code reacting to the send already treats the
        // document as bookmarked. A removal leaves the flag alone; the next publish works it out
        // from the list.
        d->has_bookmarks = true;
        item->send(SCI_MARKERADD, uptr_t(line - 1), bookmark_marker);
    } else {
        // With -1 the editor drops all markers on the line, including repeated copies of the same
        // one, where a marker number would delete a single copy.
        item->send(SCI_MARKERDELETE, uptr_t(line - 1), -1);
    }
    if (!alive)
        return bookmark_refusal("unavailable");
    d->bookmark_mutating = false;

    // The old list can be patched only if it was current and this call made the sole change: same
    // text, same binding, and a marker revision exactly one higher. Otherwise a rescan has to find
    // the lines.
    if (was_current && item->native_content_revision() == content_before &&
        item->native_binding_revision() == binding_before && item->marker_revision() == marker_before + 1) {
        QVariantList lines = d->bookmark_snapshot;
        // Finds the first bookmark at or after the line, which relies on ascending order. With {3,
        // 9}, adding 5 stops at 9 and gives {3, 5, 9}; removing 9 stops at 9 itself and gives {3}.
        const auto at = std::find_if(lines.begin(), lines.end(),
                                     [line](const QVariant& value) { return value.toInt() >= line; });
        if (on)
            lines.insert(at, line);
        else if (at != lines.end())
            lines.erase(at);
        d->publish_bookmark_snapshot(lines);
    } else {
        d->invalidate_bookmark_projection();
    }
    if (!alive)
        return bookmark_refusal("unavailable");
    Q_EMIT annotation_revision_changed();
    if (!alive)
        return bookmark_refusal("unavailable");
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("changed"), true},
            {QStringLiteral("annotation_revision"), QString::number(d->annotation_revision)}};
}

bool QVX_text_document_session::toggle_bookmark(int line)
{
    return set_bookmark(line, !has_bookmark(line)).value(QStringLiteral("ok")).toBool();
}

// Scans a single line with a budget and limit of one. It asks the editor and not the snapshot, so
// the answer holds even while the snapshot is outdated. A line below 1 gives false.
bool QVX_text_document_session::has_bookmark(int line)
{
    int next = line;
    return !scan_bookmarks(next, line, 1, 1).isEmpty();
}

// Translates between the 1-based lines used here and the 0-based lines of the editor. On return
// next_line is where to continue, or 0 when the scan is finished or the range was invalid. A
// caller that loops must therefore stop at 0.
QList<int> QVX_text_document_session::scan_bookmarks(int& next_line, int last_line, int scan_budget,
                                                     int limit, int* scanned_lines)
{
    if (scanned_lines)
        *scanned_lines = 0;
    if (next_line < 1 || last_line < 1) {
        next_line = 0;
        return {};
    }
    const Quillpane_item::Marker_scan scan = d->buffer->document_owner()->scan_exclusive_marker_lines(
        bookmark_marker, next_line - 1, last_line - 1, scan_budget, limit);
    QList<int> lines;
    lines.reserve(qsizetype(scan.lines.size()));
    for (const int line : scan.lines)
        lines.append(line + 1);
    // The same shift serves the end mark: a next line of -1 becomes 0, and 4096 becomes 4097.
    next_line = scan.next_line + 1;
    if (scanned_lines)
        *scanned_lines = scan.examined;
    return lines;
}

// Answers one page of bookmarks between two inclusive lines. A nonzero "next_line" is where the
// following call should start. Since a scan covers at most scan_step lines, a page can be empty
// and still have more to come.
QVariantMap QVX_text_document_session::query_bookmarks(int first_line, int last_line, int limit,
                                                       int scan_budget)
{
    const QVX_text_document_manager* manager = d->owner();
    if (!manager || !manager->bookmarks_available() || !d->has_loaded_capture || !d->bookmarks_adopted ||
        d->loading_text || d->bookmark_mutating)
        return bookmark_refusal("unavailable");
    if (first_line <= 0 || last_line < first_line || scan_budget < 0 || limit <= 0)
        return bookmark_refusal("invalid_arguments");

    // Remembered so that a change of bookmarks during the scan is reported as "stale" and not
    // returned under the wrong revision.
    const std::uint64_t revision = d->annotation_revision;
    const int effective_limit = std::min(limit, query_result_limit);
    QVariantList lines;
    int next_line = 0;
    int scanned = 0;
    if (bookmark_snapshot_current()) {
        for (const QVariant& value : std::as_const(d->bookmark_snapshot)) {
            const int line = value.toInt();
            if (line < first_line)
                continue;
            if (line > last_line)
                break;
            if (lines.size() == effective_limit) {
                next_line = line;
                break;
            }
            lines.append(line);
        }
    } else {
        next_line = first_line;
        // A budget of 0 forbids touching the editor: the answer is empty and next_line stays at
        // first_line, so the caller can ask again later.
        if (scan_budget != 0) {
            for (const int line : scan_bookmarks(next_line, last_line, std::min(scan_budget, scan_step),
                                                 effective_limit, &scanned))
                lines.append(line);
        }
    }
    if (d->annotation_revision != revision)
        return bookmark_refusal("stale");
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("lines"), lines},
            {QStringLiteral("next_line"), next_line},
            {QStringLiteral("scanned_lines"), scanned},
            {QStringLiteral("annotation_revision"), QString::number(revision)}};
}

// Returns the complete list at once, for callers that cannot wait for the timer. With an outdated
// snapshot it walks the whole document without yielding, which costs time in a large one.
QList<int> QVX_text_document_session::capture_bookmarks()
{
    if (!d->bookmarks_enabled || !d->has_bookmarks)
        return {};
    QList<int> lines;
    if (bookmark_snapshot_current()) {
        for (const QVariant& value : std::as_const(d->bookmark_snapshot))
            lines.append(value.toInt());
        return lines;
    }
    const int line_count = editor_line_count(d->buffer->document_owner());
    for (int next = 1; next != 0;)
        lines.append(scan_bookmarks(next, line_count, scan_step, scan_step));
    return lines;
}

// Replaces all bookmarks with the given lines, which must be ascending. It raises the annotation
// revision without emitting annotation_revision_changed, so the caller has to compare the revision
// before and after and emit the signal itself.
void QVX_text_document_session::adopt_bookmarks(const QList<int>& lines)
{
    if (!d->bookmarks_enabled)
        return;
    Quillpane_item* item = d->buffer->document_owner();
    d->seen_line_revision = item->line_revision();
    // With nothing to remove and nothing to place, only the stamp is renewed; the annotation
    // revision stays as it was.
    if (!d->has_bookmarks && lines.isEmpty()) {
        d->publish_bookmark_snapshot({});
        return;
    }
    const std::uint64_t content_before = item->native_content_revision();
    const std::uint64_t binding_before = item->native_binding_revision();
    // The earlier value is put back afterwards, so a call made during another mutation does not
    // end that one's protection.
    const bool was_mutating = std::exchange(d->bookmark_mutating, true);
    ++d->annotation_revision;
    item->send(SCI_MARKERDELETEALL, bookmark_marker);
    d->has_bookmarks = !lines.isEmpty();
    const int line_count = editor_line_count(item);
    QVariantList placed;
    int previous = 0;
    for (const int line : lines) {
        // Lines past the end land on the last line, and repeats are dropped by comparing with the
        // previous one. In a 10-line text {3, 12, 15} clamps to 3, 10, 10 and places {3, 10}.
        const int clamped = std::clamp(line, 1, std::max(line_count, 1));
        if (clamped == previous)
            continue;
        item->send(SCI_MARKERADD, uptr_t(clamped - 1), bookmark_marker);
        placed.append(clamped);
        previous = clamped;
    }
    d->bookmark_mutating = was_mutating;
    // A refresh armed earlier is pointless once the placed lines are published. If the text or
    // binding changed after all, the invalidation below arms the timer again.
    d->bookmark_refresh_timer->stop();
    if (item->native_content_revision() == content_before &&
        item->native_binding_revision() == binding_before)
        d->publish_bookmark_snapshot(placed);
    else
        d->invalidate_bookmark_projection();
}

// Works out where bookmarks of the present text belong in new_bytes, without moving any marker.
// The old text is read in pieces through a callback, so the editor's content need not be copied as
// a whole.
QList<int> QVX_text_document_session::relocated_bookmarks(QByteArrayView new_bytes,
                                                          const QList<int>& old_lines) const
{
    if (old_lines.isEmpty())
        return {};
    const QVX_text_document_manager* manager = d->owner();
    const qvx::text::Bookmark_line_alignment alignment =
        manager ? manager->bookmark_line_alignment() : qvx::text::Bookmark_line_alignment();
    // The loaded capture equals the text in the editor only while there are no unsaved edits.
    // Otherwise the old lines refer to the editor's own text, which must be read instead.
    if (d->dirty || !d->has_loaded_capture) {
        const Quillpane_item* item = d->buffer->document_owner();
        const auto read_editor = [item](qint64 offset, char* destination, qint64 length) {
            // The engine writes a terminating NUL after the range.
            QByteArray range(length + 1, Qt::Uninitialized);
            Sci_TextRangeFull request{{offset, offset + length}, range.data()};
            item->send(SCI_GETTEXTRANGEFULL, 0, reinterpret_cast<sptr_t>(&request));
            std::copy_n(range.constData(), length, destination);
        };
        return qvx::text::relocate_text_document_bookmarks(item->send(SCI_GETLENGTH), read_editor, new_bytes,
                                                           old_lines, alignment);
    }
    QByteArrayView old_bytes = d->loaded_capture;
    // The capture holds the file as it was on disk. Its three BOM bytes are skipped so that offset
    // 0 is the first byte of text, as it is in the editor.
    if (d->loaded_has_utf8_bom && old_bytes.startsWith(utf8_bom))
        old_bytes = old_bytes.sliced(utf8_bom.size());
    const auto read_capture = [old_bytes](qint64 offset, char* destination, qint64 length) {
        std::copy_n(old_bytes.data() + offset, length, destination);
    };
    return qvx::text::relocate_text_document_bookmarks(old_bytes.size(), read_capture, new_bytes, old_lines,
                                                       alignment);
}

// Reacts to edits that change the line structure; typing within a line leaves the line revision
// alone and ends here early.
void QVX_text_document_session::bookmark_content_changed()
{
    const std::uint64_t line_revision = d->buffer->document_owner()->line_revision();
    const bool moved = line_revision != d->seen_line_revision;
    // Recorded before the early return, so line changes made while loading or while disabled are
    // not mistaken for a later edit.
    d->seen_line_revision = line_revision;
    if (!d->bookmarks_enabled || d->loading_text || !moved)
        return;
    if (d->has_bookmarks) {
        const QPointer<QVX_text_document_session> alive(this);
        ++d->annotation_revision;
        d->invalidate_bookmark_projection();
        if (alive)
            Q_EMIT annotation_revision_changed();
        return;
    }
    // Without bookmarks there is nothing to rescan, so an empty list is stamped afresh at once and
    // no timer is needed.
    d->publish_bookmark_snapshot({});
}

// Rebuilds the snapshot over as many calls as it takes, keeping its place in projection_scan_line.
// For 10000 lines that place goes 4096, 8192, 10000, and only then is the list published.
void QVX_text_document_session::refresh_bookmark_projection()
{
    if (bookmark_snapshot_current())
        return;
    const auto present = d->bookmark_stamp();
    // Lines gathered before the editor changed may have moved, so a scan begun under another stamp
    // starts over.
    if (d->projection_scan_line != 0 && present != d->projection_scan_stamp) {
        d->projection_scan_line = 0;
        d->projection_scan_lines.clear();
    }
    if (d->projection_scan_line == 0)
        d->projection_scan_stamp = present;
    // A document without bookmarks counts as zero lines here, which skips the loop and publishes
    // an empty list.
    const int line_count = d->has_bookmarks ? editor_line_count(d->buffer->document_owner()) : 0;
    QElapsedTimer clock;
    clock.start();
    while (d->projection_scan_line < line_count) {
        int next = d->projection_scan_line + 1;
        d->projection_scan_lines.append(scan_bookmarks(next, line_count, scan_step, scan_step));
        d->projection_scan_line = next == 0 ? line_count : next - 1;
        if (clock.elapsed() > refresh_slice_ms && d->projection_scan_line < line_count) {
            // A zero delay lets pending events run before the scan goes on. Nothing is published
            // yet, so the snapshot stays invalid between slices.
            d->bookmark_refresh_timer->start(0);
            return;
        }
    }
    QVariantList lines;
    lines.reserve(d->projection_scan_lines.size());
    for (const int line : std::as_const(d->projection_scan_lines))
        lines.append(line);
    d->projection_scan_lines.clear();
    d->publish_bookmark_snapshot(lines);
}

void QVX_text_document_session::invalidate_bookmark_projection()
{
    d->invalidate_bookmark_projection();
}

// Finds the nearest bookmark from from_line towards limit_line, both inclusive, going backwards
// when the limit is the smaller. With {4, 10, 20}, from 12 to 1 gives 10, while from 12 to 15
// gives 0 because 20 lies beyond. An outdated snapshot gives 0 as well, so 0 does not prove that
// there is none.
int QVX_text_document_session::adjacent_snapshot_bookmark(int from_line, int limit_line) const
{
    if (!bookmark_snapshot_current())
        return 0;
    if (limit_line < from_line) {
        for (auto it = d->bookmark_snapshot.crbegin(); it != d->bookmark_snapshot.crend(); ++it) {
            if (it->toInt() <= from_line)
                return it->toInt() >= limit_line ? it->toInt() : 0;
        }
        return 0;
    }
    for (const QVariant& value : std::as_const(d->bookmark_snapshot)) {
        if (value.toInt() >= from_line)
            return value.toInt() <= limit_line ? value.toInt() : 0;
    }
    return 0;
}

void QVX_text_document_session::request_bookmark_reveal(const QString& view_id, int line)
{
    set_bookmark_reveal(view_id, line);
    Q_EMIT bookmark_reveal_requested();
}

// Stores the target together with the content and annotation revisions it was chosen under, so
// that pending_bookmark_line can drop it once either moves on.
void QVX_text_document_session::set_bookmark_reveal(const QString& view_id, int line)
{
    d->reveal_view_id = view_id;
    d->reveal_line = line;
    d->reveal_content_revision = d->content_revision;
    d->reveal_annotation_revision = d->annotation_revision;
}

QString QVX_text_document_session::pending_bookmark_view_id() const
{
    return d->reveal_view_id;
}

void QVX_text_document_session::clear_bookmark_reveal()
{
    d->reveal_view_id.clear();
    d->reveal_line = 0;
}

// Returns the line only to the view it was meant for, while that view is the active one and
// neither revision has changed since the request. Any mismatch gives 0, but the request itself
// remains stored.
int QVX_text_document_session::pending_bookmark_line(const QString& view_id) const
{
    const QVX_text_document_manager* manager = d->owner();
    if (view_id.isEmpty() || view_id != d->reveal_view_id || !d->view_ids.contains(view_id) || !manager ||
        manager->active_view_id() != view_id || d->reveal_content_revision != d->content_revision ||
        d->reveal_annotation_revision != d->annotation_revision)
        return 0;
    return d->reveal_line;
}

// Both view and line must match, so a late acknowledgement of an earlier reveal does not erase a
// newer one.
void QVX_text_document_session::acknowledge_bookmark_reveal(const QString& view_id, int line_number)
{
    if (view_id != d->reveal_view_id || line_number != d->reveal_line)
        return;
    clear_bookmark_reveal();
}

bool QVX_text_document_session::bookmark_mutation_allowed() const
{
    const QVX_text_document_manager* manager = d->owner();
    return manager && manager->bookmarks_available() && manager->bookmark_mutation_allowed(this);
}

bool QVX_text_document_session::navigate_bookmark(const QString& view_id, int line, bool forward)
{
    QVX_text_document_manager* manager = d->owner();
    return manager && manager->bookmark_navigation_allowed(this) &&
           manager->navigate_bookmark(this, view_id, line, forward);
}

// May stay true after the last bookmark was removed, if the snapshot could not be patched, until
// the next publish counts the lines again.
bool QVX_text_document_session::has_bookmarks() const
{
    return d->has_bookmarks;
}

bool QVX_text_document_session::loaded_has_utf8_bom() const
{
    return d->loaded_has_utf8_bom;
}

bool QVX_text_document_session::occurrences_allowed() const
{
    const QVX_text_document_manager* manager = d->owner();
    return manager && manager->bookmark_navigation_allowed(this);
}

Quillpane_occurrences* QVX_text_document_session::occurrence_source() const
{
    return d->occurrence_source;
}

QObject* QVX_text_document_session::occurrence_source_object() const
{
    return d->occurrence_source;
}

QByteArray QVX_text_document_session::occurrence_rows() const
{
    return d->occurrence_source ? d->occurrence_source->occurrence_rows() : QByteArray();
}
