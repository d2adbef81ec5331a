/*
 * Decides whether the document differs from what was last saved. capture_saved_input stores each
 * row's two cells under its row id, and reset_saved_input makes that snapshot the new baseline.
 * After rows were inserted or removed, rebuild_dirty_after_structural_change fills dirty_row_ids
 * anew, and update_modified turns that set into the modified flag and its signal.
 */
#include "qvx_merge/diff_view_impl.h"

namespace qvx_merge {
namespace {

bool same_content(const SavedRowBaseline& baseline, const MergeRow& row)
{
    return same_line(baseline.left, row.left) && same_line(baseline.right, row.right);
}

}

Saved_input QVX_MergeDiffView::Impl::capture_saved_input() const
{
    Saved_input captured;
    captured.row_ids = row_ids;
    captured.baselines.reserve(model.rows.size());
    // Relies on row_ids running parallel to model.rows, one id for each row.
    for (std::size_t i = 0; i < model.rows.size(); ++i)
        captured.baselines.try_emplace(row_ids[i], SavedRowBaseline{model.rows[i].left, model.rows[i].right});
    captured.left_had_final_newline = model.left_had_final_newline;
    captured.right_had_final_newline = model.right_had_final_newline;
    return captured;
}

void QVX_MergeDiffView::Impl::reset_saved_input()
{
    saved_input = capture_saved_input();
    dirty_row_ids.clear();
    if (modified) {
        modified = false;
        Q_EMIT view.modified_changed();
    }
    update_hunk_controls();
}

void QVX_MergeDiffView::Impl::rebuild_dirty_after_structural_change()
{
    const std::vector<std::uint64_t>& saved_ids = saved_input.row_ids;
    bool same_as_saved = saved_ids.size() == model.rows.size();
    // Compares by position and ignores the current ids, so rows that were deleted and put back
    // with equal content count as unchanged.
    for (std::size_t i = 0; same_as_saved && i < saved_ids.size(); ++i) {
        const auto found = saved_input.baselines.find(saved_ids[i]);
        same_as_saved = found != saved_input.baselines.end() && same_content(found->second, model.rows[i]);
    }
    if (same_as_saved) {
        // The saved content under the identities the rows carry now.
        std::unordered_map<std::uint64_t, SavedRowBaseline> rekeyed;
        rekeyed.reserve(saved_ids.size());
        for (std::size_t i = 0; i < saved_ids.size(); ++i)
            rekeyed.try_emplace(row_ids[i], saved_input.baselines.at(saved_ids[i]));
        saved_input.baselines = std::move(rekeyed);
        saved_input.row_ids = row_ids;
        dirty_row_ids.clear();
        return;
    }
    dirty_row_ids.clear();
    for (std::size_t i = 0; i < model.rows.size(); ++i)
        refresh_dirty_row(int(i));
    // A saved row that is gone has no current row to be compared with, so its old id is added to
    // keep the document dirty.
    const std::set<std::uint64_t> current(row_ids.begin(), row_ids.end());
    for (const auto& [id, baseline] : saved_input.baselines)
        if (!current.count(id))
            dirty_row_ids.insert(id);
}

void QVX_MergeDiffView::Impl::update_modified()
{
    // The final-newline flags belong to no row, so they are compared separately.
    const bool now = !dirty_row_ids.empty() ||
                     model.left_had_final_newline != saved_input.left_had_final_newline ||
                     model.right_had_final_newline != saved_input.right_had_final_newline;
    if (now != modified) {
        // Set before the controls are updated, because the save button and the status text read
        // it.
        modified = now;
        update_hunk_controls();
        Q_EMIT view.modified_changed();
        return;
    }
    update_hunk_controls();
}

}
