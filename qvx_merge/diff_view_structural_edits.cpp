/*
 * Carries out edits to the right pane that change its line structure, first as a plan and then as
 * one update of the model and both panes. An edit is replayed on a byte copy of the pane text,
 * which yields new source text; that text is diffed again, and the result is compared with the
 * current model to find the unchanged rows at the top and bottom. Those rows keep their ids, and
 * line numbers carry on from the old ones. The plan holds everything the last step needs: model,
 * ids, history entry, selection and text patches. The model and the pane texts change only when
 * the plan is applied, so a refused edit leaves both as they were.
 */
#include "qvx_merge/diff_view_impl.h"

#include "qvx_merge/line_alignment.h"

#include <algorithm>
#include <optional>

namespace qvx_merge {
namespace {

std::int32_t count_starts_up_to(const std::vector<std::int32_t>& starts, std::int64_t position)
{
    return std::int32_t(std::upper_bound(starts.begin(), starts.end(), position) - starts.begin());
}

// Line ends typed or pasted become line feeds; the text already in the pane keeps its own.
QByteArray with_line_feeds(QByteArray text)
{
    // The pairs go first: replacing lone carriage returns before them would turn one CR LF into
    // two line feeds.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

// Both sides have to match, so a row with an edit in just one cell is planned as removed and
// inserted again.
bool same_cells(const MergeRow& a, const MergeRow& b)
{
    return same_line(a.left, b.left) && same_line(a.right, b.right);
}

// Renumbers one side of the new model so that it continues the old model's line numbers. Leading
// rows copy their number, rows in the middle are counted on or matched by text, and trailing rows
// move by the number of lines gained or lost. Both models must already agree on the leading and
// trailing rows.
void reconcile_side(const MergeModel& old_model, MergeModel& new_model, int leading, int trailing, bool left)
{
    const auto cell_of = [left](auto& row) -> auto&
    {
        return left ? row.left : row.right;
    };
    const int old_count = int(old_model.rows.size());
    const int new_count = int(new_model.rows.size());
    for (int r = 0; r < leading; ++r)
        cell_of(new_model.rows[std::size_t(r)]).line_number =
            cell_of(old_model.rows[std::size_t(r)]).line_number;
    std::int32_t last = 0;
    bool has_last = false;
    // Finds the nearest real line above the middle, the one whose number the middle has to follow.
    for (int r = leading - 1; r >= 0 && !has_last; --r)
        if (cell_of(new_model.rows[std::size_t(r)]).present == 1) {
            last = cell_of(new_model.rows[std::size_t(r)]).line_number;
            has_last = true;
        }
    std::vector<std::int32_t> old_lines;
    QStringList old_texts;
    for (int r = leading; r < old_count - trailing; ++r) {
        const MergeCell& cell = cell_of(old_model.rows[std::size_t(r)]);
        if (cell.present == 1) {
            old_lines.push_back(cell.line_number);
            old_texts.append(cell.text);
        }
    }
    std::vector<MergeCell*> new_cells;
    QStringList new_texts;
    for (int r = leading; r < new_count - trailing; ++r) {
        MergeCell& cell = cell_of(new_model.rows[std::size_t(r)]);
        if (cell.present == 1) {
            new_cells.push_back(&cell);
            new_texts.append(cell.text);
        }
    }
    // Old middle lines numbered without a gap, such as 5, 6, 7, need no text matching: the new
    // lines can simply be counted from 5.
    bool consecutive = !old_lines.empty() && old_lines.front() >= 1;
    for (std::size_t i = 0; consecutive && i < old_lines.size(); ++i)
        consecutive = old_lines[i] == old_lines.front() + std::int32_t(i);
    // The run must also follow directly on the line above it. If that line is 3 and the run starts
    // at 5, the jump has to be kept, so the texts are aligned instead.
    if (consecutive && has_last)
        consecutive = last >= 1 && old_lines.front() == last + 1;
    std::vector<int> matched(new_cells.size(), -1);
    if (consecutive) {
        last = old_lines.front() - 1;
        has_last = true;
    } else {
        for (const auto& pair : align_line_sequences(old_texts, new_texts))
            matched[std::size_t(pair.right_index)] = int(pair.left_index);
    }
    for (std::size_t i = 0; i < new_cells.size(); ++i) {
        MergeCell& cell = *new_cells[i];
        // A matched line keeps its old number, moved by the change in its place within the middle.
        // Old number 40 at index 1 that is now at index 3 becomes 40 - 1 + 3 = 42.
        if (matched[i] >= 0)
            cell.line_number = old_lines[std::size_t(matched[i])] - matched[i] + std::int32_t(i);
        else if (has_last && last >= 1)
            cell.line_number = last + 1;
        else if (!old_lines.empty() && old_lines.front() >= 1)
            cell.line_number = old_lines.front();
        last = cell.line_number;
        has_last = true;
    }
    const auto shift = std::int32_t(new_cells.size()) - std::int32_t(old_lines.size());
    for (int k = 1; k <= trailing; ++k) {
        MergeCell& cell = cell_of(new_model.rows[std::size_t(new_count - k)]);
        const MergeCell& old_cell = cell_of(old_model.rows[std::size_t(old_count - k)]);
        // An old number below 1 is not used as a base for counting, so such a cell keeps the
        // number from the new model.
        if (cell.present == 1 && old_cell.line_number >= 1)
            cell.line_number = old_cell.line_number + shift;
    }
}

// Where the caret lands among the rows of a new model.
ModelPosition caret_position_in(const MergeModel& model, const std::vector<std::uint64_t>& ids,
                                const SourcePosition& caret)
{
    if (model.rows.empty())
        return {};
    // Counts the real lines passed so far, to be compared with caret.line, the number of real
    // lines above the caret. A filler_offset of -1 means the caret is on a real line; from 0 up it
    // tells how many padding rows after the previous real line to skip.
    std::int32_t real = 0;
    std::int32_t filler = caret.filler_offset;
    std::optional<ModelPosition> candidate;
    int last_real = -1;
    for (int r = 0; r < int(model.rows.size()); ++r) {
        const MergeCell& cell = model.rows[std::size_t(r)].right;
        const std::uint64_t id = ids[std::size_t(r)];
        if (cell.present == 1) {
            if (real == caret.line) {
                // The column is a UTF-8 byte offset and is held within the line, which may now be
                // shorter. A caret meant for a padding row gets here when fewer such rows are left
                // than it asks for; it takes the last one passed, or else the start of this line.
                if (caret.filler_offset == -1)
                    return ModelPosition{
                        id, r, std::min(std::max(caret.column, 0), std::int32_t(cell.text.toUtf8().size()))};
                return candidate ? *candidate : ModelPosition{id, r, 0};
            }
            ++real;
            last_real = r;
            continue;
        }
        if (real != caret.line)
            continue;
        // Counts down over the padding rows: with an offset of 2, two rows are passed and the
        // third is taken. The candidate remembers the last row passed in case they run out.
        if (filler >= 0) {
            if (filler == 0)
                return ModelPosition{id, r, 0};
            --filler;
            candidate = ModelPosition{id, r, 0};
        } else if (caret.column == 0 && model.right_had_final_newline && !candidate) {
            // Serves a caret at column 0 after the last line of a text with a final newline, where
            // no real cell exists for it. If a real line does follow, the return above wins over
            // this candidate.
            candidate = ModelPosition{id, r, 0};
        }
    }
    if (candidate)
        return *candidate;
    // The caret's line lies past the last real one, so it goes to the end of that line. With no
    // real line on the right at all, the first row is used.
    if (last_real >= 0)
        return ModelPosition{ids[std::size_t(last_real)], last_real,
                             std::int32_t(model.rows[std::size_t(last_real)].right.text.toUtf8().size())};
    return ModelPosition{ids.front(), 0, 0};
}

}

// Each replacement's position refers to the text left by the replacements before it. The edit is
// refused if a range is out of bounds, cuts through a UTF-8 character or brings invalid text, or
// if no plan results; otherwise the returned callback makes the change. A given structural_text
// replaces the source text worked out here, but the caret and the row limits still come from the
// replay.
Quillpane_edit_result QVX_MergeDiffView::Impl::plan_structural_transaction(
    const Quillpane_edit_transaction& transaction,
    const std::optional<SourceTextReplacement>& structural_text)
{
    const DiffWidgetInput current = diff_widget_input_from_model(model);
    QByteArray bytes = aligned_merge_model_text(model, MergeSide::right).toUtf8();
    const auto row_count = std::int32_t(model.rows.size());
    std::vector<bool> real_lines;
    // The break each pane line ends with in the source text; none on padding lines, whose breaks are not
    // in it.
    std::vector<std::optional<Merge_line_end>> line_ends;
    for (const MergeRow& row : model.rows) {
        real_lines.push_back(row.right.present == 1);
        line_ends.push_back(row.right.present == 1 ? std::optional(row.right.line_end) : std::nullopt);
    }
    if (real_lines.empty()) {
        real_lines.push_back(false);
        line_ends.emplace_back();
    }
    const sptr_t anchor = right_pane.send(SCI_GETANCHOR);
    const sptr_t caret = right_pane.send(SCI_GETCURRENTPOS);
    // The lowest start of any replacement and the shortest tail left after one. The bytes before
    // the first and within the second are untouched by the whole transaction, so both can later be
    // measured against the old rows.
    std::int64_t first_changed = bytes.size();
    std::int64_t suffix = bytes.size();
    bool touched_end = false;
    std::int64_t caret_after = caret;

    for (const Quillpane_edit_replacement& replacement : transaction.replacements) {
        const std::int64_t size = bytes.size();
        std::int64_t p = replacement.position;
        std::int64_t n = replacement.length;
        // The length is compared with size - p instead of adding p and n, which could overflow on
        // a huge length. The sums further on are reached only once the range is known to fit.
        if (p < 0 || n < 0 || p > size || size - p < n ||
            (p != size && is_utf8_continuation(bytes.at(qsizetype(p)))) ||
            (p + n != size && is_utf8_continuation(bytes.at(qsizetype(p + n)))) ||
            !is_valid_utf8(replacement.text))
            return refuse_edit();
        const QByteArray text = with_line_feeds(replacement.text);
        if (transaction.replacements.size() == 1 && anchor == caret && text.isEmpty() && n == 1 &&
            p + 1 == caret && bytes.at(qsizetype(p)) == '\n') {
            // Backspace at the start of a line under padding rows joins it to the previous real line.
            const ModelPosition at = current_model_position(caret);
            if (at.row >= 1 && at.column == 0 && model.rows[std::size_t(at.row)].right.present == 1 &&
                model.rows[std::size_t(at.row - 1)].right.present != 1) {
                int above = at.row - 1;
                // Without this the deletion would remove just a padding row's break and join
                // nothing.
                while (above >= 0 && model.rows[std::size_t(above)].right.present != 1)
                    --above;
                if (above >= 0) {
                    // Widens the deletion from the end of that real line to the caret. For "ab",
                    // two padding rows and "cd" the caret is at 5, so p becomes 2 and n becomes 3,
                    // leaving "abcd". With no real line above, the deletion stays at one byte.
                    p = right_pane.send(SCI_GETLINEENDPOSITION, uptr_t(above));
                    n = caret - p;
                }
            }
        }
        first_changed = std::min(first_changed, p);
        const std::int64_t e = p + n;
        suffix = std::min(suffix, size - e);
        const std::vector<std::int32_t> starts = display_row_starts(bytes);
        // First and last line the replacement touches; they are equal when it stays within one
        // line.
        const std::int32_t f = count_starts_up_to(starts, p) - 1;
        const std::int32_t l = count_starts_up_to(starts, e) - 1;
        bool any_real = false;
        for (bool flag : real_lines)
            any_real = any_real || flag;
        // Tells whether the line where the edit ends stays real even if it is left empty. It does
        // if it was real before, or if the text had no real line yet.
        const bool keep = real_lines[std::size_t(l)] || !any_real;
        bytes.replace(p, n, text);
        const std::vector<std::int32_t> new_starts = display_row_starts(bytes);
        const std::int32_t l_new = l + std::int32_t(new_starts.size()) - std::int32_t(starts.size());
        real_lines.erase(real_lines.begin() + f, real_lines.begin() + l + 1);
        real_lines.insert(real_lines.begin() + f, std::size_t(l_new - f + 1), true);
        // Typed and pasted breaks are line feeds; the line where the edit ends goes on to the break of the
        // last source line it took in.
        std::optional<Merge_line_end> continued;
        for (std::int32_t k = f; k <= l; ++k)
            continued = line_ends[std::size_t(k)] ? line_ends[std::size_t(k)] : continued;
        line_ends.erase(line_ends.begin() + f, line_ends.begin() + l + 1);
        line_ends.insert(line_ends.begin() + f, std::size_t(l_new - f), Merge_line_end::line_feed);
        line_ends.insert(line_ends.begin() + l_new, continued);
        const std::int32_t line_start = new_starts[std::size_t(l_new)];
        const bool has_text =
            line_start < bytes.size() && bytes[line_start] != '\n' && bytes[line_start] != '\r';
        // Lines before this one end in a typed break and are real. This one may be padding still:
        // Enter on an empty padding line beside real text makes one real line and leaves the
        // padding below it.
        real_lines[std::size_t(l_new)] = has_text || keep;
        touched_end = touched_end || e == size;
        caret_after = p + text.size();
    }

    const std::vector<std::int32_t> starts = display_row_starts(bytes);
    const std::int64_t caret_clamped = std::clamp<std::int64_t>(caret_after, 0, bytes.size());
    const std::int32_t g = count_starts_up_to(starts, caret_clamped) - 1;
    SourcePosition source_caret;
    // Turns the caret into a position that does not depend on the padding, since the new diff may
    // place padding elsewhere. Line counts the real lines above, and the column is in bytes.
    for (std::int32_t i = 0; i < g; ++i)
        source_caret.line += real_lines[std::size_t(i)] ? 1 : 0;
    source_caret.column = std::int32_t(caret_clamped - starts[std::size_t(g)]);
    if (!real_lines[std::size_t(g)]) {
        std::int32_t nearest = g - 1;
        while (nearest >= 0 && !real_lines[std::size_t(nearest)])
            --nearest;
        source_caret.filler_offset = nearest >= 0 ? g - nearest - 1 : g;
    }

    QString right_text;
    bool right_flag = model.right_had_final_newline;
    if (structural_text) {
        right_text = structural_text->text;
        right_flag = structural_text->had_final_newline;
    } else {
        const QStringList parts = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
        std::vector<Source_line> kept;
        // Padding lines are dropped here: they exist only in the pane and must not reach the
        // source text.
        for (qsizetype i = 0; i < parts.size(); ++i)
            if (i < qsizetype(real_lines.size()) && real_lines[std::size_t(i)])
                kept.push_back({parts[i], line_ends[std::size_t(i)].value_or(Merge_line_end::line_feed)});
        if (bytes.isEmpty()) {
            right_flag = false;
        } else if (touched_end && !model.right_had_final_newline) {
            // Typing a break after "ab" leaves the parts "ab" and "". The empty part is dropped
            // below and the flag set, so the source has one line with a final newline, not two
            // lines.
            right_flag = bytes.endsWith('\n');
            // A text ending in an empty line after a line feed or a CR LF has that break as its final one.
            if (right_flag && kept.size() >= 2 && kept.back().text.isEmpty() &&
                kept[kept.size() - 2].end != Merge_line_end::carriage_return)
                kept.pop_back();
        }
        right_text = join_source_lines(kept);
    }
    DiffWidgetInput proposed;
    proposed.left_text = current.left_text;
    proposed.left_had_final_newline = current.left_had_final_newline;
    proposed.right_text = right_text;
    proposed.right_had_final_newline = right_flag;
    proposed.rows = raw_text_diff_rows(proposed.left_text, proposed.left_had_final_newline,
                                       proposed.right_text, proposed.right_had_final_newline);

    const Quillpane_edit_replacement& first = transaction.replacements.front();
    // An edit that replaces the selection, types at the caret or deletes up to or from it moves
    // the caret. With the caret at 10, inserting at 10 or deleting byte 9 counts as such;
    // inserting at 30 does not, and then the old selection is kept.
    const bool not_selection =
        first.position != std::min(anchor, caret) || first.length != std::abs(anchor - caret);
    const bool not_at_caret =
        anchor != caret ||
        (first.position != caret && (!first.text.isEmpty() || first.position + first.length != caret));
    const bool keep_selection = not_selection && not_at_caret;

    // Bounds how many old rows may be matched from the top and bottom. Text alone cannot tell
    // which of several equal lines was inserted, so the place of the edit decides which rows keep
    // their ids.
    StableRowLimits limits;
    if (row_count > 0) {
        std::vector<std::int64_t> lengths;
        std::int64_t total = 0;
        for (std::int32_t k = 0; k < row_count; ++k) {
            const MergeCell& cell = model.rows[std::size_t(k)].right;
            const std::int64_t length =
                (cell.present == 1 ? cell.text.toUtf8().size() : 0) + (k + 1 < row_count ? 1 : 0);
            lengths.push_back(length);
            total += length;
        }
        // Counts the rows that end at or before the first changed byte. With row lengths 3, 3, 2
        // and an insertion at 4, the first row ends at 3 and the second at 6, so one row is left
        // as leading.
        limits.leading = row_count;
        std::int64_t running = 0;
        for (std::int32_t k = 0; k < row_count; ++k) {
            running += lengths[std::size_t(k)];
            if (running > first_changed) {
                limits.leading = k;
                break;
            }
        }
        std::int32_t below = 0;
        std::int64_t start = 0;
        for (std::int32_t k = 0; k < row_count; ++k) {
            // Rows that start before the untouched tail cannot be trailing. In the same example
            // the total is 8 and the tail 4, so the rows starting at 0 and 3 are ruled out and one
            // remains.
            below += start < total - suffix ? 1 : 0;
            start += lengths[std::size_t(k)];
        }
        limits.trailing = row_count - below;
    }
    const ModelSelection selection_before{current_model_position(anchor), current_model_position(caret)};
    auto plan = plan_structural_input(std::move(proposed), transaction.id, selection_before, source_caret,
                                      keep_selection, limits);
    if (!plan)
        return refuse_edit();
    // Copies of the callback share one plan, and running it moves the plan out, so it serves a
    // single call. The callback also holds this object's address and must not outlive it.
    auto shared = std::make_shared<PlannedStructuralChange>(std::move(*plan));
    return Quillpane_edit_result{Quillpane_edit_result::taken_over, [this, shared](Quillpane_item&) {
                                     apply_structural_change(std::move(*shared), true);
                                 }};
}

// Returns nothing when the texts and newline flags equal the current ones or when the history
// cannot take the entry. The caret is used only if keep_selection is false.
std::optional<PlannedStructuralChange> QVX_MergeDiffView::Impl::plan_structural_input(
    DiffWidgetInput proposed, std::uint64_t transaction_id, const ModelSelection& selection_before,
    const SourcePosition& caret, bool keep_selection, const StableRowLimits& limits)
{
    const DiffWidgetInput current = diff_widget_input_from_model(model);
    bool renormalised = false;
    // Gives a final newline one form: "a" plus a break with the flag off becomes "a" with the flag
    // on. Otherwise the comparison with the current input could see a change where there is none.
    for (auto [text, flag] : {std::pair{&proposed.left_text, &proposed.left_had_final_newline},
                              std::pair{&proposed.right_text, &proposed.right_had_final_newline}}) {
        if (!*flag && text->endsWith(QLatin1Char('\n'))) {
            text->chop(text->endsWith(QLatin1String("\r\n")) ? 2 : 1);
            *flag = true;
            renormalised = true;
        }
    }
    // The rows were computed for the text before its last break was cut, so they have to be built
    // again.
    if (renormalised)
        proposed.rows = raw_text_diff_rows(proposed.left_text, proposed.left_had_final_newline,
                                           proposed.right_text, proposed.right_had_final_newline);
    if (proposed.left_text == current.left_text && proposed.right_text == current.right_text &&
        proposed.left_had_final_newline == current.left_had_final_newline &&
        proposed.right_had_final_newline == current.right_had_final_newline)
        return std::nullopt;

    MergeModel new_model = merge_model_from_input(proposed);
    const int new_count = int(new_model.rows.size());
    const int old_count = int(model.rows.size());
    int leading = 0;
    const int leading_limit = std::min({new_count, old_count, int(limits.leading)});
    while (leading < leading_limit &&
           same_cells(model.rows[std::size_t(leading)], new_model.rows[std::size_t(leading)]))
        ++leading;
    int trailing = 0;
    // Leading rows are subtracted so that no row is matched from both ends. Going from three equal
    // rows to four, with all three matched at the top, leaves no old row for the bottom.
    const int trailing_limit = std::min({new_count - leading, int(limits.trailing), old_count - leading});
    while (trailing < trailing_limit && same_cells(model.rows[std::size_t(old_count - 1 - trailing)],
                                                   new_model.rows[std::size_t(new_count - 1 - trailing)]))
        ++trailing;
    reconcile_side(model, new_model, leading, trailing, true);
    reconcile_side(model, new_model, leading, trailing, false);
    // The proposed rows become the input that the gutters are drawn from, so they need the
    // reconciled numbers as well.
    for (int r = 0; r < new_count; ++r) {
        proposed.rows[std::size_t(r)].left_line_number = new_model.rows[std::size_t(r)].left.line_number;
        proposed.rows[std::size_t(r)].right_line_number = new_model.rows[std::size_t(r)].right.line_number;
    }

    PlannedStructuralChange change;
    change.transaction_id = transaction_id;
    // Ids are drawn from a copy of the counter, so a plan that is dropped uses none up.
    change.next_row_id = next_row_id;
    change.row_ids.reserve(std::size_t(new_count));
    for (int r = 0; r < new_count; ++r) {
        if (r < leading)
            change.row_ids.push_back(row_ids[std::size_t(r)]);
        else if (r < new_count - trailing)
            change.row_ids.push_back(change.next_row_id++);
        else
            change.row_ids.push_back(row_ids[std::size_t(old_count - (new_count - r))]);
    }
    change.selection_before = selection_before;
    if (keep_selection) {
        change.selection_after = selection_before;
    } else {
        const ModelPosition at = caret_position_in(new_model, change.row_ids, caret);
        change.selection_after = {at, at};
    }
    change.pane_selection_after = {
        display_position_from_model_position(new_model, change.row_ids, change.selection_after.anchor),
        display_position_from_model_position(new_model, change.row_ids, change.selection_after.caret)};

    RowEditDelta delta;
    delta.first_row = leading;
    for (int r = leading; r < old_count - trailing; ++r)
        delta.removed_rows.push_back({row_ids[std::size_t(r)], model.rows[std::size_t(r)]});
    for (int r = leading; r < new_count - trailing; ++r)
        delta.inserted_rows.push_back({change.row_ids[std::size_t(r)], new_model.rows[std::size_t(r)]});
    // Rows outside the middle keep their text, but the new diff may have put them in another block
    // or changed their marks, so that is recorded for them separately.
    const auto note_metadata = [&](int old_row, int new_row) {
        const MergeRow& before = model.rows[std::size_t(old_row)];
        const MergeRow& after = new_model.rows[std::size_t(new_row)];
        if (before.block_id != after.block_id || before.left.changed != after.left.changed ||
            before.right.changed != after.right.changed)
            delta.metadata_changes.push_back({row_ids[std::size_t(old_row)], before.block_id,
                                              before.left.changed, before.right.changed, after.block_id,
                                              after.left.changed, after.right.changed});
    };
    for (int r = 0; r < leading; ++r)
        note_metadata(r, r);
    for (int k = 1; k <= trailing; ++k)
        note_metadata(old_count - k, new_count - k);
    delta.left_had_final_newline_before = model.left_had_final_newline;
    delta.right_had_final_newline_before = model.right_had_final_newline;
    delta.left_had_final_newline_after = new_model.left_had_final_newline;
    delta.right_had_final_newline_after = new_model.right_had_final_newline;

    // Edits with the same transaction id extend the last undo step, which keeps its first
    // selection_before. The work is done on a copy, so the history is untouched if the plan is
    // refused.
    const bool merging = !undo_history.empty() && undo_history.back().transaction_id == transaction_id;
    HistoryEntry entry =
        merging ? undo_history.back() : HistoryEntry{transaction_id, {}, selection_before, {}, 0};
    entry.selection_after = change.selection_after;
    entry.deltas.emplace_back(std::move(delta));
    entry.retained_bytes = history_entry_retained_bytes(entry);
    const auto [evictions, allowed] = history_evictions_for(transaction_id, entry.retained_bytes);
    if (!allowed)
        return std::nullopt;
    change.evictions = evictions;
    change.history = std::move(entry);

    const QByteArray old_left = aligned_merge_model_text(model, MergeSide::left).toUtf8();
    const QByteArray old_right = aligned_merge_model_text(model, MergeSide::right).toUtf8();
    change.left_pane_text = aligned_merge_model_text(new_model, MergeSide::left);
    change.right_pane_text = aligned_merge_model_text(new_model, MergeSide::right);
    // Patches are computed on UTF-8 because the panes address their text by byte offset.
    change.left_patch = pane_patch(old_left, change.left_pane_text.toUtf8());
    change.right_patch = pane_patch(old_right, change.right_pane_text.toUtf8());
    // Moved last, since the pane texts above are still built from it.
    change.model = std::move(new_model);
    change.input = std::move(proposed);
    return change;
}

// Takes a complete input instead of a pane edit and applies it at once as an undo step under an id
// of its own. The selection is kept, so the caret passed to the planner is a filler. False also
// means that the input brought no change.
bool QVX_MergeDiffView::Impl::commit_structural_input_change(DiffWidgetInput proposed,
                                                             const StableRowLimits& limits)
{
    pending_edit_rejection.clear();
    const sptr_t anchor = right_pane.send(SCI_GETANCHOR);
    const sptr_t caret = right_pane.send(SCI_GETCURRENTPOS);
    const std::uint64_t transaction_id = next_synthetic_transaction_id++;
    const ModelSelection selection_before{current_model_position(anchor), current_model_position(caret)};
    auto plan = plan_structural_input(std::move(proposed), transaction_id, selection_before,
                                      SourcePosition{0, 0, -1}, true, limits);
    if (!plan) {
        report_edit_rejection();
        return false;
    }
    apply_structural_change(std::move(*plan), true);
    return true;
}

void QVX_MergeDiffView::Impl::write_pane_patch(Quillpane_item& pane, const PanePatch& patch)
{
    if (patch.empty())
        return;
    // Replaces just the bytes that differ, through the target range, so the selection need not be
    // moved to make the edit. The target runs from start to start + removed_length.
    pane.send(SCI_SETTARGETRANGE, uptr_t(patch.start), patch.start + patch.removed_length);
    pane.send(SCI_REPLACETARGET, uptr_t(patch.inserted.size()),
              reinterpret_cast<sptr_t>(patch.inserted.constData()));
}

// Installs a plan made for the current model; its patches fit only the pane text it was computed
// from. Without record_history the undo and redo history is neither trimmed nor extended here.
void QVX_MergeDiffView::Impl::apply_structural_change(PlannedStructuralChange change, bool record_history)
{
    clear_edit_error();
    if (record_history)
        drop_redo_and_evict(change.evictions);
    model.rows = std::move(change.model.rows);
    model.left_had_final_newline = change.model.left_had_final_newline;
    model.right_had_final_newline = change.model.right_had_final_newline;
    replace_input(std::move(change.input));
    row_ids = std::move(change.row_ids);
    next_row_id = change.next_row_id;
    // One above the highest block id in use, or 1 when there are no rows.
    next_block_id = 1;
    for (const MergeRow& row : model.rows)
        next_block_id = std::max(next_block_id, row.block_id + 1);
    input_text_stale = false;
    left_line_count = source_line_count(input.left_text, input.left_had_final_newline);
    right_line_count = source_line_count(input.right_text, input.right_had_final_newline);

    refreshing_panes = true;
    // The handler is off while the patches go in, so these writes are not taken for edits by the
    // user.
    right_pane.set_edit_handler({});
    for (Quillpane_item* pane : {&left_pane, &right_pane}) {
        // Scintilla ignores changes to a read-only document, so both panes are opened before the
        // patches are written.
        pane->set_readonly(false);
        pane->send(SCI_SETUNDOCOLLECTION, 0);
    }
    write_pane_patch(left_pane, change.left_patch);
    write_pane_patch(right_pane, change.right_patch);
    for (Quillpane_item* pane : {&left_pane, &right_pane}) {
        // Scintilla's own undo steps refer to text that has just been replaced, so they are
        // discarded; undo is kept in the history entries instead.
        pane->send(SCI_SETUNDOCOLLECTION, 1);
        pane->send(SCI_EMPTYUNDOBUFFER);
    }
    left_pane.set_readonly(true);
    right_pane.set_readonly(!right_pane_editable());
    // The planned positions are offsets in the new text, so the selection has to wait until the
    // patch is in.
    right_pane.send(SCI_SETSEL, uptr_t(change.pane_selection_after.first),
                    change.pane_selection_after.second);
    install_right_edit_handler();
    refreshing_panes = false;
    left_pane_text = std::move(change.left_pane_text);
    right_pane_text = std::move(change.right_pane_text);
    if (record_history)
        record_history_entry(std::move(change.history));

    rebuild_change_navigation();
    // These indexes refer to the old rows and would point at the wrong ones now.
    active_row_range = {-1, -1};
    active_change_start = -1;
    apply_source_line_gutter(left_pane, input.rows, true);
    apply_source_line_gutter(right_pane, input.rows, false);
    repaint_gutters();
    update_shared_horizontal_scroll_width();
    apply_diff_markers(left_pane, input, true, options.style);
    apply_diff_markers(right_pane, input, false, options.style);
    apply_inline_changed_text_highlights(left_pane, right_pane, input, options.style);
    rebuild_dirty_after_structural_change();
    update_modified();
    layout_panes();
    update_hunk_controls();
    update_active_hunk_boundaries();
    // Dropped before the signals go out, so that a receiver asking for the text is not given a
    // cached old one. The signals come last, when model, panes and history agree, and all three
    // are sent whichever side changed.
    left_text_cache_valid = right_text_cache_valid = false;
    Q_EMIT view.left_text_changed();
    Q_EMIT view.right_text_changed();
    Q_EMIT view.text_changed();
}

}
