/*
 * Keeps the undo and redo history within a memory limit and replays its entries. A new edit asks
 * history_evictions_for whether it fits, drop_redo_and_evict makes room and record_history_entry
 * stores it. move_history takes the newest entry from one stack, replays it and puts it on the
 * other. Entries with text deltas alone are patched straight into the right pane; an entry with a
 * row delta is replayed on a copy of the model and applied as one structural change. Both paths
 * check the recorded old state before the view is touched, and history_retained_bytes covers both
 * stacks.
 */
#include "qvx_merge/diff_view_impl.h"

#include <algorithm>
#include <unordered_map>

namespace qvx_merge {
namespace {

constexpr std::uint64_t undo_limit_bytes = 8388608;
constexpr std::uint64_t block_overhead = 80;

// Estimates one heap block: 100 units of 2 bytes count as 280. Without capacity there is no block
// and the overhead is left out too.
std::uint64_t block_bytes(qsizetype capacity, std::size_t unit)
{
    return capacity > 0 ? std::uint64_t(capacity) * unit + block_overhead : 0;
}

std::uint64_t byte_array_bytes(const QByteArray& bytes)
{
    return bytes.isNull() ? 0 : block_bytes(bytes.capacity(), 1);
}

// A QString holds 16-bit units, hence the unit of 2. A null string has no block of its own.
std::uint64_t string_bytes(const QString& text)
{
    return text.isNull() ? 0 : block_bytes(text.capacity(), 2);
}

// Uses the capacity instead of the size, since memory that is reserved but not filled is held as
// well.
std::uint64_t rows_bytes(const std::vector<IdentifiedRow>& rows)
{
    std::uint64_t total = block_bytes(qsizetype(rows.capacity()), sizeof(IdentifiedRow));
    for (const IdentifiedRow& row : rows)
        total += string_bytes(row.merge_row.left.text) + string_bytes(row.merge_row.right.text);
    return total;
}

bool same_row_content(const MergeRow& a, const MergeRow& b)
{
    return a.block_id == b.block_id && same_line(a.left, b.left) && same_line(a.right, b.right) &&
           a.left.changed == b.left.changed && a.right.changed == b.right.changed;
}

// Tells whether the row is still in the state that the replay is about to leave; if it is not, the
// step is refused.
bool matches_metadata(const MergeRow& row, const RowMetadata& metadata)
{
    return row.block_id == metadata.block_id && row.right.present == metadata.right_present &&
           row.left.changed == metadata.left_changed && row.right.changed == metadata.right_changed;
}

// Counts the rows that have a line on the given side. The difference between two such counts is
// how far the later line numbers move.
int present_cells(const std::vector<IdentifiedRow>& rows, bool left)
{
    int count = 0;
    for (const IdentifiedRow& row : rows)
        count += (left ? row.merge_row.left.present : row.merge_row.right.present) == 1 ? 1 : 0;
    return count;
}

}

// Adds up the entry itself, its vector of deltas and what each delta holds: two byte arrays for a
// text edit, or two lists of rows and the metadata changes for a row edit.
std::uint64_t history_entry_retained_bytes(const HistoryEntry& entry)
{
    std::uint64_t total = sizeof(HistoryEntry) + block_overhead;
    total += block_bytes(qsizetype(entry.deltas.capacity()), sizeof(HistoryDelta));
    for (const HistoryDelta& delta : entry.deltas) {
        if (const auto* text = std::get_if<TextEditDelta>(&delta)) {
            total += byte_array_bytes(text->removed) + byte_array_bytes(text->inserted);
            continue;
        }
        const auto& rows = std::get<RowEditDelta>(delta);
        total += rows_bytes(rows.removed_rows) + rows_bytes(rows.inserted_rows);
        total += block_bytes(qsizetype(rows.metadata_changes.capacity()), sizeof(StableRowMetadataDelta));
    }
    return total;
}

// Replaces the bytes on one side of the delta with those on the other, after checking that the
// expected ones are there. With offset 1, removed "bc" and inserted "X", forward turns "abcd" into
// "aXd" and backward restores it. On a mismatch or an offset out of range it returns false and
// leaves the bytes alone. Offsets count UTF-8 bytes, not characters.
bool replay_text_bytes(QByteArray& bytes, const TextEditDelta& delta, bool forward)
{
    const QByteArray& expected = forward ? delta.removed : delta.inserted;
    const QByteArray& replacement = forward ? delta.inserted : delta.removed;
    if (delta.offset < 0 || bytes.size() < delta.offset + expected.size() ||
        bytes.mid(delta.offset, expected.size()) != expected)
        return false;
    bytes.replace(delta.offset, expected.size(), replacement);
    return true;
}

void QVX_MergeDiffView::handle_undo_button_clicked()
{
    impl_->move_history(false);
}

void QVX_MergeDiffView::handle_redo_button_clicked()
{
    impl_->move_history(true);
}

// Works out how many of the oldest undo entries must go before an entry of entry_bytes fits,
// without removing them. With 8000000 bytes kept and a new entry of 500000, the sum is over
// 8388608; if the oldest entry holds 200000, dropping it leaves 8300000 and the result is {1,
// true}. A false second value means that the edit cannot be recorded.
std::pair<std::uint64_t, bool> QVX_MergeDiffView::Impl::history_evictions_for(std::uint64_t transaction_id,
                                                                              std::uint64_t entry_bytes)
{
    if (entry_bytes > undo_limit_bytes) {
        pending_edit_rejection = QStringLiteral("Edit exceeds the 8 MiB undo limit.");
        return {0, false};
    }
    // An entry of the same transaction will be replaced by record_history_entry, so its bytes are
    // not counted as kept.
    const bool merging = !undo_history.empty() && undo_history.back().transaction_id == transaction_id;
    std::uint64_t kept = history_retained_bytes;
    // Refuses to go below zero, where the unsigned total would wrap round to a huge number.
    const auto subtract = [&kept](std::uint64_t bytes) {
        if (bytes > kept)
            return false;
        kept -= bytes;
        return true;
    };
    // The redo entries are counted as gone, as drop_redo_and_evict clears them.
    for (const HistoryEntry& entry : redo_history)
        if (!subtract(entry.retained_bytes))
            return {0, false};
    if (merging && !subtract(undo_history.back().retained_bytes))
        return {0, false};
    if (kept + entry_bytes <= undo_limit_bytes)
        return {0, true};
    // The last entry is not a candidate when merging: it is to be replaced and its bytes are
    // already subtracted.
    const std::size_t candidates = undo_history.size() - (merging ? 1 : 0);
    for (std::size_t i = 0; i < candidates; ++i) {
        if (!subtract(undo_history[i].retained_bytes))
            return {0, false};
        if (kept + entry_bytes <= undo_limit_bytes)
            return {i + 1, true};
    }
    return {0, false};
}

// The oldest entries are at the front, the end from which history_evictions_for counts. The byte
// total is lowered before each removal, while the entry can still be read.
void QVX_MergeDiffView::Impl::drop_redo_and_evict(std::uint64_t evictions)
{
    for (const HistoryEntry& entry : redo_history)
        history_retained_bytes -= entry.retained_bytes;
    redo_history.clear();
    for (std::uint64_t i = 0; i < evictions && !undo_history.empty(); ++i) {
        history_retained_bytes -= undo_history.front().retained_bytes;
        undo_history.pop_front();
    }
}

// An entry with the transaction id of the newest one takes its place, so it has to cover the whole
// transaction and not just the latest part. retained_bytes must be filled in beforehand, since it
// is added to the total here.
void QVX_MergeDiffView::Impl::record_history_entry(HistoryEntry entry)
{
    if (!undo_history.empty() && undo_history.back().transaction_id == entry.transaction_id) {
        history_retained_bytes -= undo_history.back().retained_bytes;
        undo_history.back() = std::move(entry);
    } else {
        undo_history.push_back(std::move(entry));
    }
    history_retained_bytes += undo_history.back().retained_bytes;
}

void QVX_MergeDiffView::Impl::move_history(bool forward)
{
    std::deque<HistoryEntry>& source = forward ? redo_history : undo_history;
    std::deque<HistoryEntry>& target = forward ? undo_history : redo_history;
    if (source.empty())
        return;
    HistoryEntry entry = std::move(source.back());
    source.pop_back();
    // One row delta is enough to send the whole entry down the structural path. This is also what
    // allows replay_text_path to read each delta as a text edit.
    const bool structural =
        std::any_of(entry.deltas.begin(), entry.deltas.end(),
                    [](const HistoryDelta& delta) { return std::holds_alternative<RowEditDelta>(delta); });
    const bool replayed =
        structural ? replay_structural_path(entry, forward) : replay_text_path(entry, forward);
    if (!replayed) {
        // A step that cannot be replayed would stay on top for good: it leaves the history with a message.
        history_retained_bytes -= entry.retained_bytes;
        pending_edit_rejection.clear();
        report_edit_rejection();
        return;
    }
    // The byte total stays as it is, because the entry merely changes stacks.
    target.push_back(std::move(entry));
    clear_edit_error();
    update_hunk_controls();
}

// Replays text edits in two passes: the first tries them on scratch copies, the second changes
// model and pane. A mismatch found in the first pass returns false with the view untouched.
bool QVX_MergeDiffView::Impl::replay_text_path(const HistoryEntry& entry, bool forward)
{
    std::vector<const TextEditDelta*> deltas;
    for (const HistoryDelta& delta : entry.deltas)
        deltas.push_back(&std::get<TextEditDelta>(delta));
    // Undo runs from the last delta to the first, because each offset refers to the text as the
    // deltas before it left it.
    if (!forward)
        std::reverse(deltas.begin(), deltas.end());
    const int row_count = int(model.rows.size());
    // Index and id must both match: a row that has moved, or another row in the same place, makes
    // the entry unusable.
    const auto row_fits = [&](const TextEditDelta& delta) {
        return delta.row >= 0 && delta.row < row_count && row_ids[std::size_t(delta.row)] == delta.row_id;
    };
    // One copy per row, so that several deltas on the same row build on each other just as they
    // will in the second pass.
    std::unordered_map<int, QByteArray> scratch;
    for (const TextEditDelta* delta : deltas) {
        if (!row_fits(*delta))
            return false;
        auto bytes = scratch.find(delta->row);
        if (bytes == scratch.end())
            bytes =
                scratch.emplace(delta->row, model.rows[std::size_t(delta->row)].right.text.toUtf8()).first;
        if (!replay_text_bytes(bytes->second, *delta, forward))
            return false;
    }

    refreshing_panes = true;
    // Without its handler the pane does not report the replacements below as new edits by the
    // user. install_right_edit_handler puts it back at the end.
    right_pane.set_edit_handler({});
    right_pane.send(SCI_SETUNDOCOLLECTION, 0);
    for (const TextEditDelta* delta : deltas) {
        MergeCell& cell = model.rows[std::size_t(delta->row)].right;
        QByteArray bytes = cell.text.toUtf8();
        replay_text_bytes(bytes, *delta, forward);
        cell.text = QString::fromUtf8(bytes);
        apply_row_metadata(delta->row, forward ? delta->after : delta->before);
        refresh_dirty_row(delta->row);
        update_change_start_for_row(delta->row);
        const QByteArray& replaced = forward ? delta->removed : delta->inserted;
        const QByteArray& replacement = forward ? delta->inserted : delta->removed;
        // Pane line and model row share an index, so the row's start plus the byte offset gives
        // the position. A row starting at 120 with offset 3 and 2 replaced bytes gives the target
        // range 123 to 125.
        const sptr_t start = right_pane.send(SCI_POSITIONFROMLINE, uptr_t(delta->row)) + delta->offset;
        right_pane.send(SCI_SETTARGETRANGE, uptr_t(start), start + replaced.size());
        right_pane.send(SCI_REPLACETARGET, uptr_t(replacement.size()),
                        reinterpret_cast<sptr_t>(replacement.constData()));
        refresh_row_visuals(delta->row);
        update_shared_horizontal_scroll_width_for_row(delta->row);
    }
    const ModelSelection& selection = forward ? entry.selection_after : entry.selection_before;
    // Computed after the deltas are applied, because the recorded positions refer to the text as
    // it is now.
    const std::int32_t anchor = display_position_from_model_position(model, row_ids, selection.anchor);
    const bool same = selection.anchor.row_id == selection.caret.row_id &&
                      selection.anchor.row == selection.caret.row &&
                      selection.anchor.column == selection.caret.column;
    const std::int32_t caret =
        same ? anchor : display_position_from_model_position(model, row_ids, selection.caret);
    right_pane.send(SCI_SETSEL, uptr_t(anchor), caret);
    // Collection is switched on again and the buffer emptied, which leaves the editor no undo
    // steps of its own to compete with this history.
    right_pane.send(SCI_SETUNDOCOLLECTION, 1);
    right_pane.send(SCI_EMPTYUNDOBUFFER);
    install_right_edit_handler();
    refreshing_panes = false;
    input_text_stale = true;

    update_modified();
    refresh_horizontal_scrollbar();
    update_hunk_controls();
    update_active_hunk_boundaries();
    // Invalidated before the signals, so that a slot reading the right text does not get the old
    // one.
    right_text_cache_valid = false;
    Q_EMIT view.right_text_changed();
    Q_EMIT view.text_changed();
    return true;
}

// Replays all deltas on copies of the rows and ids and hands the outcome to
// apply_structural_change as one planned change. Until that call the view's own model is only
// read, so a delta that does not fit can return false halfway without anything to roll back.
bool QVX_MergeDiffView::Impl::replay_structural_path(const HistoryEntry& entry, bool forward)
{
    MergeModel replayed = model;
    std::vector<std::uint64_t> ids = row_ids;
    std::unordered_map<std::uint64_t, int> index;
    bool index_valid = false;
    // Finds a row by id through an index that is built on first use and again after a row delta
    // has moved the rows. Gives -1 for an unknown id.
    const auto find_row = [&](std::uint64_t id) {
        if (!index_valid) {
            index.clear();
            for (std::size_t i = 0; i < ids.size(); ++i)
                index.emplace(ids[i], int(i));
            index_valid = true;
        }
        const auto found = index.find(id);
        return found == index.end() ? -1 : found->second;
    };
    const auto replay = [&](const HistoryDelta& variant) {
        if (const auto* delta = std::get_if<TextEditDelta>(&variant)) {
            const int row = find_row(delta->row_id);
            if (row < 0)
                return false;
            MergeRow& merge_row = replayed.rows[std::size_t(row)];
            // Leaving is the state the row must have now, arriving the one it gets. Undo swaps the
            // two.
            const RowMetadata& leaving = forward ? delta->before : delta->after;
            const RowMetadata& arriving = forward ? delta->after : delta->before;
            QByteArray bytes = merge_row.right.text.toUtf8();
            // Both checks come before the first assignment, and the bytes are patched in a local
            // copy, so a refused delta leaves the row as it was.
            if (!matches_metadata(merge_row, leaving) || !replay_text_bytes(bytes, *delta, forward))
                return false;
            merge_row.right.text = QString::fromUtf8(bytes);
            merge_row.block_id = arriving.block_id;
            merge_row.right.line_number = arriving.right_line_number;
            merge_row.right.present = arriving.right_present;
            merge_row.left.changed = arriving.left_changed;
            merge_row.right.changed = arriving.right_changed;
            return true;
        }
        const auto& delta = std::get<RowEditDelta>(variant);
        const auto& expected = forward ? delta.removed_rows : delta.inserted_rows;
        const auto& replacement = forward ? delta.inserted_rows : delta.removed_rows;
        const bool expected_left =
            forward ? delta.left_had_final_newline_before : delta.left_had_final_newline_after;
        const bool expected_right =
            forward ? delta.right_had_final_newline_before : delta.right_had_final_newline_after;
        // This loop only compares. The values are written further down, once the flags and the
        // replaced rows have been checked too.
        for (const StableRowMetadataDelta& change : delta.metadata_changes) {
            const int row = find_row(change.row_id);
            if (row < 0)
                return false;
            const MergeRow& merge_row = replayed.rows[std::size_t(row)];
            const std::int32_t block = forward ? change.block_id_before : change.block_id_after;
            const std::int32_t left = forward ? change.left_changed_before : change.left_changed_after;
            const std::int32_t right = forward ? change.right_changed_before : change.right_changed_after;
            if (merge_row.block_id != block || merge_row.left.changed != left ||
                merge_row.right.changed != right)
                return false;
        }
        if (replayed.left_had_final_newline != expected_left ||
            replayed.right_had_final_newline != expected_right || delta.first_row < 0 ||
            std::size_t(delta.first_row) + expected.size() > replayed.rows.size())
            return false;
        // The rows to be taken out must carry the recorded ids as well as the recorded content,
        // since equal text alone could belong to another row.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::size_t row = std::size_t(delta.first_row) + i;
            if (ids[row] != expected[i].row_id ||
                !same_row_content(replayed.rows[row], expected[i].merge_row))
                return false;
        }
        for (const StableRowMetadataDelta& change : delta.metadata_changes) {
            // The lookup cannot fail here, as the first loop found the same ids and no row has
            // moved since.
            MergeRow& merge_row = replayed.rows[std::size_t(find_row(change.row_id))];
            merge_row.block_id = forward ? change.block_id_after : change.block_id_before;
            merge_row.left.changed = forward ? change.left_changed_after : change.left_changed_before;
            merge_row.right.changed = forward ? change.right_changed_after : change.right_changed_before;
        }
        const int left_shift = present_cells(replacement, true) - present_cells(expected, true);
        const int right_shift = present_cells(replacement, false) - present_cells(expected, false);
        // Starts behind the rows about to be replaced and uses their old count, so it has to run
        // before the erase below.
        for (std::size_t row = std::size_t(delta.first_row) + expected.size(); row < replayed.rows.size();
             ++row) {
            MergeRow& merge_row = replayed.rows[row];
            if (merge_row.left.present == 1 && merge_row.left.line_number > 0)
                merge_row.left.line_number += left_shift;
            if (merge_row.right.present == 1 && merge_row.right.line_number > 0)
                merge_row.right.line_number += right_shift;
        }
        const auto first = std::ptrdiff_t(delta.first_row);
        const auto count = std::ptrdiff_t(expected.size());
        replayed.rows.erase(replayed.rows.begin() + first, replayed.rows.begin() + first + count);
        ids.erase(ids.begin() + first, ids.begin() + first + count);
        // Rows and ids are inserted at the same places, which keeps the two vectors parallel.
        for (std::size_t i = 0; i < replacement.size(); ++i) {
            replayed.rows.insert(replayed.rows.begin() + first + std::ptrdiff_t(i), replacement[i].merge_row);
            ids.insert(ids.begin() + first + std::ptrdiff_t(i), replacement[i].row_id);
        }
        replayed.left_had_final_newline =
            forward ? delta.left_had_final_newline_after : delta.left_had_final_newline_before;
        replayed.right_had_final_newline =
            forward ? delta.right_had_final_newline_after : delta.right_had_final_newline_before;
        // Rows behind the change now have other indexes, so the next lookup must build the index
        // again.
        index_valid = false;
        return true;
    };
    if (forward) {
        for (const HistoryDelta& delta : entry.deltas)
            if (!replay(delta))
                return false;
    } else {
        // Undo goes through the deltas backwards, so that each one meets the state it left behind.
        for (auto delta = entry.deltas.rbegin(); delta != entry.deltas.rend(); ++delta)
            if (!replay(*delta))
                return false;
    }

    PlannedStructuralChange change;
    change.transaction_id = entry.transaction_id;
    change.input = diff_widget_input_from_model(replayed);
    // The rows brought back carry their recorded ids, so the counter for new ids does not advance.
    change.next_row_id = next_row_id;
    const ModelSelection& selection = forward ? entry.selection_after : entry.selection_before;
    const std::int32_t anchor = display_position_from_model_position(replayed, ids, selection.anchor);
    const bool same = selection.anchor.row_id == selection.caret.row_id &&
                      selection.anchor.row == selection.caret.row &&
                      selection.anchor.column == selection.caret.column;
    change.pane_selection_after = {
        anchor, same ? anchor : display_position_from_model_position(replayed, ids, selection.caret)};
    change.left_pane_text = aligned_merge_model_text(replayed, MergeSide::left);
    change.right_pane_text = aligned_merge_model_text(replayed, MergeSide::right);
    // The patches lead from the text of the current model to that of the replayed one, so they
    // have to be made before the change is applied.
    change.left_patch =
        pane_patch(aligned_merge_model_text(model, MergeSide::left).toUtf8(), change.left_pane_text.toUtf8());
    change.right_patch = pane_patch(aligned_merge_model_text(model, MergeSide::right).toUtf8(),
                                    change.right_pane_text.toUtf8());
    // Moved last, because the input, the selection and the pane texts above are all derived from
    // these copies.
    change.model = std::move(replayed);
    change.row_ids = std::move(ids);
    apply_structural_change(std::move(change), false);
    return true;
}

}
