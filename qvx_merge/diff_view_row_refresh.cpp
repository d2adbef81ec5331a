/*
 * Brings the state derived from a single row up to date without rebuilding it for the whole
 * document. apply_row_metadata writes the merge row and its display row and adjusts the line
 * totals. The block starts, dirty ids, markers and inline highlights are then recomputed from
 * those rows, so the functions that do this must run after the rows have their new values.
 */
#include "qvx_merge/diff_view_impl.h"

#include <algorithm>

namespace qvx_merge {
namespace {

// A row changed on both sides with source lines counts once as added and once as deleted. A side
// whose source line is -1 counts for nothing.
bool counts_as_added(const DiffRow& row)
{
    return row.right_source_line != -1 &&
           (row.right_kind == DiffSideKind::added || row.right_kind == DiffSideKind::changed);
}

bool counts_as_deleted(const DiffRow& row)
{
    return row.left_source_line != -1 &&
           (row.left_kind == DiffSideKind::deleted || row.left_kind == DiffSideKind::changed);
}

void set_kinds_from(const MergeRow& row, DiffRow& display)
{
    const bool left = row.left.present == 1;
    const bool right = row.right.present == 1;
    if (left && right) {
        // Matching text is not enough: a changed flag on either side still makes the pair changed.
        const bool equal = same_line(row.left, row.right) && row.left.changed != 1 && row.right.changed != 1;
        display.left_kind = display.right_kind = equal ? DiffSideKind::equal : DiffSideKind::changed;
    } else if (left) {
        display.left_kind = DiffSideKind::deleted;
        display.right_kind = DiffSideKind::absent;
    } else if (right) {
        display.left_kind = DiffSideKind::absent;
        display.right_kind = DiffSideKind::added;
    } else {
        display.left_kind = display.right_kind = DiffSideKind::absent;
    }
}

void refresh_row_marker(Quillpane_item& pane, int row, DiffSideKind kind)
{
    // Markers 0 to 3 stand for kinds 1 to 4 and are removed one by one, which leaves markers with
    // higher numbers alone. A kind outside that range ends up with no marker.
    for (uptr_t marker = 0; marker < 4; ++marker)
        pane.send(SCI_MARKERDELETE, uptr_t(row), sptr_t(marker));
    if (int(kind) >= 1 && int(kind) <= 4)
        pane.send(SCI_MARKERADD, uptr_t(row), int(kind) - 1);
}

void clear_row_highlight(Quillpane_item& pane, int row)
{
    const sptr_t start = pane.send(SCI_POSITIONFROMLINE, uptr_t(row));
    const sptr_t end = pane.send(SCI_GETLINEENDPOSITION, uptr_t(row));
    // SCI_INDICATORCLEARRANGE works on the current indicator, so it has to be selected first. The
    // range stops before the line break.
    pane.send(SCI_SETINDICATORCURRENT, 0);
    pane.send(SCI_INDICATORCLEARRANGE, uptr_t(start), std::max<sptr_t>(0, end - start));
}

}

// Takes the values that apply_row_metadata writes, so a snapshot taken before a change can be
// applied later to put them back.
RowMetadata QVX_MergeDiffView::Impl::row_metadata(int row) const
{
    const MergeRow& model_row = model.rows[std::size_t(row)];
    return RowMetadata{model_row.block_id, input.rows[std::size_t(row)].right_line_number,
                       model_row.right.present, model_row.left.changed, model_row.right.changed};
}

void QVX_MergeDiffView::Impl::apply_row_metadata(int row, const RowMetadata& metadata)
{
    MergeRow& model_row = model.rows[std::size_t(row)];
    DiffRow& display = input.rows[std::size_t(row)];
    // The old contribution must come off before the kinds change. A row going from added to equal
    // takes one off here and adds nothing below.
    added_line_count -= counts_as_added(display) ? 1 : 0;
    deleted_line_count -= counts_as_deleted(display) ? 1 : 0;
    model_row.block_id = metadata.block_id;
    model_row.right.line_number = metadata.right_line_number;
    model_row.right.present = metadata.right_present;
    model_row.left.changed = metadata.left_changed;
    model_row.right.changed = metadata.right_changed;
    display.block_id = metadata.block_id;
    display.right_line_number = metadata.right_line_number;
    set_kinds_from(model_row, display);
    added_line_count += counts_as_added(display) ? 1 : 0;
    deleted_line_count += counts_as_deleted(display) ? 1 : 0;
}

// A row is clean when both its sides match the baseline stored under its id, so typing the saved
// text back clears it. A row with no baseline is dirty.
void QVX_MergeDiffView::Impl::refresh_dirty_row(int row)
{
    const std::uint64_t id = row_ids[std::size_t(row)];
    const MergeRow& model_row = model.rows[std::size_t(row)];
    const auto found = saved_input.baselines.find(id);
    const bool clean = found != saved_input.baselines.end() &&
                       same_line(found->second.left, model_row.left) &&
                       same_line(found->second.right, model_row.right);
    if (clean)
        dirty_row_ids.erase(id);
    else
        dirty_row_ids.insert(id);
}

// Whether a row is a start depends on its own id and the one above, so a change can affect just
// this row and the next. If rows 6 and 7 are block 4 and row 6 leaves it, 6 is erased and 7
// becomes the start.
void QVX_MergeDiffView::Impl::update_change_start_for_row(int row)
{
    const auto block = [this](int r) { return input.rows[std::size_t(r)].block_id; };
    change_starts.erase(row);
    if (block(row) > 0 && (row == 0 || block(row - 1) != block(row)))
        change_starts.insert(row);
    const int below = row + 1;
    if (below < int(input.rows.size())) {
        change_starts.erase(below);
        if (block(below) >= 1 && block(below) != block(row))
            change_starts.insert(below);
    }
}

void QVX_MergeDiffView::Impl::refresh_row_visuals(int row)
{
    const DiffRow& display = input.rows[std::size_t(row)];
    refresh_row_marker(left_pane, row, display.left_kind);
    refresh_row_marker(right_pane, row, display.right_kind);
    // Old highlights go first, because a row that is no longer a changed pair gets none below.
    clear_row_highlight(left_pane, row);
    clear_row_highlight(right_pane, row);
    const MergeRow& model_row = model.rows[std::size_t(row)];
    if (display.left_kind == DiffSideKind::changed && display.right_kind == DiffSideKind::changed &&
        model_row.left.present == 1 && model_row.right.present == 1) {
        const auto [left_span, right_span] = inline_changed_spans(model_row.left.text, model_row.right.text);
        apply_inline_changed_text_highlight(left_pane, row, model_row.left.text, left_span);
        apply_inline_changed_text_highlight(right_pane, row, model_row.right.text, right_span);
    }
    repaint_gutters();
}

}
