#include "qvx_merge/merge_model.h"

namespace qvx_merge {
namespace {

const MergeCell& side_cell(const MergeRow& row, MergeSide side)
{
    return side == MergeSide::left ? row.left : row.right;
}

}

QString source_text_from_merge_model(const MergeModel& model, MergeSide side)
{
    QString text;
    bool first = true;
    for (const MergeRow& row : model.rows) {
        const MergeCell& cell = side_cell(row, side);
        if (cell.present != 1)
            continue;
        if (!first)
            text += QLatin1Char('\n');
        text += cell.text;
        first = false;
    }
    return text;
}

QString aligned_merge_model_text(const MergeModel& model, MergeSide side)
{
    QString text;
    for (std::size_t i = 0; i < model.rows.size(); ++i) {
        if (i > 0)
            text += QLatin1Char('\n');
        const MergeCell& cell = side_cell(model.rows[i], side);
        if (cell.present == 1)
            text += cell.text;
    }
    return text;
}

}
