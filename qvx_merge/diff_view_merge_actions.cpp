/*
 * Copies lines between the two sides for the active row range, and sets or removes the right
 * side's final newline. An action builds a fresh input from the model, splices lines into the
 * target side, lets set_side compute the rows again and hands the result to
 * commit_structural_input_change; the model is not written directly here. Row ranges are
 * half-open, and source lines are 1-based with -1 for an absent line. The final-newline flag
 * travels beside the text, because replacing the last lines can also change how the text ends.
 */
#include "qvx_merge/diff_view_impl.h"

#include <algorithm>

namespace qvx_merge {
namespace {

struct Row_range {
    int first = 0;
    int end = 0;
    bool empty() const { return first >= end; }
};

// Accepts the bounds in either order and clamps them to the rows. With 10 rows, 5 and 2 give 2 to
// 5, equal bounds 3 and 3 are widened to the single row 3 to 4, and 10 and 10 stay empty at the
// end.
Row_range normalised(int a, int b, int rows)
{
    Row_range range{std::clamp(std::min(a, b), 0, std::max(rows, 0)),
                    std::clamp(std::max(a, b), 0, std::max(rows, 0))};
    if (range.first == range.end && range.first < rows)
        range.end = range.first + 1;
    if (rows <= 0)
        range.end = range.first;
    return range;
}

int source_line(const DiffRow& row, bool left)
{
    return left ? row.left_source_line : row.right_source_line;
}

const QString& side_text(const DiffWidgetInput& input, bool left)
{
    return left ? input.left_text : input.right_text;
}

bool side_flag(const DiffWidgetInput& input, bool left)
{
    return left ? input.left_had_final_newline : input.right_had_final_newline;
}

// Empty text without a final newline is a side of zero lines, not one blank line. The end-of-text
// and splice arithmetic below relies on that count.
std::vector<Source_line> side_lines(const DiffWidgetInput& input, bool left)
{
    if (side_text(input, left).isEmpty() && !side_flag(input, left))
        return {};
    return split_source_lines_with_ends(side_text(input, left));
}

[[noreturn]] void broken_row(int line, int count)
{
    qFatal("[qvx_merge] QVX Merge diff row names source line %d of a %d line side text.", line, count);
}

}

// Collects the side's lines in row order and skips rows where it has none, so the result can be
// shorter than the range, or empty.
std::vector<Source_line> source_lines_for_display_row_range(const DiffWidgetInput& input, int a, int b,
                                                            bool left)
{
    const Row_range range = normalised(a, b, int(input.rows.size()));
    if (range.empty())
        return {};
    const std::vector<Source_line> lines = split_source_lines_with_ends(side_text(input, left));
    std::vector<Source_line> result;
    for (int r = range.first; r < range.end; ++r) {
        const int line = source_line(input.rows[std::size_t(r)], left);
        if (line == -1)
            continue;
        if (line < 1 || std::size_t(line) > lines.size())
            broken_row(line, int(lines.size()));
        result.push_back(lines[std::size_t(line - 1)]);
    }
    return result;
}

bool display_row_range_reaches_source_eof(const DiffWidgetInput& input, int a, int b, bool left)
{
    const int rows = int(input.rows.size());
    const Row_range range = normalised(a, b, rows);
    if (range.empty())
        return false;
    const int count = int(side_lines(input, left).size());
    int last = -1;
    for (int r = range.first; r < range.end; ++r)
        if (source_line(input.rows[std::size_t(r)], left) != -1)
            last = source_line(input.rows[std::size_t(r)], left);
    if (last != -1)
        return last == count;
    // The range has no line on this side, so it sits at the end only if no later row has one
    // either.
    for (int r = range.end; r < rows; ++r)
        if (source_line(input.rows[std::size_t(r)], left) != -1)
            return false;
    return true;
}

// Replaces the side's lines within the range and returns the new text with its newline flag. The
// range becomes a 0-based half-open span of lines, start to stop, which is cut out and filled with
// the given lines.
std::pair<QString, bool> source_text_with_display_row_range_replaced(const DiffWidgetInput& input, int a,
                                                                     int b, bool left,
                                                                     const std::vector<Source_line>& lines,
                                                                     bool reaches_eof,
                                                                     bool replacement_final_newline)
{
    const int rows = int(input.rows.size());
    const Row_range range = normalised(a, b, rows);
    if (range.empty())
        return {side_text(input, left), side_flag(input, left)};
    const std::vector<Source_line> current = side_lines(input, left);
    const int count = int(current.size());
    // Only the first and last present lines are kept, so the range is taken to name consecutive,
    // ascending lines.
    int first_line = -1, last_line = -1;
    for (int r = range.first; r < range.end; ++r) {
        const int line = source_line(input.rows[std::size_t(r)], left);
        if (line == -1)
            continue;
        if (first_line == -1)
            first_line = line;
        last_line = line;
    }
    int start = 0, stop = 0;
    if (first_line != -1) {
        start = first_line - 1;
        stop = last_line;
        const bool empty_side = count == 0 && start == 0 && stop == 1;
        if (!empty_side && (start >= count || stop > count))
            broken_row(start < count ? stop : start + 1, count);
    } else {
        start = count;
        for (int r = range.end; r < rows; ++r)
            if (source_line(input.rows[std::size_t(r)], left) != -1) {
                start = source_line(input.rows[std::size_t(r)], left) - 1;
                break;
            }
        stop = start;
    }
    std::vector<Source_line> result(current.begin(), current.begin() + start);
    result.insert(result.end(), lines.begin(), lines.end());
    result.insert(result.end(), current.begin() + std::min(stop, count), current.end());
    // The incoming flag counts only if the splice reaches the end of this side and the new lines
    // came from the end of theirs. Otherwise this side's own ending is still in place and its flag
    // stays.
    const bool flag = stop >= count && reaches_eof ? replacement_final_newline : side_flag(input, left);
    return {join_source_lines(result), flag};
}

// Counts the rows before and after the active range: with 10 rows and a range of 3 to 5 the result
// is 3 and 5. It measures the current model, so it has to be taken before the change is committed.
StableRowLimits QVX_MergeDiffView::Impl::active_range_limits() const
{
    const int rows = int(model.rows.size());
    const int leading = std::clamp(active_row_range.first, 0, rows);
    const int end = std::clamp(active_row_range.second, leading, rows);
    return StableRowLimits{leading, rows - end};
}

// The rows are computed again because the old ones name lines of the replaced text. Row indices
// may shift, so whatever depends on the active range must be read from the input before this call.
void QVX_MergeDiffView::Impl::set_side(DiffWidgetInput& input, bool left, std::pair<QString, bool> text)
{
    (left ? input.left_text : input.right_text) = std::move(text.first);
    (left ? input.left_had_final_newline : input.right_had_final_newline) = text.second;
    input.rows = raw_text_diff_rows(input.left_text, input.left_had_final_newline, input.right_text,
                                    input.right_had_final_newline);
}

void QVX_MergeDiffView::Impl::apply_selected_hunk(bool left_to_right)
{
    // The permission checked is that of the side being written: copying left to right needs the
    // right side to be mergeable.
    if (viewer_mode || !(left_to_right ? right_merge_enabled : left_merge_enabled))
        return;
    DiffWidgetInput input = diff_widget_input_from_model(model);
    const int rows = int(input.rows.size());
    const Row_range range = normalised(active_row_range.first, active_row_range.second, rows);
    // The raw first value is tested because normalised would clamp a -1, which means no active
    // range, to row 0.
    if (rows <= 0 || active_row_range.first < 0 || range.empty())
        return;
    const bool source_left = left_to_right;
    const std::vector<Source_line> lines =
        source_lines_for_display_row_range(input, range.first, range.end, source_left);
    const bool eof = display_row_range_reaches_source_eof(input, range.first, range.end, source_left);
    // The replacement is computed in full from the old input, as an argument, before set_side
    // overwrites that input.
    set_side(input, !source_left,
             source_text_with_display_row_range_replaced(input, range.first, range.end, !source_left, lines,
                                                         eof, side_flag(input, source_left)));
    commit_structural_input_change(std::move(input), active_range_limits());
}

// Writes to the side chosen by context_pane_is_left. Action 0 puts the other side's lines in place
// of its own, 1 puts its own lines before the other's, 2 puts them after, and 3 takes over the
// other side's whole text.
void QVX_MergeDiffView::Impl::apply_merge_action(int action)
{
    const bool left = context_pane_is_left;
    if (action < 0 || action > 3 || viewer_mode || active_row_range.first < 0 ||
        active_row_range.second <= active_row_range.first ||
        !(left ? left_merge_enabled : right_merge_enabled))
        return;
    DiffWidgetInput input = diff_widget_input_from_model(model);
    StableRowLimits limits;
    // The whole text is replaced here, so limits keeps its default value; the range around the
    // active hunk says nothing about which rows stay the same.
    if (action == 3) {
        set_side(input, left, {side_text(input, !left), side_flag(input, !left)});
    } else {
        const auto [first, end] = active_row_range;
        const std::vector<Source_line> mine = source_lines_for_display_row_range(input, first, end, left);
        const std::vector<Source_line> other = source_lines_for_display_row_range(input, first, end, !left);
        // A range without lines can still count as reaching the end, but an empty list adds
        // nothing to the combined text and must not decide how it ends.
        const bool mine_ends = !mine.empty() && display_row_range_reaches_source_eof(input, first, end, left);
        const bool other_ends =
            !other.empty() && display_row_range_reaches_source_eof(input, first, end, !left);
        const bool mine_flag = side_flag(input, left);
        const bool other_flag = side_flag(input, !left);
        std::vector<Source_line> lines;
        bool reaches = false, flag = false;
        if (action == 0) {
            lines = other;
            // No test for emptiness here: if the other side has nothing left at this point, this
            // side's last lines are removed and the ending must follow the other side.
            reaches = display_row_range_reaches_source_eof(input, first, end, !left);
            flag = other_flag;
        } else if (action == 1) {
            lines = mine;
            lines.insert(lines.end(), other.begin(), other.end());
            reaches = other_ends || mine_ends;
            // The other side's lines come last, so its flag wins if they reach its end. Action 2
            // mirrors this with the roles swapped.
            flag = other_ends ? other_flag : mine_flag;
        } else {
            lines = other;
            lines.insert(lines.end(), mine.begin(), mine.end());
            reaches = mine_ends || other_ends;
            flag = mine_ends ? mine_flag : other_flag;
        }
        set_side(input, left,
                 source_text_with_display_row_range_replaced(input, first, end, left, lines, reaches, flag));
        limits = active_range_limits();
    }
    if (chrome_ready)
        context_menu->setVisible(false);
    commit_structural_input_change(std::move(input), limits);
}

// Returns true if the flag already has the wanted value, and false if editing is not allowed or
// the request is refused; otherwise the commit decides the result.
bool QVX_MergeDiffView::Impl::set_right_final_newline(bool had_final_newline)
{
    if (!loaded || viewer_mode || !right_merge_enabled)
        return false;
    DiffWidgetInput input = diff_widget_input_from_model(model);
    // Text ending in LF has a blank last line that exists only through the final newline, so
    // clearing the flag is refused with an edit error. Repeating the request does not emit the
    // signal again.
    if (!had_final_newline && input.right_text.endsWith(QLatin1Char('\n'))) {
        const QString message = QStringLiteral(
            "A trailing blank line requires a final newline. Remove one final newline to edit that line.");
        if (edit_error != message) {
            edit_error = message;
            update_hunk_controls();
            Q_EMIT view.edit_error_changed();
        }
        return false;
    }
    // Runs before the check for an unchanged value, so that a request with nothing to do still
    // removes an old error.
    clear_edit_error();
    if (model.right_had_final_newline == had_final_newline)
        return true;
    set_side(input, false, {input.right_text, had_final_newline});
    return commit_structural_input_change(std::move(input), StableRowLimits{});
}

// Unlike set_right_final_newline(false), this does not refuse text that ends in LF but passes it
// on with the flag cleared.
bool QVX_MergeDiffView::Impl::remove_right_final_newline()
{
    if (!loaded || viewer_mode || !right_merge_enabled)
        return false;
    clear_edit_error();
    if (!model.right_had_final_newline)
        return true;
    DiffWidgetInput input = diff_widget_input_from_model(model);
    set_side(input, false, {input.right_text, false});
    return commit_structural_input_change(std::move(input), StableRowLimits{});
}

void QVX_MergeDiffView::handle_copy_left_to_right_button_clicked()
{
    impl_->apply_selected_hunk(true);
}

void QVX_MergeDiffView::handle_copy_right_to_left_button_clicked()
{
    impl_->apply_selected_hunk(false);
}

// The number is passed on unchecked; apply_merge_action ignores values outside 0 to 3.
void QVX_MergeDiffView::handle_context_menu_action(int action)
{
    impl_->apply_merge_action(action);
}

bool QVX_MergeDiffView::set_right_final_newline(bool had_final_newline)
{
    return impl_->set_right_final_newline(had_final_newline);
}

bool QVX_MergeDiffView::remove_right_final_newline()
{
    return impl_->remove_right_final_newline();
}

}
