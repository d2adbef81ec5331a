/*
 * Converts between the merge model and the input of the diff widget. In the model each cell
 * carries its own text; in the input each side is one text, and rows refer to its lines by 1-based
 * number. Going out, the side texts are joined from the present cells and the source lines are
 * counted in the same row order, so that the numbers fit. Coming back, the texts are split again
 * and each cell looks its line up.
 */
#include "qvx_merge/diff_rows.h"

#include <QtGlobal>

#include <algorithm>

namespace qvx_merge {
namespace {

// A row absent on both sides counts as equal; one present on a single side never does.
bool counts_as_equal(const MergeRow& row)
{
    if (row.left.changed == 1 || row.right.changed == 1 || row.left.present != row.right.present)
        return false;
    return row.left.present != 1 || same_line(row.left, row.right);
}

void set_kinds(const MergeRow& row, DiffRow& display)
{
    const bool left = row.left.present == 1;
    const bool right = row.right.present == 1;
    if (left && right) {
        const bool differs =
            !same_line(row.left, row.right) || row.left.changed == 1 || row.right.changed == 1;
        display.left_kind = display.right_kind = differs ? DiffSideKind::changed : DiffSideKind::equal;
        return;
    }
    // A line on one side only is a deletion on the left or an addition on the right.
    display.left_kind = left ? DiffSideKind::deleted : DiffSideKind::absent;
    display.right_kind = right ? DiffSideKind::added : DiffSideKind::absent;
}

MergeCell cell_from_row(const std::vector<Source_line>& lines, std::int32_t source_line,
                        std::int32_t line_number, DiffSideKind kind)
{
    MergeCell cell;
    cell.changed = kind != DiffSideKind::equal ? 1 : 0;
    // -1 stands for no line: the cell keeps its default text, number and present flag, but changed
    // is already set from the kind.
    if (source_line == -1)
        return cell;
    // Source lines start at 1, and any other number outside the text ends the program instead of
    // reading past the vector.
    if (source_line < 1 || std::size_t(source_line) > lines.size())
        qFatal("[qvx_merge] QVX Merge diff row names source line %d of a %d line side text.", source_line,
               int(lines.size()));
    cell.text = lines[std::size_t(source_line - 1)].text;
    cell.line_end = lines[std::size_t(source_line - 1)].end;
    cell.line_number = line_number;
    cell.present = 1;
    return cell;
}

}

DiffWidgetInput diff_widget_input_from_model(const MergeModel& model)
{
    DiffWidgetInput input;
    input.left_text = source_text_from_merge_model(model, MergeSide::left);
    input.right_text = source_text_from_merge_model(model, MergeSide::right);
    input.left_had_final_newline = model.left_had_final_newline;
    input.right_had_final_newline = model.right_had_final_newline;

    // New ids start above the largest one in use: with ids 3 and 5 the next is 6, with none it is
    // 1.
    std::int32_t next_free_id = 1;
    for (const MergeRow& row : model.rows)
        next_free_id = std::max(next_free_id, row.block_id + 1);
    std::int32_t left_line = 1;
    std::int32_t right_line = 1;
    std::int32_t synthetic_block = -1;
    input.rows.reserve(model.rows.size());
    for (const MergeRow& row : model.rows) {
        DiffRow display;
        if (counts_as_equal(row)) {
            // An equal row ends the current run, so that the next changed row without an id opens
            // a new block.
            synthetic_block = -1;
        } else if (row.block_id >= 1) {
            display.block_id = row.block_id;
            synthetic_block = -1;
        } else {
            // Consecutive changed rows without an id of their own share one new id.
            if (synthetic_block < 0)
                synthetic_block = next_free_id++;
            display.block_id = synthetic_block;
        }
        // Counts lines of the joined text, not the line_number shown to the user. A side that is
        // present, absent, present gets 1, -1, 2.
        display.left_source_line = row.left.present == 1 ? left_line++ : -1;
        display.right_source_line = row.right.present == 1 ? right_line++ : -1;
        display.left_line_number = row.left.line_number;
        display.right_line_number = row.right.line_number;
        set_kinds(row, display);
        input.rows.push_back(display);
    }
    return input;
}

MergeModel merge_model_from_input(const DiffWidgetInput& input)
{
    const std::vector<Source_line> left_lines = split_source_lines_with_ends(input.left_text);
    const std::vector<Source_line> right_lines = split_source_lines_with_ends(input.right_text);
    MergeModel model;
    model.left_had_final_newline = input.left_had_final_newline;
    model.right_had_final_newline = input.right_had_final_newline;
    model.rows.reserve(input.rows.size());
    // Rows keep hunk at its default of 0, since nothing is copied into it here.
    for (const DiffRow& display : input.rows) {
        MergeRow row;
        row.block_id = display.block_id;
        row.left =
            cell_from_row(left_lines, display.left_source_line, display.left_line_number, display.left_kind);
        row.right = cell_from_row(right_lines, display.right_source_line, display.right_line_number,
                                  display.right_kind);
        model.rows.push_back(std::move(row));
    }
    return model;
}

}
