/*
 * Writes one side of the row model as text and compares cells. One form joins just the present
 * lines with their own breaks; the other gives every row a line, so that rows and lines
 * correspond. Neither ends the text with a break, as the final newline lives in the model's flags.
 */
#include "qvx_merge/merge_model.h"

namespace qvx_merge {
namespace {

const MergeCell& side_cell(const MergeRow& row, MergeSide side)
{
    return side == MergeSide::left ? row.left : row.right;
}

}

QLatin1String line_end_text(Merge_line_end end)
{
    switch (end) {
    case Merge_line_end::carriage_return_line_feed:
        return QLatin1String("\r\n");
    case Merge_line_end::carriage_return:
        return QLatin1String("\r");
    case Merge_line_end::line_feed:
        break;
    }
    return QLatin1String("\n");
}

bool same_line(const MergeCell& a, const MergeCell& b)
{
    return a.present == b.present && a.text == b.text && a.line_end == b.line_end;
}

QString source_text_from_merge_model(const MergeModel& model, MergeSide side)
{
    QString text;
    const MergeCell* previous = nullptr;
    for (const MergeRow& row : model.rows) {
        const MergeCell& cell = side_cell(row, side);
        if (cell.present != 1)
            continue;
        // The break is written when the next present line arrives, so the last line's is left out.
        if (previous)
            text += line_end_text(previous->line_end);
        text += cell.text;
        previous = &cell;
    }
    return text;
}

QString aligned_merge_model_text(const MergeModel& model, MergeSide side)
{
    QString text;
    for (std::size_t i = 0; i < model.rows.size(); ++i) {
        // Rows a, absent, b give "a\n\nb".
        if (i > 0)
            text += QLatin1Char('\n');
        const MergeCell& cell = side_cell(model.rows[i], side);
        if (cell.present == 1)
            text += cell.text;
    }
    return text;
}

}
