/*
 * Copies the open documents, views and bookmarks into a capture and stores it as the recovery
 * workspace. begin_workspace_checkpoint fixes the manifest and a source stamp per document,
 * capture_workspace_slice collects bookmarks and then text in small steps between events,
 * commit_workspace_capture writes on a worker, and finish_workspace_checkpoint publishes the
 * result and applies waiting closes. One capture runs at a time. Since editing goes on between
 * steps, stamps and the change serial are compared again and again, and an outdated capture ends
 * as superseded.
 */
#include "text/qvx_text_document_manager.h"

#include "text/document_workers.h"
#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_manager_private.h"

#include <QFutureWatcher>
#include <QJsonArray>
#include <QPromise>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

using Capture = QVX_text_document_manager::Workspace_capture;

constexpr unsigned int sci_getlength = 2006;
constexpr unsigned int sci_gettextrangefull = 2039;
constexpr unsigned int sci_getlinecount = 2154;
// Upper limit for the text copied in one event loop turn: 100000 bytes take two turns, of 65536
// and 34464 bytes.
constexpr qint64 slice_bytes = 65536;
constexpr int bookmark_scan_lines = 4096;

// The layout of Scintilla's 64-bit text range.
struct Text_range_full {
    qint64 cp_min;
    qint64 cp_max;
    char* text;
};

// True for an empty hash, so a capture without closing documents passes the closing check.
bool all_current(const QHash<QString, Workspace_source>& sources)
{
    return std::all_of(sources.cbegin(), sources.cend(),
                       [](const Workspace_source& source) { return source.is_current(); });
}

Quillpane_item* editor_of(const QVX_text_document_session* session)
{
    QVX_text_document_buffer* buffer = session ? session->document_buffer() : nullptr;
    return buffer ? buffer->document_owner() : nullptr;
}

// Claims the save fence of every document this checkpoint closes; an edit since the capture refuses the
// claim.
bool claim_closing_fences(const Capture& capture)
{
    for (const Workspace_source& source : capture.closing_sources) {
        std::uint32_t untouched = 0;
        if (!source.save_fence || !source.save_fence->state.compare_exchange_strong(untouched, 4))
            return false;
    }
    return true;
}

qvx::text::workspace::Commit_result commit(const QString& directory, const Capture& capture,
                                           const QHash<QString, QString>& expected_names)
{
    // Works on a copy of the records because the capture itself is needed again by
    // finish_workspace_checkpoint, possibly for a second attempt.
    QHash<QString, qvx::text::workspace::Record> records = capture.records;
    // Documents captured without text have no entry in slices, so their records pass through with
    // metadata alone.
    for (auto it = capture.slices.cbegin(); it != capture.slices.cend(); ++it) {
        qvx::text::workspace::Record& record = records[it.key()];
        record.current_bytes.clear();
        if (record.metadata.value(QStringLiteral("has_utf8_bom")).toBool())
            record.current_bytes.append("\xEF\xBB\xBF");
        for (const QByteArray& slice : it.value())
            record.current_bytes.append(slice);
    }
    // Exceptions become a failed result. If one escaped, the promise would get no result and the
    // checkpoint would never reach finish_workspace_checkpoint.
    try {
        return qvx::text::workspace::write_workspace(directory, capture.manifest, records, expected_names,
                                                     [&capture] { return claim_closing_fences(capture); });
    } catch (const std::exception& error) {
        return {false, QString::fromUtf8(error.what()), {}, {}, 0, 0};
    } catch (...) {
        return {false, QStringLiteral("The document recovery workspace could not be saved."), {}, {}, 0, 0};
    }
}

}

// The session must not be null. Without an editor the source gets no fence, and is_current then
// returns false.
Workspace_source Workspace_source::of(QVX_text_document_session* session)
{
    Workspace_source source;
    source.session = session;
    source.content_revision = session->content_revision();
    source.annotation_revision = session->annotation_revision();
    if (Quillpane_item* editor = editor_of(session)) {
        source.editor_stamp = {editor->native_content_revision(), editor->native_binding_revision(),
                               editor->line_revision()};
        source.save_fence = editor->capture_save_fence();
    }
    return source;
}

// Compares the session's revisions, the editor's stamp and the fence, so a change seen by just one
// of them is enough to make the source stale. The stamp's three values must stay in the same order
// as in of().
bool Workspace_source::is_current() const
{
    if (!session || !save_fence || session->content_revision() != content_revision ||
        session->annotation_revision() != annotation_revision)
        return false;
    const Quillpane_item* editor = editor_of(session);
    if (!editor)
        return false;
    const std::array<std::uint64_t, 3> stamp{editor->native_content_revision(),
                                             editor->native_binding_revision(), editor->line_revision()};
    return stamp == editor_stamp && (save_fence->state.load() & Quillpane_item::Save_fence::changed_bit) == 0;
}

// A missing workspace counts as blocked, which lets begin_workspace_checkpoint use the workspace
// without a further test. Pending writes and loads block because the document's state is still in
// motion.
bool QVX_text_document_manager_private::workspace_checkpoint_blocked() const
{
    if (!workspace || workspace->restoring || workspace->capture || !text_acquisitions.isEmpty() ||
        !text_retirements.isEmpty())
        return true;
    return std::any_of(sessions_by_document_id.cbegin(), sessions_by_document_id.cend(),
                       [](const QVX_text_document_session* session) {
                           return session->write_pending() || session->content_load_guard();
                       });
}

void QVX_text_document_manager::begin_workspace_checkpoint()
{
    // Nothing has been taken from the pending lists yet, so blocked requests and closes stay there
    // for a later checkpoint.
    if (d->workspace_checkpoint_blocked())
        return;
    Workspace_state& state = *d->workspace;
    state.checkpoint_timer->stop();
    auto capture = std::make_shared<Workspace_capture>();
    capture->serial = state.change_serial;
    // Closes are copied and stay in the pending list, so a superseded checkpoint leaves them for
    // the next one. Requests are moved out below and get their answer from this capture.
    capture->closes = state.pending_closes;
    // Requests wait for a checkpoint that carries no close.
    if (capture->closes.isEmpty())
        capture->request_ids = std::exchange(state.pending_requests, {});
    state.capture = capture;
    // Nothing is written in this state. The checkpoint succeeds just when no document is dirty,
    // and otherwise repeats the stored error, so waiting closes and requests still get an answer.
    if (state.unavailable) {
        const bool clean =
            std::none_of(d->sessions_by_document_id.cbegin(), d->sessions_by_document_id.cend(),
                         [](const QVX_text_document_session* session) { return session->dirty(); });
        capture->result.ok = clean;
        if (!clean)
            capture->result.error = state.error_text;
        d->finish_workspace_checkpoint(capture);
        return;
    }
    // A close without a view id covers the whole document and so adds each of its views.
    QSet<QString> closing_views;
    for (const Workspace_close& close : std::as_const(capture->closes)) {
        const QVX_text_document_session* session = d->sessions_by_document_id.value(close.document_id);
        if (!session)
            continue;
        if (!close.view_id.isEmpty())
            closing_views.insert(close.view_id);
        else
            for (const QString& view_id : session->view_ids())
                closing_views.insert(view_id);
    }
    // The manifest describes the workspace as it will be after the closes. A document with two
    // views, one of them closing, stays in kept and is listed there once.
    QJsonArray views;
    QStringList kept;
    for (const QString& view_id : std::as_const(d->view_order)) {
        QVX_text_document_session* session = d->sessions_by_view_id.value(view_id);
        if (!session || closing_views.contains(view_id))
            continue;
        if (!kept.contains(session->document_id()))
            kept.append(session->document_id());
        const QVariantMap row = d->model->get(d->model->row_for_view_id(view_id));
        views.append(QJsonObject{
            {QStringLiteral("view_id"), view_id},
            {QStringLiteral("document_id"), session->document_id()},
            {QStringLiteral("placement_key"), row.value(QStringLiteral("placement_key")).toString()},
            {QStringLiteral("state"), QJsonObject::fromVariantMap(state.view_states.value(view_id))}});
    }
    // Sorted so that the list of open documents does not depend on the order of the views.
    std::sort(kept.begin(), kept.end());
    capture->manifest = {{QStringLiteral("open_document_ids"), QJsonArray::fromStringList(kept)},
                         {QStringLiteral("views"), views},
                         {QStringLiteral("active_view"), closing_views.contains(d->active_view_id_value)
                                                             ? QString()
                                                             : d->active_view_id_value},
                         {QStringLiteral("next_untitled"), QString::number(d->next_untitled_serial)},
                         {QStringLiteral("next_document"), QString::number(d->next_document_serial)},
                         {QStringLiteral("next_view"), QString::number(d->next_view_serial)}};
    capture->bookmarks_live = d->bookmarks_enabled && d->bookmark_catalogue_available;
    // The capture edits its own copy. The live catalogue changes in finish_workspace_checkpoint,
    // once the result is on disk.
    capture->closed_bookmarks = d->closed_catalogue;
    // A capability kept from the restore is written back unchanged while the catalogue is not live.
    if (!capture->bookmarks_live && !d->retained_bookmark_capability.isUndefined())
        capture->manifest.insert(QStringLiteral("bookmarks"), d->retained_bookmark_capability);
    for (const QString& document_id : std::as_const(kept)) {
        capture->sources.insert(document_id,
                                Workspace_source::of(d->sessions_by_document_id.value(document_id)));
        // A document is captured again when it has no stored record or its count has moved. With 7
        // changes now and 7 at the last commit, the stored record is kept and no text is copied.
        const quint64 count = state.change_counts.value(document_id);
        capture->change_counts.insert(document_id, count);
        if (!state.record_names.contains(document_id) ||
            state.committed_change_counts.value(document_id) != count)
            d->prepare_workspace_record(capture, document_id);
    }
    // Just documents that lose their last view are closing. A closed view of a kept document needs
    // no fence claim.
    for (const Workspace_close& close : std::as_const(capture->closes))
        if (!kept.contains(close.document_id))
            if (QVX_text_document_session* session = d->sessions_by_document_id.value(close.document_id))
                capture->closing_sources.insert(close.document_id, Workspace_source::of(session));
    if (capture->bookmarks_live) {
        capture->bookmark_documents = capture->sources.keys() + capture->closing_sources.keys();
        std::sort(capture->bookmark_documents.begin(), capture->bookmark_documents.end());
    }
    d->schedule_workspace_slice(capture);
}

// Also used for the second attempt. New ids are appended behind text_index, which then stands at
// the end of the list, so the text phase picks up exactly these documents.
void QVX_text_document_manager_private::prepare_workspace_record(const std::shared_ptr<Capture>& capture,
                                                                 const QString& document_id)
{
    const QVX_text_document_session* session = sessions_by_document_id.value(document_id);
    qvx::text::workspace::Record record;
    record.metadata = session->workspace_metadata();
    // Large read-only documents are stored by metadata alone, so none of their text is queued for
    // copying.
    if (session->mode() != QStringLiteral("large_read_only")) {
        const QVX_text_document_session::Save_baseline baseline = session->save_baseline();
        if (baseline.has_capture)
            record.loaded_bytes = baseline.capture;
        capture->text_documents.append(document_id);
        capture->slices.insert(document_id, {});
    }
    capture->records.insert(document_id, record);
}

// A zero timer returns to the event loop between steps, which keeps the editor responsive but also
// lets edits happen. That is why each step checks the capture again.
void QVX_text_document_manager_private::schedule_workspace_slice(const std::shared_ptr<Capture>& capture)
{
    QTimer::singleShot(0, q, [this, capture] { capture_workspace_slice(capture); });
}

// Each call does one step and either schedules the next, finishes or commits. Bookmarks come
// first, then text, then a last check of the sources.
void QVX_text_document_manager_private::capture_workspace_slice(const std::shared_ptr<Capture>& capture)
{
    if (!workspace || workspace->capture != capture)
        return;
    // Tested before the serial, because an edit to a closing document can raise that as well. The
    // user then gets this error and the document stays open, instead of a silent restart.
    if (!all_current(capture->closing_sources)) {
        capture->result.error =
            QStringLiteral("The document changed before its close could be completed. It remains open.");
        finish_workspace_checkpoint(capture);
        return;
    }
    if (workspace->change_serial != capture->serial) {
        capture->superseded = true;
        finish_workspace_checkpoint(capture);
        return;
    }
    if (capture->bookmark_index < capture->bookmark_documents.size()) {
        if (!capture_workspace_bookmarks(capture))
            finish_workspace_checkpoint(capture);
        else
            schedule_workspace_slice(capture);
        return;
    }
    if (capture->text_index < capture->text_documents.size()) {
        const QString document_id = capture->text_documents.at(capture->text_index);
        const Workspace_source& source = capture->sources.value(document_id);
        if (!source.is_current()) {
            capture->superseded = true;
            finish_workspace_checkpoint(capture);
            return;
        }
        Quillpane_item* editor = editor_of(source.session);
        const qint64 length = editor->send(sci_getlength);
        // For an empty document count is 0: no text is requested, the index moves on and the
        // record gets no slice.
        const qint64 count = std::min(length - capture->text_offset, slice_bytes);
        if (count > 0) {
            ++capture->range_requests;
            // One extra byte holds the terminating zero that Scintilla writes after the text;
            // truncate removes it before the slice is stored.
            QByteArray slice(count + 1, '\0');
            Text_range_full range{capture->text_offset, capture->text_offset + count, slice.data()};
            const qint64 received = editor->send(sci_gettextrangefull, 0, reinterpret_cast<sptr_t>(&range));
            capture->captured_bytes += std::max<qint64>(received, 0);
            // A short read or a change during the read makes the slice useless, since joined
            // slices must come from one revision.
            if (received != count || !source.is_current()) {
                capture->superseded = true;
                finish_workspace_checkpoint(capture);
                return;
            }
            slice.truncate(count);
            capture->slices[document_id].append(slice);
            capture->text_offset += count;
        }
        if (capture->text_offset >= length) {
            ++capture->text_index;
            capture->text_offset = 0;
        }
        schedule_workspace_slice(capture);
        return;
    }
    // Covers documents copied in earlier turns and those that needed no new record. No event is
    // handled between this check and the start of the commit.
    if (!all_current(capture->sources)) {
        capture->superseded = true;
        finish_workspace_checkpoint(capture);
        return;
    }
    // Added last because open_bookmarks and closed_bookmarks are complete only after the bookmark
    // phase.
    if (capture->bookmarks_live)
        capture->manifest.insert(QStringLiteral("bookmarks"),
                                 q->bookmark_capability(capture->open_bookmarks, capture->closed_bookmarks));
    commit_workspace_capture(capture);
}

// One step of the bookmark phase; false when the checkpoint must end as superseded.
bool QVX_text_document_manager_private::capture_workspace_bookmarks(const std::shared_ptr<Capture>& capture)
{
    const QString document_id = capture->bookmark_documents.at(capture->bookmark_index);
    const bool closing = capture->closing_sources.contains(document_id);
    const Workspace_source source =
        closing ? capture->closing_sources.value(document_id) : capture->sources.value(document_id);
    if (!source.is_current()) {
        capture->superseded = true;
        return false;
    }
    QVX_text_document_session* session = source.session;
    // A current snapshot gives the bookmarks in one step. Otherwise they are scanned in portions,
    // with bookmark_line holding the position between calls.
    if (session->bookmark_snapshot_current()) {
        capture->bookmark_lines = session->capture_bookmarks();
        capture->bookmark_line = 0;
    } else {
        // A count of zero gives the scan nothing to look at when there is no source or no
        // bookmark.
        const int line_count = session->source_available() && session->has_bookmarks()
                                   ? int(editor_of(session)->send(sci_getlinecount))
                                   : 0;
        capture->bookmark_lines.append(session->scan_bookmarks(capture->bookmark_line, line_count,
                                                               bookmark_scan_lines, bookmark_scan_lines));
    }
    // A value other than zero means lines are left, so the same document continues in the next
    // turn with the bookmarks collected so far.
    if (capture->bookmark_line != 0)
        return true;
    if (session->source_available() && session->bookmarks_adopted()) {
        const QString identity = session->bookmark_identity();
        // A closing document moves its bookmarks to the closed catalogue under its identity. If
        // none are left, an older entry is removed so that deleted bookmarks do not come back.
        if (closing && !identity.isEmpty()) {
            capture->closed_identities.insert(identity, document_id);
            const QVX_text_document_manager::Bookmark_entry entry =
                q->closed_bookmark_entry(session, capture->bookmark_lines);
            if (!entry.lines.isEmpty())
                capture->closed_bookmarks.insert(identity, entry);
            else
                capture->closed_bookmarks.remove(identity);
        } else if (!closing) {
            // An open document carries its own bookmarks, so a closed entry for the same identity
            // would list them twice.
            capture->closed_bookmarks.remove(identity);
            capture->open_bookmarks.insert(document_id, {session->file_path(), capture->bookmark_lines,
                                                         session->annotation_revision(), identity});
        }
    }
    ++capture->bookmark_index;
    capture->bookmark_line = 1;
    capture->bookmark_lines.clear();
    return true;
}

void QVX_text_document_manager_private::commit_workspace_capture(const std::shared_ptr<Capture>& capture)
{
    auto* watcher = new QFutureWatcher<qvx::text::workspace::Commit_result>(q);
    auto promise = std::make_shared<QPromise<qvx::text::workspace::Commit_result>>();
    // Connected before setFuture so that a quick result is not missed. With q as context, the slot
    // is dropped if the manager is destroyed while the worker still writes.
    QObject::connect(watcher, &QFutureWatcherBase::finished, q, [this, watcher, capture] {
        capture->result = watcher->future().result();
        // Added up because a second attempt commits the same capture again, and the observer gets
        // the sum of both.
        capture->written_records += capture->result.record_count;
        capture->record_bytes += capture->result.written_bytes;
        watcher->deleteLater();
        finish_workspace_checkpoint(capture);
    });
    watcher->setFuture(promise->future());
    promise->start();
    // The directory and the record names are copied for the worker, and the capture must stay
    // unchanged while it reads. The names tell the writer which stored records to expect.
    qvx::text::start_on_document_workers(
        [promise, capture, directory = workspace->directory, expected = workspace->record_names] {
            promise->addResult(commit(directory, *capture, expected));
            promise->finish();
        });
}

// Each checkpoint ends here, also a superseded or failed one. A capture that is no longer the
// workspace's own is ignored.
void QVX_text_document_manager_private::finish_workspace_checkpoint(const std::shared_ptr<Capture>& capture)
{
    if (!workspace || workspace->capture != capture)
        return;
    QVX_text_document_manager::Workspace_state& state = *workspace;
    // Unreadable kept records are written afresh once.
    if (!capture->result.unreadable_document_ids.isEmpty() && !capture->retried) {
        const QList<QString> unreadable = capture->result.unreadable_document_ids;
        capture->result = {};
        // The second attempt needs unchanged documents, since the new records join those already
        // captured. If anything has moved, the capture ends as superseded and a later checkpoint
        // starts afresh.
        if (state.change_serial == capture->serial && all_current(capture->sources)) {
            capture->retried = true;
            for (const QString& document_id : unreadable)
                prepare_workspace_record(capture, document_id);
            schedule_workspace_slice(capture);
            return;
        }
        capture->superseded = true;
    }
    // Cleared before observers and slots run, so they can begin a new checkpoint. It also keeps
    // release_text_workspace_checkpoint from changing request_ids while the loop below walks it.
    state.capture.reset();
    if (checkpoint_statistics_observer) {
        const QPointer<QVX_text_document_manager> alive(q);
        checkpoint_statistics_observer(capture->range_requests, capture->captured_bytes,
                                       capture->written_records, capture->record_bytes);
        if (!alive)
            return;
    }
    const bool ok = capture->result.ok;
    const bool stored = ok && !capture->superseded;
    if (stored && !state.unavailable) {
        // These names and counts become the comparison for the next checkpoint, which skips
        // documents whose count has not moved.
        state.record_names = capture->result.record_names;
        state.committed_change_counts = capture->change_counts;
        bool closed_changed = false;
        for (auto it = capture->closed_identities.cbegin(); it != capture->closed_identities.cend(); ++it) {
            // A closing document that changed after its capture keeps its live catalogue entry,
            // because the captured bookmarks may be out of date.
            if (!capture->closing_sources.value(it.value()).is_current())
                continue;
            const auto entry = capture->closed_bookmarks.constFind(it.key());
            if (entry != capture->closed_bookmarks.cend()) {
                // value() returns a default entry for a missing key, so contains() is needed to
                // count a new entry equal to the default as a change.
                closed_changed = closed_changed || closed_catalogue.value(it.key()) != *entry ||
                                 !closed_catalogue.contains(it.key());
                closed_catalogue.insert(it.key(), *entry);
            } else {
                // remove() stands first because || would skip it once closed_changed is true.
                closed_changed = closed_catalogue.remove(it.key()) > 0 || closed_changed;
            }
        }
        if (closed_changed)
            closed_bookmarks_changed();
        set_workspace_error(QString());
    } else if (!ok && !capture->superseded) {
        set_workspace_error(capture->result.error);
    }
    if (!capture->closes.isEmpty() && !capture->superseded) {
        const QPointer<QVX_text_document_manager> alive(q);
        apply_workspace_closes(capture, stored);
        if (!alive || !workspace)
            return;
    }
    // Storing takes time, so a stored capture can already be outdated. If serial 12 was written
    // and an edit has made it 13, the records stay valid on disk but the request is answered as
    // cancelled.
    const bool checkpointed =
        stored && state.change_serial == capture->serial && all_current(capture->sources);
    const QVariantMap answer{{QStringLiteral("checkpointed"), checkpointed},
                             {QStringLiteral("cancelled"), (stored && !checkpointed) || capture->superseded},
                             {QStringLiteral("error"), capture->result.error}};
    const QPointer<QVX_text_document_manager> alive(q);
    for (const QString& request_id : std::as_const(capture->request_ids)) {
        // The receipt is stored before the signal, so a slot can already ask
        // text_workspace_checkpoint_is_current about it.
        if (checkpointed)
            state.receipts.insert(request_id, {capture->serial, capture->sources});
        Q_EMIT q->text_workspace_checkpoint_ready(request_id, answer);
        if (!alive)
            return;
    }
    if (state.unavailable)
        return;
    // Waiting requests and closes start the next checkpoint at once; mere changes since the
    // capture wait the usual 1500 ms.
    if (!state.pending_requests.isEmpty() || !state.pending_closes.isEmpty())
        state.checkpoint_timer->start(0);
    else if (state.change_serial != capture->serial)
        state.checkpoint_timer->start(1500);
}

void QVX_text_document_manager::set_checkpoint_statistics_observer(Checkpoint_statistics_observer observer)
{
    d->checkpoint_statistics_observer = std::move(observer);
}

QVariantMap QVX_text_document_manager::request_text_workspace_checkpoint()
{
    if (!d->workspace)
        return {{QStringLiteral("accepted"), false},
                {QStringLiteral("error"), QStringLiteral("Document recovery is not configured.")}};
    const QString request_id = QStringLiteral("text-workspace-%1").arg(d->workspace->next_request_number++);
    d->workspace->pending_requests.append(request_id);
    // Deferred so that the caller has the request id before text_workspace_checkpoint_ready can be
    // emitted for it.
    QTimer::singleShot(0, this, [this] { begin_workspace_checkpoint(); });
    return {{QStringLiteral("accepted"), true}, {QStringLiteral("request_id"), request_id}};
}

// A receipt holds as long as the serial and each captured source are unchanged. The session
// pointer is compared too, since a document id may meanwhile belong to another session.
bool QVX_text_document_manager::text_workspace_checkpoint_is_current(const QString& request_id) const
{
    if (!d->workspace || !d->workspace->receipts.contains(request_id))
        return false;
    const Workspace_receipt receipt = d->workspace->receipts.value(request_id);
    if (receipt.serial != d->workspace->change_serial)
        return false;
    for (auto it = receipt.sources.cbegin(); it != receipt.sources.cend(); ++it)
        if (d->sessions_by_document_id.value(it.key()) != it.value().session || !it.value().is_current())
            return false;
    return true;
}

// The id can be in a receipt, in the waiting list or in the running capture, depending on how far
// the checkpoint is. Taken out of the last two, it gets no ready signal any more, while the
// checkpoint itself goes on.
void QVX_text_document_manager::release_text_workspace_checkpoint(const QString& request_id)
{
    if (!d->workspace)
        return;
    d->workspace->receipts.remove(request_id);
    d->workspace->pending_requests.removeAll(request_id);
    if (d->workspace->capture)
        d->workspace->capture->request_ids.removeAll(request_id);
}
