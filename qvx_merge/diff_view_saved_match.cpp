/*
 * Shows a match given by its line and bytes in the last saved right text, though the rows may have
 * been edited since. The saved line leads to a row id, the id to the row's present index, and the
 * match is selected only if its text is shown to be untouched.
 */
#include "qvx_merge/diff_view_impl.h"

#include <algorithm>

namespace qvx_merge {

bool QVX_MergeDiffView::reveal_right_match(int line_number, int byte_column, int byte_length)
{
    return impl_->reveal_right_match(line_number, byte_column, byte_length);
}

bool QVX_MergeDiffView::Impl::reveal_right_match(int line_number, int byte_column, int byte_length)
{
    if (!loaded || line_number < 1 || byte_column < 0 || byte_length < 0 || saved_input.baselines.empty())
        return false;
    const auto baseline =
        std::find_if(saved_input.baselines.begin(), saved_input.baselines.end(),
                     [&](const auto& entry) { return entry.second.right.line_number == line_number; });
    if (baseline == saved_input.baselines.end())
        return false;
    // Row ids stay with their rows while indexes shift, so this finds the present place of the
    // saved line, or fails if the row is gone.
    const auto found = std::find(row_ids.begin(), row_ids.end(), baseline->first);
    if (found == row_ids.end())
        return false;
    const int row = int(found - row_ids.begin());
    const MergeCell& cell = model.rows[std::size_t(row)].right;
    const QByteArray saved = baseline->second.right.text.toUtf8();
    const QByteArray current = cell.text.toUtf8();
    // Summed in 64 bits, since two large int values could overflow. Column and length count UTF-8
    // bytes, not characters.
    const qint64 match_end = qint64(byte_column) + byte_length;
    if (baseline->second.right.present != cell.present || match_end > saved.size() ||
        !source_match_prefix_preserved(baseline->first, saved, current, match_end, byte_length == 0))
        return false;
    if (!right_pane.reveal_match(row + 1, byte_column, byte_length))
        return false;
    initial_reveal_pending = false;
    mirror_scroll(int(right_pane.send(SCI_GETFIRSTVISIBLELINE)));
    // Marks the selection just made as seen, so its updateUi is not treated as a new one from the
    // user.
    observed_selections = {left_pane.send(SCI_GETANCHOR), left_pane.send(SCI_GETCURRENTPOS),
                           right_pane.send(SCI_GETANCHOR), right_pane.send(SCI_GETCURRENTPOS)};
    set_active_display_row_range(row, row + 1);
    refresh_vertical_scrollbar();
    refresh_horizontal_scrollbar();
    return true;
}

// The match still stands when nothing before its end changed and the row's recorded edits lead from the
// saved line to the current one.
bool QVX_MergeDiffView::Impl::source_match_prefix_preserved(std::uint64_t row_id, const QByteArray& saved,
                                                            const QByteArray& current, qint64 match_end,
                                                            bool empty_match) const
{
    if (saved == current)
        return true;
    if (!current.startsWith(saved.first(match_end)))
        return false;
    // For a match on bytes 4 to 7 with end 7, an edit at 6 touches it and one at 7 does not. An
    // empty match at 7 is touched by an edit at 7, which could fall on either side of it.
    const auto touches_match = [&](const TextEditDelta& delta) {
        return delta.offset < match_end || (empty_match && delta.offset == match_end);
    };
    QByteArray candidate = current;
    // Undoes this row's text edits from newest to oldest, swapping inserted text for removed,
    // until the saved line appears.
    for (auto entry = undo_history.rbegin(); entry != undo_history.rend(); ++entry)
        for (auto delta = entry->deltas.rbegin(); delta != entry->deltas.rend(); ++delta) {
            const auto* text = std::get_if<TextEditDelta>(&*delta);
            if (!text || text->row_id != row_id)
                continue;
            if (touches_match(*text))
                return false;
            candidate.replace(text->offset, text->inserted.size(), text->removed);
            if (candidate == saved)
                return true;
        }
    // If edits were undone past the save, the saved line lies ahead, so the redo entries are
    // replayed forwards from the last one.
    candidate = current;
    for (auto entry = redo_history.rbegin(); entry != redo_history.rend(); ++entry)
        for (const HistoryDelta& delta : entry->deltas) {
            const auto* text = std::get_if<TextEditDelta>(&delta);
            if (!text || text->row_id != row_id)
                continue;
            if (touches_match(*text))
                return false;
            candidate.replace(text->offset, text->removed.size(), text->inserted);
            if (candidate == saved)
                return true;
        }
    return false;
}

}
