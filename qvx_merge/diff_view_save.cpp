/*
 * Saves in two steps: begin_save takes a snapshot and returns a request id, and finish_save with
 * that id turns the snapshot into the new baseline or discards it. One request can be pending at a
 * time.
 */
#include "qvx_merge/diff_view_impl.h"

namespace qvx_merge {

QString QVX_MergeDiffView::begin_save()
{
    return impl_->begin_save();
}

bool QVX_MergeDiffView::finish_save(const QString& request_id, bool success)
{
    return impl_->finish_save(request_id, success);
}

void QVX_MergeDiffView::handle_save_button_clicked()
{
    auto& d = *impl_;
    if (!d.viewer_mode && d.modified && !d.pending_save_input && d.saves_right_text())
        Q_EMIT save_requested();
}

// The right text of a unified diff is not the file's bytes (the reader drops carriage returns and a
// byte-order mark), so only texts loaded whole may be saved.
bool QVX_MergeDiffView::Impl::saves_right_text() const
{
    return loaded && unified_diff.isNull();
}

QString QVX_MergeDiffView::Impl::begin_save()
{
    // An empty id tells the caller that no save was started.
    if (!saves_right_text() || pending_save_input)
        return QString();
    // Edits made while the save runs are not in the snapshot, so they still count as dirty
    // afterwards.
    pending_save_input = capture_saved_input();
    pending_save_request_id = QString::number(++save_request_counter);
    update_hunk_controls();
    return pending_save_request_id;
}

bool QVX_MergeDiffView::Impl::finish_save(const QString& request_id, bool success)
{
    // An id that does not match leaves the pending save in place.
    if (!pending_save_input || request_id != pending_save_request_id)
        return false;
    if (!success) {
        drop_pending_save();
        update_hunk_controls();
        return true;
    }
    saved_input = std::move(*pending_save_input);
    drop_pending_save();
    // Dirty rows are relative to the baseline, which has just been replaced.
    rebuild_dirty_after_structural_change();
    update_modified();
    return true;
}

void QVX_MergeDiffView::Impl::drop_pending_save()
{
    pending_save_input.reset();
    pending_save_request_id = QString();
}

bool QVX_MergeDiffView::Impl::handle_save_key()
{
    if (!saves_right_text())
        return false;
    if (modified) {
        // Pressing again during a save is consumed without a second signal.
        if (!pending_save_input)
            Q_EMIT view.save_requested();
        return true;
    }
    return bool(pending_save_input);
}

}
