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

struct MergeCell {
    QString text;
    std::int32_t line_number = -1;
    std::int32_t present = 0;
    std::int32_t changed = 0;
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

// The side's present lines joined by line feeds, with no terminator after the last one.
QString source_text_from_merge_model(const MergeModel& model, MergeSide side);

// One line per row (empty where the side has no line), so that line i of the result belongs to row i.
QString aligned_merge_model_text(const MergeModel& model, MergeSide side);

}
