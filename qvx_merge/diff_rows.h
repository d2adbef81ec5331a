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

// The side texts keep every line's own break; the final-newline flags stand for the break after the last
// line, which the texts do not hold.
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

// A line of a side text and the break that ends it in the text.
struct Source_line {
    QString text;
    Merge_line_end end = Merge_line_end::line_feed;
};

// The lines as split_source_lines gives them, each with its own break, so that a text split and joined
// again is the same text whatever breaks it mixes.
std::vector<Source_line> split_source_lines_with_ends(QStringView text);

// The lines, each but the last followed by its own break.
QString join_source_lines(const std::vector<Source_line>& lines);

// The number of lines of a side text: none for an empty text without final newline.
std::int32_t source_line_count(QStringView text, bool had_final_newline);

DiffWidgetInput diff_widget_input_from_model(const MergeModel& model);

MergeModel merge_model_from_input(const DiffWidgetInput& input);

// Display rows for two whole texts, aligned under a fixed work budget.
std::vector<DiffRow> raw_text_diff_rows(const QString& left_text, bool left_had_final_newline,
                                        const QString& right_text, bool right_had_final_newline);

// The byte offset of every row start of a pane's UTF-8 text; LF, CRLF and a lone CR each end a row.
std::vector<std::int32_t> display_row_starts(const QByteArray& text);

}
