#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// The row model of one file comparison. The model types live in the global namespace so that the
// view's QML-facing code and the reader share them without qualification.

enum class MergeSide : std::int32_t {
    left = 0,
    right = 1,
};

// The break that ends a line in its file. A side's last line has none of its own (its final-newline
// flag stands for it) and keeps the default.
enum class Merge_line_end : std::int32_t {
    line_feed = 0,
    carriage_return_line_feed = 1,
    carriage_return = 2,
};

struct MergeCell {
    QString text;
    std::int32_t line_number = -1;
    std::int32_t present = 0;
    std::int32_t changed = 0;
    Merge_line_end line_end = Merge_line_end::line_feed;
};

struct MergeRow {
    std::int32_t hunk = 0;
    std::int32_t block_id = -1;
    MergeCell left;
    MergeCell right;
};

struct MergeModel {
    std::vector<MergeRow> rows;
    bool left_had_final_newline = false;
    bool right_had_final_newline = false;
};

namespace qvx_merge {

QLatin1String line_end_text(Merge_line_end end);

// Two cells hold the same line: both absent, or both present with equal texts and equal breaks.
bool same_line(const MergeCell& a, const MergeCell& b);

// The side's present lines, each but the last followed by its own break.
QString source_text_from_merge_model(const MergeModel& model, MergeSide side);

// One line per row (empty where the side has no line), so that line i of the result belongs to row i.
QString aligned_merge_model_text(const MergeModel& model, MergeSide side);

}
