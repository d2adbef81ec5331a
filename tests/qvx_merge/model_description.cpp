/*
 * Renders merge rows as short strings, with the cell helper giving each side's half of a row.
 */
#include "tests/qvx_merge/model_description.h"

namespace qvx_merge::test {
namespace {

QString describe_cell(const MergeCell& cell)
{
    QString text = cell.present == 1 ? QString::number(cell.line_number) + QLatin1Char(':') + cell.text
                                     : QStringLiteral("-");
    if (cell.changed == 1)
        text += QLatin1Char('*');
    return text;
}

}

QStringList describe_rows(const MergeModel& model)
{
    QStringList rows;
    // The two cells go in through a single arg() call, so a %4 in the left cell's text is not
    // taken for a place marker.
    for (const MergeRow& row : model.rows)
        rows.append(QStringLiteral("%1:%2 %3 | %4")
                        .arg(row.hunk)
                        .arg(row.block_id)
                        .arg(describe_cell(row.left), describe_cell(row.right)));
    return rows;
}

}
