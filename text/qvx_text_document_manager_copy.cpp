/*
 * Copies the text of an open editor view to a new file and leaves the original file alone. A
 * request records the view, document, path and revisions, then the text is captured in slices on
 * the event loop, checking around each read that the source is still the same. Once the capture is
 * complete, a pool job writes the slices from what the request holds. Its outcome goes to
 * finish_text_copy, which drops the request and emits the result signal. A cancel flag shared by
 * both sides is read between the steps.
 */
#include "text/qvx_text_document_manager.h"

#include "logging/user_path.h"
#include "quillpane/quillpane_item.h"
#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_manager_private.h"
#include "text/save_workers.h"

#include <QFile>
#include <QTimer>
#include <QUrl>

namespace {

using Copy_request = QVX_text_document_manager_private::Text_copy_request;

// Upper bound for one read on the event loop, so that a large document does not hold up the loop
// for its whole capture.
constexpr qint64 slice_bytes = 65536;

// What the writer reports back. If created is true and durable is false, an incomplete file was
// left at path, since the writer does not delete it.
struct Copy_snapshot {
    QString error;
    QString path;
    bool created = false;
    bool durable = false;
};

// Serves only Save Copy writes and the deferred destruction of its records.
QThreadPool* copy_workers()
{
    static QThreadPool* const pool = qvx::text::make_lasting_pool();
    return pool;
}

// Works only from the request's recorded values and the snapshot, not from the session or editor,
// which belong to the manager's thread. A return before the file is opened leaves created false.
void write_copy(const Copy_request& request, Copy_snapshot& snapshot)
{
    if (request.cancel->load()) {
        snapshot.error = QStringLiteral("The draft copy was cancelled before writing.");
        return;
    }
    const QUrl url(request.target_path, QUrl::TolerantMode);
    snapshot.path = qvx::normalize_user_path(url.isLocalFile() ? url.toLocalFile() : request.target_path);
    snapshot.error = QVX_text_document_manager::save_copy_reserved_path_error(
        snapshot.path, request.reserved_roots, request.reserved_files);
    if (!snapshot.error.isEmpty())
        return;
    const QString needs_new_path =
        QStringLiteral("Save Copy needs a new file path. The original file remains unchanged.");
    // Keys are compared instead of the raw paths, so a target that reaches the source through a
    // symbolic link is still refused. An untitled document has no source path and skips that
    // comparison. A path that gets no key is refused like an existing file.
    const std::optional<QString> target_key = QVX_text_document_manager::save_copy_path_key(snapshot.path);
    const std::optional<QString> source_key =
        request.source_path.isEmpty() ? std::nullopt
                                      : QVX_text_document_manager::save_copy_path_key(request.source_path);
    if (!target_key || (!request.source_path.isEmpty() && (!source_key || *source_key == *target_key)) ||
        QFile::exists(snapshot.path)) {
        snapshot.error = needs_new_path;
        return;
    }
    if (request.cancel->load()) {
        snapshot.error = QStringLiteral("The draft copy was cancelled before creating a file.");
        return;
    }
    QFile file(snapshot.path);
    // NewOnly fails if the file exists, which covers a file that appeared between the exists test
    // above and this open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        snapshot.error = QStringLiteral("Could not create a new draft copy: %1").arg(snapshot.path);
        return;
    }
    snapshot.created = true;
    const QString incomplete =
        QStringLiteral("The draft copy is incomplete: %1. Your draft remains open.").arg(snapshot.path);
    if (request.utf8_bom && file.write("\xEF\xBB\xBF", 3) != 3) {
        snapshot.error = incomplete;
        return;
    }
    // The flag is read before each slice, so after a cancel at most one more slice is written.
    for (const QByteArray& slice : request.slices) {
        if (request.cancel->load()) {
            snapshot.error =
                QStringLiteral("The draft copy was cancelled; its incomplete file remains at %1.")
                    .arg(snapshot.path);
            return;
        }
        if (file.write(slice) != slice.size()) {
            snapshot.error = incomplete;
            return;
        }
    }
    // The flush pushes out the bytes QFile still buffers, whose write errors would otherwise go
    // unnoticed. A cancel seen here is reported as an incomplete copy even though all slices were
    // handed over.
    if (request.cancel->load() || !file.flush()) {
        snapshot.error = incomplete;
        return;
    }
    // Set only after the flush has succeeded. From here on cancel_text_view_copy returns false for
    // this request.
    request.durable->store(true);
    snapshot.durable = true;
}

}

// Records the request and returns before any text is read. The outcome comes later through
// text_view_copy_ready, under the returned request_id.
QVariantMap QVX_text_document_manager::request_text_view_copy(const QString& view_id, const QString& path)
{
    const QString resolved = resolve_view_id(view_id);
    QVX_text_document_session* session = d->sessions_by_view_id.value(resolved);
    const QString target = path.trimmed();
    if (!session || session->workspace_close_pending() || target.isEmpty() ||
        text_retirement_blocks_path(target))
        return {
            {QStringLiteral("accepted"), false},
            {QStringLiteral("error"), QStringLiteral("A current editor and new copy path are required.")}};
    // Allows one copy per document at a time, whichever of its views asks.
    for (const auto& pending : std::as_const(d->text_copy_requests))
        if (pending->session && pending->session.data() == session)
            return {{QStringLiteral("accepted"), false},
                    {QStringLiteral("error"), QStringLiteral("A copy of this document is still settling.")}};
    auto request = qvx::text::make_save_value<Copy_request>(copy_workers());
    request->request_id = QStringLiteral("text-copy-%1").arg(d->next_copy_serial++);
    request->document_id = session->document_id();
    request->view_id = resolved;
    request->source_path = session->file_path();
    request->target_path = target;
    request->reserved_roots = d->save_copy_reserved_roots;
    // The session's own recovery folders join the reserved roots, so a copy cannot be placed among
    // its drafts either.
    request->reserved_roots << d->default_recovery_directory << session->recovery_storage_directory()
                            << session->recovery_draft_directory();
    request->reserved_files = d->save_copy_reserved_files;
    request->session = session;
    // The revisions, buffer pointer and byte order mark flag are what text_copy_source_is_current
    // compares later. A difference in any of them ends the capture.
    request->content_revision = session->content_revision();
    const Quillpane_item* editor = session->document_buffer()->document_owner();
    request->native_binding_revision = editor->native_binding_revision();
    request->native_content_revision = editor->native_content_revision();
    request->document_pointer = session->document_buffer()->document_pointer();
    request->utf8_bom = session->has_utf8_bom();
    request->length = editor->send(SCI_GETLENGTH);
    d->text_copy_requests.insert(request->request_id, request);
    // Clearing the error text can run handlers that destroy the manager, so this pointer is tested
    // before the members are used again.
    const QPointer<QVX_text_document_manager> alive(this);
    session->set_copy_error_text(QString());
    if (!alive)
        return {{QStringLiteral("accepted"), false}};
    // Putting off the first slice lets the caller receive the request_id before a result for it
    // can be emitted.
    QTimer::singleShot(0, this, [this, request] { d->copy_text_document_slice(request); });
    return {{QStringLiteral("accepted"), true}, {QStringLiteral("request_id"), request->request_id}};
}

bool QVX_text_document_manager::cancel_text_view_copy(const QString& request_id)
{
    const std::shared_ptr<Copy_request> request = d->text_copy_requests.value(request_id);
    if (!request || request->durable->load())
        return false;
    // This only raises the flag; the request ends when the next slice or the writer reads it. A
    // true return does not promise that the copy stops, because the writer may already be past its
    // last check.
    request->cancel->store(true);
    return true;
}

// An empty view_id cancels every pending copy.
void QVX_text_document_manager::cancel_text_copies(const QString& view_id)
{
    for (const auto& request : std::as_const(d->text_copy_requests))
        if (view_id.isEmpty() || request->view_id == view_id)
            request->cancel->store(true);
}

bool QVX_text_document_manager_private::text_copy_source_is_current(const Text_copy_request& request) const
{
    QVX_text_document_session* session = request.session;
    // The session must still be the one filed under both ids, and this is settled before its
    // buffer and editor are touched. A destroyed session reads as null here.
    if (!session || sessions_by_view_id.value(request.view_id) != session ||
        sessions_by_document_id.value(request.document_id) != session)
        return false;
    const Quillpane_item* editor = session->document_buffer()->document_owner();
    return session->file_path() == request.source_path &&
           session->content_revision() == request.content_revision &&
           session->has_utf8_bom() == request.utf8_bom &&
           session->document_buffer()->document_pointer() == request.document_pointer &&
           editor->native_binding_revision() == request.native_binding_revision &&
           editor->native_content_revision() == request.native_content_revision;
}

// Captures at most one slice, then queues itself again or starts the writer. A document of 150000
// bytes is read as 65536, 65536 and 18928 bytes. An empty one has no slices and goes straight to
// the writer.
void QVX_text_document_manager_private::copy_text_document_slice(
    const std::shared_ptr<Text_copy_request>& request)
{
    if (text_copy_requests.value(request->request_id) != request)
        return;
    if (request->cancel->load() || !text_copy_source_is_current(*request)) {
        finish_text_copy(
            request, request->target_path, false, false,
            QStringLiteral("The copy was cancelled or the original draft changed before capture completed."));
        return;
    }
    if (request->captured < request->length) {
        const qint64 count = std::min(request->length - request->captured, slice_bytes);
        // The extra byte is room for the terminating NUL that Scintilla writes after the range. It
        // is chopped off below and is not part of the count.
        QByteArray slice(count + 1, Qt::Uninitialized);
        Sci_TextRangeFull range{{request->captured, request->captured + count}, slice.data()};
        const sptr_t read = request->session->document_buffer()->document_owner()->send(
            SCI_GETTEXTRANGEFULL, 0, reinterpret_cast<sptr_t>(&range));
        if (read != count || !text_copy_source_is_current(*request)) {
            finish_text_copy(request, request->target_path, false, false,
                             QStringLiteral("The original draft changed while its copy was being captured."));
            return;
        }
        slice.chop(1);
        request->slices.push_back(std::move(slice));
        request->captured += count;
    }
    if (request->captured < request->length) {
        // With q as the context, the queued call is dropped if the manager is destroyed first.
        QTimer::singleShot(0, q, [this, request] { copy_text_document_slice(request); });
        return;
    }
    auto snapshot = qvx::text::make_save_value<Copy_snapshot>(copy_workers());
    // Both lambdas hold the request by shared pointer, so its slices and flags stay alive while
    // the job runs, whatever happens to the map entry.
    qvx::text::run_pool_work<Copy_snapshot>(
        copy_workers(), q, snapshot, [request](Copy_snapshot& written) { write_copy(*request, written); },
        [this, request](std::shared_ptr<Copy_snapshot> written) {
            finish_text_copy(request, written->path.isEmpty() ? request->target_path : written->path,
                             written->created, written->durable, written->error);
        },
        QStringLiteral("The draft copy failed."));
}

void QVX_text_document_manager_private::finish_text_copy(const std::shared_ptr<Text_copy_request>& request,
                                                         const QString& path, bool created, bool copied,
                                                         const QString& error)
{
    // A request ends once: a second call for it finds no map entry and emits nothing.
    if (text_copy_requests.value(request->request_id) != request)
        return;
    // The document can be edited while the writer runs, so this tells the receiver whether it
    // still matches the captured text.
    const bool current = text_copy_source_is_current(*request);
    text_copy_requests.remove(request->request_id);
    // A cancel that came too late is reported as a finished copy, because cancelled also requires
    // that nothing was copied.
    const QVariantMap result{
        {QStringLiteral("copied"), copied},
        {QStringLiteral("created"), created},
        {QStringLiteral("current_revision"), current},
        {QStringLiteral("cancelled"), !copied && request->cancel->load()},
        {QStringLiteral("path"), path},
        {QStringLiteral("error"), error},
    };
    const QPointer<QVX_text_document_manager> alive(q);
    // A session that has moved on keeps its own error text, and the outcome is then told through
    // the signal alone.
    if (current) {
        request->session->set_copy_error_text(copied ? QString() : error);
        if (!alive)
            return;
    }
    Q_EMIT q->text_view_copy_ready(request->request_id, result);
}
