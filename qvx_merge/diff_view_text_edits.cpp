/*
 * Turns an edit in the right pane into a change of the merge model that can be undone. The edit
 * handler passes each transaction to handle_right_edit, which first tries to plan it as a change
 * inside existing rows. Planning leaves model and pane untouched; the returned continuation
 * carries the plan out in apply_text_transaction. Edits that do not fit inside rows go to the
 * structural planner. Offsets are UTF-8 bytes, and a plan holds only while model and pane stay as
 * they were when it was made.
 */
#include "qvx_merge/diff_view_impl.h"

#include <algorithm>
#include <map>

namespace qvx_merge {
namespace {

// A replacement already planned in the same transaction. `position` refers to the pane text just
// before that replacement, and the sizes are in bytes.
struct PriorReplacement {
    std::int32_t position = 0;
    std::int32_t removed = 0;
    std::int32_t inserted = 0;
    std::int32_t row = 0;
};

bool holds_line_end(const QByteArray& text)
{
    return text.contains('\n') || text.contains('\r');
}

}

void QVX_MergeDiffView::Impl::install_right_edit_handler()
{
    right_pane.set_edit_handler(
        [this](const Quillpane_edit_transaction& transaction) { return handle_right_edit(transaction); });
}

Quillpane_edit_result QVX_MergeDiffView::Impl::refuse_edit()
{
    report_edit_rejection();
    return Quillpane_edit_result{Quillpane_edit_result::refused, {}};
}

void QVX_MergeDiffView::Impl::report_edit_rejection()
{
    const QString message = pending_edit_rejection.isEmpty() ? QStringLiteral("Edit could not be applied.")
                                                             : pending_edit_rejection;
    if (message == edit_error)
        return;
    edit_error = message;
    update_hunk_controls();
    Q_EMIT view.edit_error_changed();
}

// Relies on one pane line per model row. Positions out of range are clamped, a row without a right
// line gives column 0, and an empty model gives a default position.
ModelPosition QVX_MergeDiffView::Impl::current_model_position(sptr_t position) const
{
    if (model.rows.empty())
        return {};
    position = std::clamp<sptr_t>(position, 0, right_pane.send(SCI_GETLENGTH));
    const int row = int(std::clamp<sptr_t>(right_pane.send(SCI_LINEFROMPOSITION, uptr_t(position)), 0,
                                           sptr_t(model.rows.size()) - 1));
    const MergeCell& cell = model.rows[std::size_t(row)].right;
    const sptr_t length = cell.present == 1 ? cell.text.toUtf8().size() : 0;
    const sptr_t column =
        std::clamp<sptr_t>(position - right_pane.send(SCI_POSITIONFROMLINE, uptr_t(row)), 0, length);
    return ModelPosition{row_ids[std::size_t(row)], row, std::int32_t(column)};
}

Quillpane_edit_result
QVX_MergeDiffView::Impl::handle_right_edit(const Quillpane_edit_transaction& transaction)
{
    pending_edit_rejection.clear();
    if (viewer_mode || !right_merge_enabled || !loaded || transaction.replacements.empty())
        return refuse_edit();
    // Three outcomes are possible: a plan to carry out, `refused` because the history cannot take
    // the edit, or neither, which sends the edit to the structural planner, with `structural_text`
    // if that was filled in.
    bool refused = false;
    std::optional<SourceTextReplacement> structural_text;
    if (auto plan = plan_text_transaction(transaction, refused, structural_text)) {
        auto shared = std::make_shared<PlannedTextTransaction>(std::move(*plan));
        return Quillpane_edit_result{Quillpane_edit_result::taken_over,
                                     [this, shared](Quillpane_item&) { apply_text_transaction(*shared); }};
    }
    if (refused)
        return refuse_edit();
    return plan_structural_transaction(transaction, structural_text);
}

std::optional<PlannedTextTransaction>
QVX_MergeDiffView::Impl::plan_text_transaction(const Quillpane_edit_transaction& transaction, bool& refused,
                                               std::optional<SourceTextReplacement>& structural_text)
{
    refused = false;
    const sptr_t anchor = right_pane.send(SCI_GETANCHOR);
    const sptr_t caret = right_pane.send(SCI_GETCURRENTPOS);
    PlannedTextTransaction plan;
    plan.selection_before = {current_model_position(anchor), current_model_position(caret)};
    plan.transaction_id = transaction.id;
    plan.replacements = transaction.replacements;
    // New block ids come from a copy of the counter; the real one moves on when the plan is
    // applied, so a dropped plan uses up none.
    plan.next_block_id = next_block_id;
    // Rows as changed so far by this transaction, so that a second replacement in a row builds on
    // the first.
    std::map<int, QByteArray> planned_texts;
    std::map<int, RowMetadata> planned_metadata;
    std::vector<PriorReplacement> prior;
    const int row_count = int(model.rows.size());

    for (const Quillpane_edit_replacement& replacement : transaction.replacements) {
        if (replacement.position < 0 || replacement.length < 0 || holds_line_end(replacement.text))
            return std::nullopt;
        const auto position = std::int32_t(replacement.position);
        const auto length = std::int32_t(replacement.length);
        // Positions count earlier replacements as done, but the pane still holds the old text, so
        // they are traced back, newest first. If 2 bytes at 10 became 5, position 20 lies past 15
        // and maps to 17, while 13 lies inside the new text and maps to 10.
        std::int64_t before = position;
        for (auto earlier = prior.rbegin(); earlier != prior.rend(); ++earlier) {
            if (before > earlier->position + earlier->inserted)
                before += earlier->removed - earlier->inserted;
            else
                before = std::min<std::int64_t>(before, earlier->position);
        }
        const int row = int(right_pane.send(SCI_LINEFROMPOSITION, uptr_t(before)));
        if (row < 0 || row >= row_count || model.rows[std::size_t(row)].right.present != 1)
            return std::nullopt;
        // Start of the row in the partly edited text: if a row above has grown by 3 bytes, a row
        // that began at 20 now begins at 23.
        sptr_t row_start = right_pane.send(SCI_POSITIONFROMLINE, uptr_t(row));
        for (const PriorReplacement& earlier : prior)
            if (earlier.row < row)
                row_start += earlier.inserted - earlier.removed;
        auto text = planned_texts.find(row);
        if (text == planned_texts.end())
            text = planned_texts.emplace(row, model.rows[std::size_t(row)].right.text.toUtf8()).first;
        QByteArray& bytes = text->second;
        const sptr_t offset = position - row_start;
        const sptr_t size = bytes.size();
        // Also stops a range that runs past the row's text into its line end, since removing that
        // would join rows.
        if (offset < 0 || offset > size || size - offset < length)
            return std::nullopt;
        // Neither end may cut a UTF-8 character in two, or the row's bytes would no longer convert
        // to a QString without loss.
        if ((offset != size && is_utf8_continuation(bytes.at(qsizetype(offset)))) ||
            (offset + length != size && is_utf8_continuation(bytes.at(qsizetype(offset + length)))) ||
            !is_valid_utf8(replacement.text))
            return std::nullopt;
        auto metadata = planned_metadata.find(row);
        if (metadata == planned_metadata.end())
            metadata = planned_metadata.emplace(row, row_metadata(row)).first;
        TextEditDelta delta{
            row_ids[std::size_t(row)], row, std::int32_t(offset), bytes.mid(offset, length), replacement.text,
            metadata->second,          {}};
        bytes.replace(offset, length, replacement.text);

        const MergeRow& model_row = model.rows[std::size_t(row)];
        const DiffRow& display = input.rows[std::size_t(row)];
        // Compared with the left side anew, so typing the left text back ends the difference.
        // Equal rows still count as changed if they are the last line on both sides and just one
        // side has a final newline.
        bool changed = model_row.left.present != model_row.right.present;
        if (model_row.left.present == 1) {
            changed = QString::fromUtf8(bytes) != model_row.left.text ||
                      model_row.left.line_end != model_row.right.line_end;
            if (!changed)
                changed = display.left_source_line == left_line_count &&
                          display.right_source_line == right_line_count &&
                          model.left_had_final_newline != model.right_had_final_newline;
        }
        RowMetadata after = delta.before;
        if (changed) {
            if (after.block_id <= 0)
                after.block_id = plan.next_block_id++;
            after.left_changed = after.right_changed = 1;
        } else {
            after.block_id = -1;
            after.left_changed = after.right_changed = 0;
        }
        delta.after = after;
        metadata->second = after;
        plan.deltas.push_back(std::move(delta));
        prior.push_back({position, length, std::int32_t(replacement.text.size()), row});
    }

    // Emptying the last line of a text without final newline takes the line away: a structural edit.
    for (const auto& [row, bytes] : planned_texts) {
        // An emptied last line stays a text edit if the right side has a final newline, unless it
        // is the only line.
        if (!bytes.isEmpty() || input.rows[std::size_t(row)].right_source_line != right_line_count ||
            (right_line_count != 1 && model.right_had_final_newline))
            continue;
        std::vector<Source_line> lines;
        for (int r = 0; r < row_count; ++r) {
            const MergeCell& cell = model.rows[std::size_t(r)].right;
            if (cell.present != 1)
                continue;
            const auto planned = planned_texts.find(r);
            lines.push_back({planned != planned_texts.end() ? QString::fromUtf8(planned->second) : cell.text,
                             cell.line_end});
        }
        structural_text = SourceTextReplacement{join_source_lines(lines), model.right_had_final_newline};
        return std::nullopt;
    }

    const Quillpane_edit_replacement& last = transaction.replacements.back();
    const auto caret_after = std::int32_t(last.position + last.text.size());
    plan.pane_selection_after = {caret_after, caret_after};

    // Steps with the same transaction id share one history entry and keep the selection from
    // before the first step. The entry is copied, because the plan may still be refused.
    const bool merging = !undo_history.empty() && undo_history.back().transaction_id == transaction.id;
    HistoryEntry entry =
        merging ? undo_history.back() : HistoryEntry{transaction.id, {}, plan.selection_before, {}, 0};
    for (const TextEditDelta& delta : plan.deltas)
        entry.deltas.emplace_back(delta);
    // Each replacement has added one delta and handle_right_edit turns away empty transactions, so
    // there is a last one.
    const TextEditDelta& final_delta = plan.deltas.back();
    const ModelPosition end{final_delta.row_id, final_delta.row,
                            std::int32_t(final_delta.offset + final_delta.inserted.size())};
    entry.selection_after = {end, end};
    entry.retained_bytes = history_entry_retained_bytes(entry);
    const auto [evictions, allowed] = history_evictions_for(transaction.id, entry.retained_bytes);
    if (!allowed) {
        refused = true;
        return std::nullopt;
    }
    plan.evictions = evictions;
    plan.history = std::move(entry);
    return plan;
}

void QVX_MergeDiffView::Impl::apply_text_transaction(const PlannedTextTransaction& plan)
{
    clear_edit_error();
    drop_redo_and_evict(plan.evictions);
    std::vector<int> rows;
    for (const TextEditDelta& delta : plan.deltas) {
        MergeCell& cell = model.rows[std::size_t(delta.row)].right;
        QByteArray bytes = cell.text.toUtf8();
        // Deltas must run in plan order, as each offset counts the earlier deltas of the same row.
        bytes.replace(delta.offset, delta.removed.size(), delta.inserted);
        cell.text = QString::fromUtf8(bytes);
        apply_row_metadata(delta.row, delta.after);
        refresh_dirty_row(delta.row);
        update_change_start_for_row(delta.row);
        if (std::find(rows.begin(), rows.end(), delta.row) == rows.end())
            rows.push_back(delta.row);
    }
    input_text_stale = true;
    next_block_id = plan.next_block_id;

    // With the handler removed, the replacements below cannot come back to handle_right_edit as
    // new edits. Scintilla's own undo is switched off and then emptied, because undo steps are
    // kept in the view's history.
    refreshing_panes = true;
    right_pane.set_edit_handler({});
    right_pane.send(SCI_SETUNDOCOLLECTION, 0);
    for (const Quillpane_edit_replacement& replacement : plan.replacements) {
        right_pane.send(SCI_SETTARGETRANGE, uptr_t(replacement.position),
                        replacement.position + replacement.length);
        right_pane.send(SCI_REPLACETARGET, uptr_t(replacement.text.size()),
                        reinterpret_cast<sptr_t>(replacement.text.constData()));
    }
    right_pane.send(SCI_SETSEL, uptr_t(plan.pane_selection_after.first), plan.pane_selection_after.second);
    right_pane.send(SCI_SETUNDOCOLLECTION, 1);
    right_pane.send(SCI_EMPTYUNDOBUFFER);
    install_right_edit_handler();
    refreshing_panes = false;

    record_history_entry(plan.history);
    for (int row : rows) {
        refresh_row_visuals(row);
        update_shared_horizontal_scroll_width_for_row(row);
    }
    // Reset before the hunk controls and boundaries are updated, since the edit may have changed
    // which rows differ.
    active_change_start = -1;
    active_row_range = {-1, -1};
    update_modified();
    refresh_horizontal_scrollbar();
    update_hunk_controls();
    update_active_hunk_boundaries();
    // Marked stale before the signals, so a slot that asks for the right text does not get the old
    // one.
    right_text_cache_valid = false;
    Q_EMIT view.right_text_changed();
    Q_EMIT view.text_changed();
}

}
