/*
 * Saves many documents as one batch and reports a single result. A request fences the writable
 * documents at once, and a later scan joins saves already running, starts the missing ones and
 * asks for a path where needed. As saves finish, settling removes their ids from each waiting
 * batch. Once nothing is pending, it checks the documents a last time and emits the result. The
 * batch object is shared by these steps and stays in the map until it is released.
 */
#include "text/qvx_text_document_manager.h"

#include "text/qvx_text_document_manager_private.h"

#include <QTimer>

namespace {

using Batch = QVX_text_document_manager_private::Text_save_batch;

}

QVariantMap QVX_text_document_manager::request_text_save_batch(bool autosave_only, Save_path_picker picker)
{
    auto batch = std::make_shared<Batch>();
    batch->request_id = QStringLiteral("text-save-batch-%1").arg(d->next_text_save_batch_id++);
    batch->autosave_only = autosave_only;
    // Fences are taken now and not in the scan, so an edit made between the two counts as a change
    // and the batch does not claim to have saved it.
    for (QVX_text_document_session* session : std::as_const(d->sessions_by_document_id))
        if (!session->read_only_requested())
            batch->fences.insert(session->document_id(), d->capture_text_save_fence(session, nullptr));
    d->text_save_batches.insert(batch->request_id, batch);
    // Deferred so that the caller has the batch id before the ready signal can be emitted.
    QTimer::singleShot(0, this, [this, batch, picker = std::move(picker)] {
        if (d->text_save_batches.value(batch->request_id) == batch)
            d->scan_text_save_batch(batch, picker);
    });
    return {{QStringLiteral("accepted"), true}, {QStringLiteral("request_id"), batch->request_id}};
}

QVariantMap QVX_text_document_manager::request_text_autosave_flush()
{
    return request_text_save_batch(true, {});
}

// Without a picker, a dirty document that has no file path is refused by the save request, and the
// batch ends as not saved.
QVariantMap QVX_text_document_manager::request_save_all_text_documents()
{
    return request_text_save_batch(false, {});
}

QVariantMap QVX_text_document_manager::request_save_all_text_documents(Save_path_picker picker)
{
    return request_text_save_batch(false, std::move(picker));
}

void QVX_text_document_manager_private::scan_text_save_batch(
    const std::shared_ptr<Text_save_batch>& batch, const QVX_text_document_manager::Save_path_picker& picker)
{
    const QPointer<QVX_text_document_manager> alive(q);
    const auto batch_is_held = [&] { return alive && text_save_batches.value(batch->request_id) == batch; };
    // Walks a copy of the keys, because the picker and the save request can add or remove sessions
    // during the loop.
    for (const QString& document_id : sessions_by_document_id.keys()) {
        const QPointer<QVX_text_document_session> session = sessions_by_document_id.value(document_id);
        if (!session)
            continue;
        QString running;
        // A save already running is waited for instead of being started a second time.
        if (any_live_save_of(session, &running)) {
            batch->pending_request_ids.insert(running);
            continue;
        }
        if (!session->dirty() || (batch->autosave_only && !session->autosave()))
            continue;
        const auto fence = batch->fences.constFind(document_id);
        // A document opened after the batch was requested has no fence, and one edited since has a
        // stale fence. Either makes the batch fail, but the scan goes on to the remaining
        // documents.
        if (fence == batch->fences.cend() || !text_save_fence_is_current(*fence) || batch->cancelled) {
            batch->saved = false;
            continue;
        }
        const QStringList views = session->view_ids();
        const QString view = views.isEmpty() ? QString() : views.first();
        QString path;
        if (session->file_path().isEmpty() && picker) {
            const QVX_File_picker_result picked = picker(session->suggested_file_name());
            if (!batch_is_held())
                return;
            // Cancelling one picker cancels the whole batch, including saves it has already
            // started. The loop ends, but the batch still settles below so that its result is
            // emitted.
            if (picked.status == QVX_File_picker_result::cancelled || batch->cancelled) {
                q->cancel_text_save_batch(batch->request_id);
                batch->saved = false;
                break;
            }
            if (picked.status == QVX_File_picker_result::failed) {
                batch->saved = false;
                batch->error = QStringLiteral("The document was not saved because the file picker failed.");
                continue;
            }
            // Fence, session and view are all checked again, as the picker gave them time to
            // change.
            const auto still = batch->fences.constFind(document_id);
            if (!session || sessions_by_view_id.value(view) != session.data() ||
                still == batch->fences.cend() || !text_save_fence_is_current(*still)) {
                batch->saved = false;
                batch->error = QStringLiteral(
                    "The editor changed while choosing the save path. The save did not start.");
                continue;
            }
            path = picked.path;
        }
        // Overrides admission, so the batch can still write while ordinary saves are being turned
        // away.
        const QVariantMap answer = q->request_text_save_for_view(view, path, true);
        if (!alive)
            return;
        if (!session_is_registered(session, document_id)) {
            batch->saved = false;
            continue;
        }
        if (answer.value(QStringLiteral("accepted")).toBool()) {
            batch->pending_request_ids.insert(answer.value(QStringLiteral("request_id")).toString());
        } else {
            batch->saved = false;
            batch->error = answer.value(QStringLiteral("error")).toString();
            // Blocks autosave after a refused start, but only on a session that has autosave
            // switched on.
            session->set_autosave_blocked(session->autosave());
        }
    }
    // Must be set before settling, which passes over a batch whose scan is incomplete. The empty
    // id in the call means that no particular save has finished.
    batch->collection_done = true;
    settle_text_save_batches(QString(), {});
}

void QVX_text_document_manager_private::settle_text_save_batches(const QString& request_id,
                                                                 const QVariantMap& result)
{
    const QPointer<QVX_text_document_manager> alive(q);
    // Works on a copy of the list, which keeps the batches alive while listeners release them.
    for (const std::shared_ptr<Text_save_batch>& batch : text_save_batches.values()) {
        if (!alive)
            return;
        if (batch->settled)
            continue;
        if (!request_id.isEmpty() && batch->pending_request_ids.remove(request_id)) {
            // Failure sticks: after one result with saved true but current_revision false, later
            // successes cannot turn the batch back to saved. The most recent error text that is
            // not empty is the one reported.
            if (batch->saved)
                batch->saved = result.value(QStringLiteral("saved")).toBool() &&
                               result.value(QStringLiteral("current_revision")).toBool();
            const QString error = result.value(QStringLiteral("error")).toString();
            if (!error.isEmpty())
                batch->error = error;
        }
        if (!batch->collection_done || !batch->pending_request_ids.isEmpty())
            continue;
        // The batch's own saves are done, but others are still running. It takes on their ids and
        // waits, because text_save_batch_is_current rejects a batch while a save is live.
        if (!text_save_requests.isEmpty()) {
            for (auto it = text_save_requests.cbegin(); it != text_save_requests.cend(); ++it)
                batch->pending_request_ids.insert(it.key());
            continue;
        }
        // A document left dirty makes the batch fail, though an autosave batch ignores those
        // without autosave.
        for (const QVX_text_document_session* session : std::as_const(sessions_by_document_id))
            if (session->dirty() && (!batch->autosave_only || session->autosave()))
                batch->saved = false;
        // Set before the final check, which returns false for a batch that has not settled.
        batch->settled = true;
        if (batch->saved)
            batch->saved = q->text_save_batch_is_current(batch->request_id);
        Q_EMIT q->text_save_batch_ready(batch->request_id, {{QStringLiteral("saved"), batch->saved},
                                                            {QStringLiteral("cancelled"), batch->cancelled},
                                                            {QStringLiteral("error"), batch->error}});
        if (!alive)
            return;
        // A listener may have released the batch during the signal, so it is removed only if the
        // map still holds this same one.
        if (batch->release_requested && text_save_batches.value(batch->request_id) == batch)
            text_save_batches.remove(batch->request_id);
    }
}

// Stops saves not yet committed, including ones the batch only joined. Returning true means the
// batch took the cancel, not that a save was stopped; the result still comes through the ready
// signal.
bool QVX_text_document_manager::cancel_text_save_batch(const QString& request_id)
{
    const std::shared_ptr<Batch> batch = d->text_save_batches.value(request_id);
    if (!batch || batch->settled)
        return false;
    batch->cancelled = true;
    for (const QString& id : std::as_const(batch->pending_request_ids))
        if (const auto request = d->text_save_requests.value(id))
            d->cancel_save_request(*request);
    return true;
}

bool QVX_text_document_manager::text_save_batch_is_current(const QString& request_id) const
{
    const std::shared_ptr<Batch> batch = d->text_save_batches.value(request_id);
    if (!batch || !batch->settled || !batch->saved || !d->text_save_requests.isEmpty())
        return false;
    int writable = 0;
    for (const QVX_text_document_session* session : std::as_const(d->sessions_by_document_id)) {
        if (session->read_only_requested())
            continue;
        ++writable;
        const auto fence = batch->fences.constFind(session->document_id());
        if (fence == batch->fences.cend() || !d->text_save_fence_is_current(*fence))
            return false;
    }
    // The count catches documents that have left the set. With three fences and one document
    // closed since, two writable sessions remain, and two is not three.
    return writable == batch->fences.size();
}

// An unsettled batch is only marked here and is removed after its result has been emitted.
void QVX_text_document_manager::release_text_save_batch(const QString& request_id)
{
    const std::shared_ptr<Batch> batch = d->text_save_batches.value(request_id);
    if (!batch)
        return;
    if (batch->settled)
        d->text_save_batches.remove(request_id);
    else
        batch->release_requested = true;
}
