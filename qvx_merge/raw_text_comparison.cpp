/*
 * Turns two whole texts into the rows of a side-by-side view, without a diff as input. Each text
 * becomes a list of comparison keys, the aligner returns the pairs of equal lines, and a single
 * walk over those pairs emits the unmatched lines before each pair and then the pair itself. The
 * positions n and m hold the next line not yet emitted on each side, counted from 0, while rows
 * store line numbers from 1.
 */
#include "qvx_merge/diff_rows.h"

#include "qvx_merge/line_alignment.h"

namespace qvx_merge {
namespace {

constexpr unsigned long display_alignment_budget = 1000000;

// Lines compare with their breaks: a line ended by CR LF or CR differs from the same line ended by LF,
// which a side's last line counts as.
QList<QString> side_lines(const QString& text, bool had_final_newline)
{
    // An empty text without a final newline has no lines at all; with one it has a single empty
    // line.
    if (text.isEmpty() && !had_final_newline)
        return {};
    QList<QString> keys;
    const std::vector<Source_line> lines = split_source_lines_with_ends(text);
    keys.reserve(qsizetype(lines.size()));
    for (const Source_line& line : lines)
        keys.append(line.end == Merge_line_end::line_feed ? line.text : line.text + line_end_text(line.end));
    return keys;
}

// Lines between two matched pairs: paired positionally, the longer side continuing alone.
void append_unmatched_run(std::int32_t& n, std::int32_t left_end, std::int32_t& m, std::int32_t right_end,
                          std::int32_t& block_counter, std::vector<DiffRow>& rows)
{
    // An empty gap must not use up a block number, so that the ids stay consecutive.
    if (n >= left_end && m >= right_end)
        return;
    while (n < left_end || m < right_end) {
        const bool left = n < left_end;
        const bool right = m < right_end;
        DiffRow row;
        row.block_id = block_counter;
        if (left)
            row.left_source_line = row.left_line_number = n + 1;
        if (right)
            row.right_source_line = row.right_line_number = m + 1;
        // With three lines left and one right, the first row is changed on both sides and the next
        // two are deleted on the left and absent on the right.
        row.left_kind = left ? (right ? DiffSideKind::changed : DiffSideKind::deleted) : DiffSideKind::absent;
        row.right_kind = right ? (left ? DiffSideKind::changed : DiffSideKind::added) : DiffSideKind::absent;
        rows.push_back(row);
        ++n;
        ++m;
    }
    // The loop advances both positions even when one side has run out. From n = 2 of 5 and m = 4
    // of 5 it runs three times and leaves m at 7, so both are set back to their ends.
    n = left_end;
    m = right_end;
    ++block_counter;
}

// Differing final newlines make the row of the two last lines a change of its own.
void mark_final_newline_change(std::vector<DiffRow>& rows, std::int32_t left_count, std::int32_t right_count,
                               std::int32_t block_id)
{
    for (DiffRow& row : rows) {
        // Blocks are numbered from 1, so only a row outside them qualifies. If the last lines
        // already belong to a block, or do not share a row, nothing is altered.
        if (row.block_id < 1 && row.left_source_line == left_count && row.right_source_line == right_count) {
            row.block_id = block_id;
            row.left_kind = row.right_kind = DiffSideKind::changed;
            return;
        }
    }
}

}

std::vector<DiffRow> raw_text_diff_rows(const QString& left_text, bool left_had_final_newline,
                                        const QString& right_text, bool right_had_final_newline)
{
    const QList<QString> left_lines = side_lines(left_text, left_had_final_newline);
    const QList<QString> right_lines = side_lines(right_text, right_had_final_newline);
    const std::int32_t left_count = std::int32_t(left_lines.size());
    const std::int32_t right_count = std::int32_t(right_lines.size());

    std::vector<DiffRow> rows;
    // The upper bound, reached when no line matches and one side is empty, or when matched lines
    // leave every other line alone in its row.
    rows.reserve(std::size_t(left_count) + std::size_t(right_count));
    std::int32_t n = 0;
    std::int32_t m = 0;
    std::int32_t block_counter = 1;
    for (const aligned_line_pair_t& pair :
         align_display_line_sequences(left_lines, right_lines, display_alignment_budget)) {
        append_unmatched_run(n, pair.left_index, m, pair.right_index, block_counter, rows);
        DiffRow matched;
        matched.left_source_line = matched.left_line_number = pair.left_index + 1;
        matched.right_source_line = matched.right_line_number = pair.right_index + 1;
        matched.left_kind = matched.right_kind = DiffSideKind::equal;
        rows.push_back(matched);
        n = pair.left_index + 1;
        m = pair.right_index + 1;
    }
    append_unmatched_run(n, left_count, m, right_count, block_counter, rows);

    // After the last run block_counter is the next unused id, so the newline change gets a block
    // of its own. A side without lines has no last line to mark.
    if (left_had_final_newline != right_had_final_newline && left_count > 0 && right_count > 0)
        mark_final_newline_change(rows, left_count, right_count, block_counter);
    return rows;
}

}
