#pragma once

// The records of right-pane edits: positions that survive edits of other rows, the deltas kept for undo,
// and the plans that an edit handler hands to its continuation.

#include "qvx_merge/diff_rows.h"
#include "qvx_merge/merge_model.h"
#include "quillpane/quillpane_edit_transaction.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace qvx_merge {

struct ModelPosition {
    std::uint64_t row_id = 0;
    std::int32_t row = 0;
    std::int32_t column = 0;
};

struct ModelSelection {
    ModelPosition anchor;
    ModelPosition caret;
};

// The part of a row that an edit inside its right text can change besides the text.
struct RowMetadata {
    std::int32_t block_id = -1;
    std::int32_t right_line_number = -1;
    std::int32_t right_present = 0;
    std::int32_t left_changed = 0;
    std::int32_t right_changed = 0;
};

struct TextEditDelta {
    std::uint64_t row_id = 0;
    std::int32_t row = 0;
    std::int32_t offset = 0;
    QByteArray removed;
    QByteArray inserted;
    RowMetadata before;
    RowMetadata after;
};

struct IdentifiedRow {
    std::uint64_t row_id = 0;
    MergeRow merge_row;
};

struct StableRowMetadataDelta {
    std::uint64_t row_id = 0;
    std::int32_t block_id_before = -1;
    std::int32_t left_changed_before = 0;
    std::int32_t right_changed_before = 0;
    std::int32_t block_id_after = -1;
    std::int32_t left_changed_after = 0;
    std::int32_t right_changed_after = 0;
};

struct RowEditDelta {
    std::int32_t first_row = 0;
    std::vector<IdentifiedRow> removed_rows;
    std::vector<IdentifiedRow> inserted_rows;
    std::vector<StableRowMetadataDelta> metadata_changes;
    bool left_had_final_newline_before = false;
    bool right_had_final_newline_before = false;
    bool left_had_final_newline_after = false;
    bool right_had_final_newline_after = false;
};

using HistoryDelta = std::variant<TextEditDelta, RowEditDelta>;

struct HistoryEntry {
    std::uint64_t transaction_id = 0;
    std::vector<HistoryDelta> deltas;
    ModelSelection selection_before;
    ModelSelection selection_after;
    std::uint64_t retained_bytes = 0;
};

// Where the caret lands in a new right source text: its real line, its byte column, and how many padding
// lines below the nearest real line above it sits (-1 on a real line).
struct SourcePosition {
    std::int32_t line = 0;
    std::int32_t column = 0;
    std::int32_t filler_offset = -1;
};

// Rows at the top and the bottom of the model that an edit cannot have touched.
struct StableRowLimits {
    std::int32_t leading = 0;
    std::int32_t trailing = 0;
};

// The single replacement that turns one pane text into another.
struct PanePatch {
    std::int32_t start = 0;
    std::int32_t removed_length = 0;
    QByteArray inserted;

    bool empty() const { return removed_length == 0 && inserted.isEmpty(); }
};

struct SourceTextReplacement {
    QString text;
    bool had_final_newline = false;
};

struct PlannedTextTransaction {
    std::uint64_t transaction_id = 0;
    std::vector<TextEditDelta> deltas;
    std::vector<Quillpane_edit_replacement> replacements;
    ModelSelection selection_before;
    std::pair<std::int32_t, std::int32_t> pane_selection_after{0, 0};
    HistoryEntry history;
    std::uint64_t evictions = 0;
    std::int32_t next_block_id = 1;
};

struct PlannedStructuralChange {
    std::uint64_t transaction_id = 0;
    MergeModel model;
    DiffWidgetInput input;
    std::vector<std::uint64_t> row_ids;
    PanePatch left_patch;
    PanePatch right_patch;
    QString left_pane_text;
    QString right_pane_text;
    ModelSelection selection_before;
    ModelSelection selection_after;
    std::pair<std::int32_t, std::int32_t> pane_selection_after{0, 0};
    HistoryEntry history;
    std::uint64_t evictions = 0;
    std::uint64_t next_row_id = 1;
};

struct SavedRowBaseline {
    MergeCell left;
    MergeCell right;
};

struct Saved_input {
    std::vector<std::uint64_t> row_ids;
    std::unordered_map<std::uint64_t, SavedRowBaseline> baselines;
    bool left_had_final_newline = false;
    bool right_had_final_newline = false;
};

// Never splits a UTF-8 character: a common prefix or suffix that ends inside one is shortened.
PanePatch pane_patch(const QByteArray& old_text, const QByteArray& new_text);

// The byte position of a model position in the right aligned text of that model.
std::int32_t display_position_from_model_position(const MergeModel& model,
                                                  const std::vector<std::uint64_t>& row_ids,
                                                  const ModelPosition& position);

inline bool is_utf8_continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

bool is_valid_utf8(const QByteArray& bytes);

// An estimate of the memory an undo entry keeps alive: every allocated block plus 80 bytes of overhead.
std::uint64_t history_entry_retained_bytes(const HistoryEntry& entry);

// Replays one text delta on a row's bytes, forward or back; false when the bytes are not the expected ones.
bool replay_text_bytes(QByteArray& bytes, const TextEditDelta& delta, bool forward);

}
