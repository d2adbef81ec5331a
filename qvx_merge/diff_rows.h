#pragma once

#include "qvx_merge/merge_model.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace qvx_merge {

enum class DiffSideKind : std::int32_t {
    equal = 0,
    added = 1,
    deleted = 2,
    changed = 3,
    absent = 4,
};

// One display row: which source line each side shows (1-based, -1 for none), the gutter numbers and the
// kind of each side.
struct DiffRow {
    std::int32_t block_id = -1;
    std::int32_t left_source_line = -1;
    std::int32_t right_source_line = -1;
    std::int32_t left_line_number = -1;
    std::int32_t right_line_number = -1;
    DiffSideKind left_kind = DiffSideKind::absent;
    DiffSideKind right_kind = DiffSideKind::absent;

    friend bool operator==(const DiffRow&, const DiffRow&) = default;
};

struct DiffWidgetInput {
    QString left_text;
    QString right_text;
    bool left_had_final_newline = false;
    bool right_had_final_newline = false;
    std::vector<DiffRow> rows;
};

// The lines of a side text, split where the panes break lines: at a line feed, a carriage return with
// its line feed, or a lone carriage return. Empty parts are kept, so an empty text is one empty line.
QList<QString> split_source_lines(QStringView text);

// The line break a loaded text mostly uses ("\n", "\r\n" or "\r"; a tie or no break gives "\n"). The
// rows hold lines without their breaks, so a side's text is given back with this break to keep a CR LF
// file CR LF when it is saved.
QString predominant_line_break(QStringView text);

// The text with each line feed replaced by the line break.
QString with_line_break(QString text, const QString& line_break);

DiffWidgetInput diff_widget_input_from_model(const MergeModel& model);

MergeModel merge_model_from_input(const DiffWidgetInput& input);

// Display rows for two whole texts, aligned under a fixed work budget.
std::vector<DiffRow> raw_text_diff_rows(const QString& left_text, bool left_had_final_newline,
                                        const QString& right_text, bool right_had_final_newline);

// The byte offset of every row start of a pane's UTF-8 text; LF, CRLF and a lone CR each end a row.
std::vector<std::int32_t> display_row_starts(const QByteArray& text);

}
