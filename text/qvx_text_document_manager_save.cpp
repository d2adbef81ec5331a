/*
 * Starts, fences and cancels saves of editor text, and copies that text out in small slices
 * between turns of the event loop. A request records the document's identity, baseline and
 * revisions, locks the session as write pending, and then captures slices until the recorded
 * length is reached and preparation can begin. Before and after each slice it checks that the
 * document is still the one recorded, so a save does not mix text from two states. An atomic fence
 * shared with the editor and the writer settles races between change, cancel and commit. The
 * manager's private data keeps live requests by id.
 */
#include "text/qvx_text_document_manager.h"

#include "quillpane/quillpane_item.h"
#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_manager_private.h"
#include "text/save_workers.h"

#include <QTimer>

namespace {

using Request = QVX_text_document_manager_private::Text_save_request;
using Fence = QVX_text_document_manager_private::Text_save_fence;
using Snapshot = QVX_text_document_manager_private::Text_save_snapshot;

// Largest number of bytes copied in one turn. A document of 150000 bytes takes three turns: 65536,
// 65536 and 18928.
constexpr qint64 slice_bytes = 65536;

QVariantMap refusal(const QString& error)
{
    return {{QStringLiteral("accepted"), false}, {QStringLiteral("error"), error}};
}

// Cancels unless the writer already claimed the commit; a cancel and a commit never both succeed.
bool mark_fence_cancelled(Quillpane_item::Save_fence& fence)
{
    // A failed exchange reloads state, so the next pass tests the commit bit against the newest
    // value. Cancelling a fence that is already cancelled also returns true.
    std::uint32_t state = fence.state.load();
    for (;;) {
        if (state & Quillpane_item::Save_fence::commit_bit)
            return false;
        if (fence.state.compare_exchange_weak(state, state | Quillpane_item::Save_fence::cancelled_bit))
            return true;
    }
}

// Carries a failure in the form finish_text_save takes, so a capture that stops early ends by the
// same route as other results.
std::shared_ptr<Snapshot> snapshot_with_error(const QString& error)
{
    auto snapshot = qvx::text::make_save_value<Snapshot>(qvx::text::save_workers());
    snapshot->error = error;
    return snapshot;
}

}

QVariantMap QVX_text_document_manager::request_text_view_save(const QString& view_id, const QString& path)
{
    return request_text_save_for_view(view_id, path, false);
}

// An empty path means saving to the document's own file, which is refused when it has none. With
// admission_override the save starts even while admission is closed, which lets a batch write
// documents during an application close. Acceptance means only that capture has been scheduled;
// the result comes later under the request id.
QVariantMap QVX_text_document_manager::request_text_save_for_view(const QString& view_id, const QString& path,
                                                                  bool admission_override)
{
    if (!admission_override && !d->save_admission)
        return refusal(QStringLiteral("Application close is waiting for editor writes."));
    const QString resolved = resolve_view_id(view_id);
    QVX_text_document_session* found = d->sessions_by_view_id.value(resolved);
    if (!found || found->read_only() || text_retirement_blocks_path(path) ||
        (path.isEmpty() && found->file_path().isEmpty()))
        return refusal(QStringLiteral("A writable current document and save path are required."));
    if (!d->observation_service)
        return refusal(QStringLiteral("Document observation is unavailable."));

    auto request = qvx::text::make_save_value<Request>(qvx::text::save_workers());
    request->request_id = QStringLiteral("text-save-%1").arg(d->next_text_save_id++);
    request->document_id = found->document_id();
    request->view_id = resolved;
    request->file_path = found->file_path();
    request->target_path = path.isEmpty() ? found->file_path() : path;
    request->recovery_storage_directory = found->recovery_storage_directory();
    request->reserved_directories = d->save_copy_reserved_roots;
    // The recovery locations are added to the roots already reserved, so the request carries them
    // all and the later stages need not ask the session again.
    request->reserved_directories << d->default_recovery_directory << found->recovery_storage_directory()
                                  << found->recovery_draft_directory();
    request->reserved_paths = d->save_copy_reserved_files;
    // What the session knew of the file on disk when it last took its baseline travels with the
    // request, independent of later changes to the session.
    const QVX_text_document_session::Save_baseline baseline = found->save_baseline();
    request->save_baseline_path = baseline.path;
    request->loaded_file_exists = baseline.file_existed;
    request->has_loaded_capture = baseline.has_capture;
    request->loaded_capture = baseline.capture;
    request->loaded_content_fingerprint = baseline.fingerprint;
    request->has_utf8_bom = found->has_utf8_bom();
    request->newline_mode = found->newline_mode();
    request->document_pointer = found->document_buffer()->document_pointer();
    request->session = found;
    request->stage_hook = d->save_stage_hook;
    Quillpane_item* editor = found->document_buffer()->document_owner();
    request->native_binding_revision = editor->native_binding_revision();
    // This early fence exists so that a cancel arriving while the session is being locked has
    // something to mark; without a fence cancel_save_request returns false.
    request->save_fence = editor->capture_save_fence();
    // Registered before the session is locked, so that code run by the lock can already find and
    // cancel the request.
    d->text_save_requests.insert(request->request_id, request);

    const QPointer<QVX_text_document_manager> alive(this);
    const QPointer<QVX_text_document_session> session(found);
    // Locking can run code that destroys the session or the manager. If the manager is gone, the
    // answer is a refusal without an error text. If only the session is gone, the request goes on
    // and its first capture step ends it with an error.
    found->set_write_pending(true);
    if (!alive)
        return {{QStringLiteral("accepted"), false}};
    if (session) {
        // The lock may move the editor's revisions: capture what is saved only now.
        Quillpane_item* owner = session->document_buffer()->document_owner();
        request->content_revision = session->content_revision();
        request->native_content_revision = owner->native_content_revision();
        request->native_binding_revision = owner->native_binding_revision();
        request->save_fence = owner->capture_save_fence();
        // Fixes the length that the slices must add up to. It is read together with the revisions,
        // so a later edit shows up as a mismatch.
        request->total_bytes = owner->send(SCI_GETLENGTH);
        // The fence was just replaced, so a cancel that hit the early one must be carried over or
        // it would be lost to the writer.
        if (request->cancelled->load())
            mark_fence_cancelled(*request->save_fence);
    }
    // Deferred so that the caller holds the request id before a result can arrive. With the
    // manager as context, the timer does not fire after the manager is destroyed.
    QTimer::singleShot(0, this, [this, request] { d->capture_text_save_slice(request); });
    return {{QStringLiteral("accepted"), true}, {QStringLiteral("request_id"), request->request_id}};
}

// The picker is caller code during which the document may be edited, moved or closed. A fence
// taken beforehand is compared afterwards, and the save starts only if the view still leads to the
// same unchanged document. Admission is checked again by the request itself, since it may have
// closed in the meantime.
QVariantMap QVX_text_document_manager::request_text_view_save_as(const QString& view_id,
                                                                 Save_path_picker picker)
{
    const QString resolved = resolve_view_id(view_id);
    QVX_text_document_session* session = d->sessions_by_view_id.value(resolved);
    if (!session || !d->save_admission || session->read_only())
        return refusal(QStringLiteral("A writable current document is required."));
    const Fence fence = d->capture_text_save_fence(session, nullptr);
    const QPointer<QVX_text_document_manager> alive(this);
    const QVX_File_picker_result picked =
        picker
            ? picker(session->file_path().isEmpty() ? session->suggested_file_name() : session->file_path())
            : QVX_File_picker_result{};
    const QVariantMap cancelled{{QStringLiteral("accepted"), false}, {QStringLiteral("cancelled"), true}};
    // A vanished manager is reported as a cancel, because nothing further can be read from it.
    if (!alive || picked.status == QVX_File_picker_result::cancelled)
        return cancelled;
    if (picked.status == QVX_File_picker_result::failed)
        return {{QStringLiteral("accepted"), false},
                {QStringLiteral("cancelled"), false},
                {QStringLiteral("error"),
                 QStringLiteral("The document was not saved because the file picker failed.")}};
    if (!fence.session || d->sessions_by_view_id.value(resolved) != fence.session.data() ||
        !d->text_save_fence_is_current(fence))
        return refusal(
            QStringLiteral("The editor changed while choosing the save path. The save did not start."));
    return request_text_save_for_view(resolved, picked.path, false);
}

void QVX_text_document_manager::set_text_save_admission(bool admitted)
{
    // Only the step from closed to open retries the adoption; admitting twice in a row does
    // nothing more.
    const bool reopened = admitted && !d->save_admission;
    d->save_admission = admitted;
    if (reopened)
        retry_bookmark_adoption();
}

bool QVX_text_document_manager::text_save_admission() const
{
    return d->save_admission;
}

// Returns true only if the cancel got in before the writer claimed the commit. An unknown id gives
// false.
bool QVX_text_document_manager::cancel_text_view_save(const QString& request_id)
{
    const std::shared_ptr<Request> request = d->text_save_requests.value(request_id);
    return request && d->cancel_save_request(*request);
}

bool QVX_text_document_manager_private::cancel_save_request(Text_save_request& request)
{
    // The fence decides first. The request's own flag is set only when the cancel won, so a save
    // whose commit has been claimed is not treated as cancelled by the capture steps.
    if (!request.save_fence || !mark_fence_cancelled(*request.save_fence))
        return false;
    request.cancelled->store(true);
    return true;
}

void QVX_text_document_manager::cancel_text_saves()
{
    for (const auto& request : std::as_const(d->text_save_requests))
        d->cancel_save_request(*request);
}

// Asks of a finished save whether the document still stands as it did in the fence kept for it. It
// is false while another write is pending, or once the view leads to a different document.
bool QVX_text_document_manager::text_view_save_is_current(const QString& request_id) const
{
    const std::shared_ptr<Fence> fence = d->finished_text_save_fences.value(request_id);
    if (!fence || !fence->session || fence->session->write_pending())
        return false;
    return d->sessions_by_view_id.value(fence->view_id) == fence->session.data() &&
           d->text_save_fence_is_current(*fence);
}

void QVX_text_document_manager::set_text_save_stage_hook(Save_stage_hook hook)
{
    d->save_stage_hook = std::move(hook);
}

QVX_text_document_manager_private::Text_save_fence
QVX_text_document_manager_private::capture_text_save_fence(QVX_text_document_session* session,
                                                           const Text_save_request* request) const
{
    Text_save_fence fence;
    fence.session = session;
    fence.document_id = session->document_id();
    fence.file_path = session->file_path();
    fence.content_revision = session->content_revision();
    fence.has_utf8_bom = session->has_utf8_bom();
    fence.document_pointer = session->document_buffer()->document_pointer();
    Quillpane_item* editor = session->document_buffer()->document_owner();
    fence.native_binding_revision = editor->native_binding_revision();
    fence.native_content_revision = editor->native_content_revision();
    // A save under way hands on its own fence instead of taking a new one, so a change already
    // flagged during that save still counts against it.
    fence.save_fence = request ? request->save_fence : editor->capture_save_fence();
    return fence;
}

bool QVX_text_document_manager_private::text_save_fence_is_current(const Text_save_fence& fence) const
{
    // The changed bit is tested first, then that the session is still registered under its id, and
    // only then the recorded values. The null test on the session must precede the comparisons
    // that read from it.
    if (!fence.save_fence || (fence.save_fence->state.load() & Quillpane_item::Save_fence::changed_bit) != 0)
        return false;
    QVX_text_document_session* session = fence.session;
    if (!session || sessions_by_document_id.value(fence.document_id) != session)
        return false;
    const Quillpane_item* editor = session->document_buffer()->document_owner();
    return session->file_path() == fence.file_path && session->content_revision() == fence.content_revision &&
           session->has_utf8_bom() == fence.has_utf8_bom &&
           session->document_buffer()->document_pointer() == fence.document_pointer &&
           editor->native_binding_revision() == fence.native_binding_revision &&
           editor->native_content_revision() == fence.native_content_revision;
}

// Stricter than the fence test: the view that asked for the save must also still lead to the same
// session.
bool QVX_text_document_manager_private::text_save_source_is_current(const Text_save_request& request) const
{
    if (!request.save_fence ||
        (request.save_fence->state.load() & Quillpane_item::Save_fence::changed_bit) != 0)
        return false;
    QVX_text_document_session* session = request.session;
    if (!session || sessions_by_document_id.value(request.document_id) != session ||
        sessions_by_view_id.value(request.view_id) != session)
        return false;
    const Quillpane_item* editor = session->document_buffer()->document_owner();
    return session->file_path() == request.file_path &&
           session->content_revision() == request.content_revision &&
           session->has_utf8_bom() == request.has_utf8_bom &&
           session->document_buffer()->document_pointer() == request.document_pointer &&
           editor->native_binding_revision() == request.native_binding_revision &&
           editor->native_content_revision() == request.native_content_revision;
}

bool QVX_text_document_manager_private::text_save_request_is_live(
    const std::shared_ptr<Text_save_request>& request) const
{
    // Compares the stored pointer, not just the id, so a request that has been removed from the
    // map is ignored when its timer fires.
    return text_save_requests.value(request->request_id) == request;
}

// Copies at most one slice and then yields through a zero timer, which keeps the interface
// responsive on long documents. The call that copies the last slice goes straight on to
// prepare_text_save, and an empty document gets there without copying anything.
void QVX_text_document_manager_private::capture_text_save_slice(
    const std::shared_ptr<Text_save_request>& request)
{
    if (!text_save_request_is_live(request))
        return;
    if (request->cancelled->load() || !text_save_source_is_current(*request)) {
        finish_text_save(request,
                         snapshot_with_error(QStringLiteral(
                             "The save was cancelled or the original draft changed during capture.")));
        return;
    }
    if (request->captured_bytes < request->total_bytes) {
        const qint64 count = std::min(request->total_bytes - request->captured_bytes, slice_bytes);
        // One byte more than the text, because Scintilla ends the copied range with a NUL that its
        // returned count leaves out. The chop below removes it again.
        QByteArray slice(count + 1, Qt::Uninitialized);
        Sci_TextRangeFull range{{request->captured_bytes, request->captured_bytes + count}, slice.data()};
        const sptr_t read = request->session->document_buffer()->document_owner()->send(
            SCI_GETTEXTRANGEFULL, 0, reinterpret_cast<sptr_t>(&range));
        // A short read or a change noticed after the read discards the save, so the slice is
        // queued only if it belongs to the recorded state.
        if (read != count || !text_save_source_is_current(*request)) {
            finish_text_save(
                request, snapshot_with_error(QStringLiteral("The original draft changed during capture.")));
            return;
        }
        slice.chop(1);
        request->slices.enqueue(std::move(slice));
        request->captured_bytes += count;
    }
    if (request->captured_bytes < request->total_bytes)
        QTimer::singleShot(0, q, [this, request] { capture_text_save_slice(request); });
    else
        prepare_text_save(request);
}

// Runs when an autosave falls due and tests the session again, since it may have been closed,
// saved or changed on disk since then.
void QVX_text_document_manager_private::on_autosave_due(const QPointer<QVX_text_document_session>& session,
                                                        const QString& document_id)
{
    if (!session_is_registered(session, document_id) || !session->autosave() || !session->dirty() ||
        session->write_pending() || session->changed_on_disk() || session->has_pending_reload_confirmation())
        return;
    const QStringList views = session->view_ids();
    const QPointer<QVX_text_document_manager> alive(q);
    const QVariantMap answer =
        q->request_text_view_save(views.isEmpty() ? QString() : views.first(), QString());
    // A refusal blocks autosave for the session. A document without a file path ends here, because
    // the empty path passed above is then refused.
    if (alive && session_is_registered(session, document_id) &&
        !answer.value(QStringLiteral("accepted")).toBool())
        session->set_autosave_blocked(true);
}
