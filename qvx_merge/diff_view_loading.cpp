/*
 * Loads a unified diff or a pair of texts into the view's merge model and writes that model out to
 * the two editor panes. Both load paths end in load_model, or in reject_load on bad input; each
 * replaces the document state and then refreshes the panes, so a failed load leaves an empty view
 * and not the earlier document. The input struct is derived from the model, and its rows drive
 * pane text, gutters, markers and highlights. input_text_stale tells when its texts lag behind the
 * model and must be rebuilt before use.
 */
#include "qvx_merge/diff_view_impl.h"

#include "qvx_merge/unified_diff_reader.h"

#include <algorithm>

namespace qvx_merge {

QString render_side_text(const DiffWidgetInput& input, bool left)
{
    const QList<QString> lines = split_source_lines(left ? input.left_text : input.right_text);
    QString text;
    bool first = true;
    for (const DiffRow& row : input.rows) {
        // The separator is added before the -1 check, so an absent row still takes up its line.
        if (!first)
            text += QLatin1Char('\n');
        first = false;
        const std::int32_t line = left ? row.left_source_line : row.right_source_line;
        if (line == -1)
            continue;
        // Source lines are 1-based. A number outside the text means rows and text do not belong
        // together, and qFatal ends the process before the list is indexed out of range.
        if (line < 1 || line > lines.size())
            qFatal("[qvx_merge] QVX Merge diff row names source line %d of a %d line side text.", line,
                   int(lines.size()));
        text += lines[line - 1];
    }
    return text;
}

void QVX_MergeDiffView::Impl::clear_edit_error()
{
    // Without this return every load and edit would emit edit_error_changed even when no error was
    // shown.
    if (edit_error.isEmpty())
        return;
    edit_error = QString();
    update_hunk_controls();
    Q_EMIT view.edit_error_changed();
}

bool QVX_MergeDiffView::Impl::load_unified_diff(const QString& diff)
{
    clear_edit_error();
    // Stored before parsing, and reject_load leaves it alone, so a rejected diff can still be read
    // back beside its error.
    unified_diff = diff;
    Unified_diff_load_result result = load_merge_model_from_unified_diff(diff);
    if (result.error.code != Unified_diff_load_error_code::none) {
        return reject_load(QVariantMap{
            {QStringLiteral("code"), unified_diff_load_error_code_name(result.error.code)},
            {QStringLiteral("message"), unified_diff_load_error_message(result.error)},
            {QStringLiteral("line"), int(result.error.line)},
            {QStringLiteral("column"), int(result.error.column)},
        });
    }
    // An added or deleted file has /dev/null on one side. That side borrows the other path, so old
    // /dev/null with new b.cpp gives b.cpp for both panes and both get the same syntax setup.
    const QLatin1String no_file("/dev/null");
    const QString left_path = result.old_path == no_file ? result.new_path : result.old_path;
    const QString right_path = result.new_path == no_file ? result.old_path : result.new_path;
    return load_model(std::move(result.model), left_path, right_path);
}

bool QVX_MergeDiffView::Impl::load_texts(const QString& left, bool left_had_final_newline,
                                         const QString& right, bool right_had_final_newline,
                                         const QString& syntax_path)
{
    clear_edit_error();
    if (!unified_diff.isNull())
        unified_diff = QString();
    const QLatin1Char line_feed('\n');
    // A text carries the LFs between its lines, and the flag tells whether one more follows the
    // last line. A text ending in LF therefore has a blank last line that exists only if the flag
    // is set, so "a\n" with the flag off is refused.
    if ((!left_had_final_newline && left.endsWith(line_feed)) ||
        (!right_had_final_newline && right.endsWith(line_feed)))
        return reject_load(QVariantMap{
            {QStringLiteral("code"), QStringLiteral("invalid_text_state")},
            {QStringLiteral("message"), QStringLiteral("Text ending in LF must have a final newline.")},
        });
    DiffWidgetInput texts;
    texts.left_text = left;
    texts.right_text = right;
    texts.left_had_final_newline = left_had_final_newline;
    texts.right_had_final_newline = right_had_final_newline;
    texts.rows = raw_text_diff_rows(left, left_had_final_newline, right, right_had_final_newline);
    return load_model(merge_model_from_input(texts), syntax_path, syntax_path);
}

bool QVX_MergeDiffView::Impl::load_model(MergeModel loaded_model, const QString& left_path,
                                         const QString& right_path)
{
    // A save or reveal still pending belongs to the document that is being replaced.
    drop_pending_save();
    initial_reveal_pending = false;
    left_text_cache_valid = right_text_cache_valid = false;
    left_syntax_path = left_path;
    right_syntax_path = right_path;
    model = std::move(loaded_model);
    // Must follow the move into model, since the texts and rows are derived from it.
    replace_input(diff_widget_input_from_model(model));
    row_ids.clear();
    row_ids.reserve(model.rows.size());
    // Ends one above the largest block id, so new blocks cannot collide with loaded ones: ids 1,
    // 2, 2 give 3, and an empty model gives 1. next_row_id is not reset, so row ids from an
    // earlier document do not come back.
    next_block_id = 1;
    for (const MergeRow& row : model.rows) {
        row_ids.push_back(next_row_id++);
        next_block_id = std::max(next_block_id, row.block_id + 1);
    }
    left_line_count = source_line_count(input.left_text, input.left_had_final_newline);
    right_line_count = source_line_count(input.right_text, input.right_had_final_newline);
    // The input was just built from the model, so the refresh below need not regenerate its texts.
    input_text_stale = false;
    clear_histories();
    // Set before the refresh, which shows empty panes while loaded is false.
    loaded = true;
    load_error = QVariantMap();
    rebuild_change_navigation();
    active_change_start = -1;
    active_row_range = {-1, -1};
    refresh_panes_from_input(true);
    update_hunk_controls();
    update_active_hunk_boundaries();
    // The reveal is only flagged here. polish() schedules the item's polish step, which Qt Quick
    // runs before the next frame.
    if (!change_starts.empty()) {
        initial_reveal_pending = true;
        view.polish();
    }
    Q_EMIT view.unified_diff_changed();
    Q_EMIT view.loaded_changed();
    Q_EMIT view.load_error_changed();
    reset_saved_input();
    return true;
}

void QVX_MergeDiffView::Impl::clear_histories()
{
    undo_history.clear();
    redo_history.clear();
    history_retained_bytes = 0;
}

// Empties the document state, keeps the error map for the view and returns false, so that a loader
// can return its result directly. loaded is cleared before the refresh, which makes both panes
// blank.
bool QVX_MergeDiffView::Impl::reject_load(const QVariantMap& error)
{
    drop_pending_save();
    initial_reveal_pending = false;
    left_text_cache_valid = right_text_cache_valid = false;
    left_syntax_path = QString();
    right_syntax_path = QString();
    loaded = false;
    model = MergeModel();
    replace_input(DiffWidgetInput());
    row_ids.clear();
    saved_input = Saved_input();
    dirty_row_ids.clear();
    clear_histories();
    change_starts.clear();
    active_change_start = -1;
    active_row_range = {-1, -1};
    load_error = error;
    refresh_panes_from_input(true);
    update_hunk_controls();
    update_active_hunk_boundaries();
    Q_EMIT view.unified_diff_changed();
    Q_EMIT view.loaded_changed();
    Q_EMIT view.load_error_changed();
    // modified_changed is emitted only if the flag really falls, and the controls are updated
    // first so that listeners find them current.
    if (modified) {
        modified = false;
        update_hunk_controls();
        Q_EMIT view.modified_changed();
    } else {
        update_hunk_controls();
    }
    return false;
}

// Takes over the texts and rows and counts the changed lines afresh. A changed row counts on both
// sides: one changed and one purely added row give 2 added and 1 deleted.
void QVX_MergeDiffView::Impl::replace_input(DiffWidgetInput replacement)
{
    input.left_text.swap(replacement.left_text);
    input.right_text.swap(replacement.right_text);
    input.left_had_final_newline = replacement.left_had_final_newline;
    input.right_had_final_newline = replacement.right_had_final_newline;
    input.rows = std::move(replacement.rows);
    added_line_count = 0;
    deleted_line_count = 0;
    for (const DiffRow& row : input.rows) {
        // A row without a source line on this side adds no line, whatever its kind.
        if (row.right_source_line != -1 &&
            (row.right_kind == DiffSideKind::added || row.right_kind == DiffSideKind::changed))
            ++added_line_count;
        if (row.left_source_line != -1 &&
            (row.left_kind == DiffSideKind::deleted || row.left_kind == DiffSideKind::changed))
            ++deleted_line_count;
    }
}

// Rebuilds only the texts and newline flags, not input.rows. Code that sets input_text_stale must
// therefore keep the rows in step with the model itself.
void QVX_MergeDiffView::Impl::materialize_input_source_text()
{
    if (!input_text_stale)
        return;
    input.left_text = source_text_from_merge_model(model, MergeSide::left);
    input.right_text = source_text_from_merge_model(model, MergeSide::right);
    input.left_had_final_newline = model.left_had_final_newline;
    input.right_had_final_newline = model.right_had_final_newline;
    input_text_stale = false;
}

// Rewrites both panes in full. Scroll position and selections are read first, because replacing
// the text loses them, and markers, highlights and gutters are applied after the text they refer
// to.
void QVX_MergeDiffView::Impl::refresh_panes_from_input(bool emit_text_signals)
{
    materialize_input_source_text();
    // The left pane's scroll position stands for both panes, while selections are kept for each
    // pane.
    const sptr_t first_line = left_pane.send(SCI_GETFIRSTVISIBLELINE);
    const sptr_t x_offset = left_pane.send(SCI_GETXOFFSET);
    const sptr_t selections[2][2] = {{left_pane.send(SCI_GETANCHOR), left_pane.send(SCI_GETCURRENTPOS)},
                                     {right_pane.send(SCI_GETANCHOR), right_pane.send(SCI_GETCURRENTPOS)}};
    left_pane_text = loaded ? render_side_text(input, true) : QString();
    right_pane_text = loaded ? render_side_text(input, false) : QString();

    // The flag is up and the edit handler is off while text is written, so the program's own
    // writes are not handled as user edits. The handler goes back on before the flag falls.
    refreshing_panes = true;
    right_pane.set_edit_handler({});
    // Text is styled at once only while a syntax configurator is set and not yet complete.
    const bool deferred = !syntax_configurator || syntax_configurator_complete;
    configure_pane(left_pane, options.style, left_pane_text, false, deferred);
    configure_pane(right_pane, options.style, right_pane_text, right_pane_editable(), deferred);
    configure_syntax(left_pane, left_syntax_path);
    configure_syntax(right_pane, right_syntax_path);
    install_right_edit_handler();
    refreshing_panes = false;

    apply_source_line_gutter(left_pane, input.rows, true);
    apply_source_line_gutter(right_pane, input.rows, false);
    left_gutter.set_input(loaded ? &input : nullptr);
    right_gutter.set_input(loaded ? &input : nullptr);
    repaint_gutters();
    update_shared_horizontal_scroll_width();
    apply_diff_markers(left_pane, input, true, options.style);
    apply_diff_markers(right_pane, input, false, options.style);
    apply_inline_changed_text_highlights(left_pane, right_pane, input, options.style);
    layout_panes();

    // When a scroll sync is already running, its position is left alone.
    if (!syncing_scroll) {
        const sptr_t lines = std::max<sptr_t>(1, left_pane.send(SCI_GETLINECOUNT));
        // on_screen is held to at most lines, so the upper bound below cannot go negative, which
        // std::clamp does not allow. With 100 lines and 30 on screen the first line can be at most
        // 70.
        const sptr_t on_screen = std::clamp<sptr_t>(left_pane.send(SCI_LINESONSCREEN), 1, lines);
        const int line = int(std::clamp<sptr_t>(first_line, 0, lines - on_screen));
        const int offset = std::clamp(int(x_offset), 0, horizontal_scrollbar_metrics().maximum_offset);
        syncing_scroll = true;
        for (Quillpane_item* pane : {&left_pane, &right_pane}) {
            pane->scrollVertical(line);
            pane->scrollHorizontal(offset);
        }
        syncing_scroll = false;
    }
    for (int side = 0; side < 2; ++side) {
        Quillpane_item& pane = side == 0 ? left_pane : right_pane;
        const sptr_t length = pane.send(SCI_GETLENGTH);
        // The saved positions are byte offsets into the former text, and the new text may be
        // shorter.
        pane.send(SCI_SETSEL, uptr_t(std::clamp<sptr_t>(selections[side][0], 0, length)),
                  std::clamp<sptr_t>(selections[side][1], 0, length));
    }
    refresh_vertical_scrollbar();
    refresh_horizontal_scrollbar();
    if (emit_text_signals) {
        Q_EMIT view.left_text_changed();
        Q_EMIT view.right_text_changed();
        Q_EMIT view.text_changed();
    }
}

void QVX_MergeDiffView::Impl::configure_pane(Quillpane_item& pane, const DiffWidgetStyle& style,
                                             const QString& text, bool editable, bool deferred_styling)
{
    pane.send(SCI_SETSCROLLWIDTHTRACKING, 0);
    pane.set_font(style.editor_font);
    // Copies the default style over all the others, so it has to run before the colours are
    // applied or it would wipe them.
    pane.send(SCI_STYLECLEARALL);
    apply_pane_colors(pane, style, editable);
    pane.send(SCI_SETTABWIDTH, 4);
    pane.send(SCI_SETWRAPMODE, SC_WRAP_NONE);
    // All margins are closed first, so only margin 1 has a width afterwards.
    const auto margins = uptr_t(pane.send(SCI_GETMARGINS));
    for (uptr_t margin = 0; margin < margins; ++margin)
        pane.send(SCI_SETMARGINWIDTHN, margin, 0);
    pane.send(SCI_SETMARGINTYPEN, 0, SC_MARGIN_BACK);
    pane.send(SCI_SETMARGINTYPEN, 1, SC_MARGIN_BACK);
    pane.send(SCI_SETMARGINWIDTHN, 1, 18);
    pane.send(SCI_SETMARGINLEFT, 0, 6);
    pane.send(SCI_SETMARGINRIGHT, 0, 4);
    // Scintilla ignores text changes in a read-only pane, so the pane is writable during the load
    // and gets its real state at the end.
    pane.set_readonly(false);
    // The view keeps the only undo history; the panes' own would undo the view's writes.
    pane.send(SCI_SETUNDOCOLLECTION, 0);
    if (deferred_styling) {
        pane.set_text_deferred_styling(text);
    } else {
        pane.set_text(text);
        // The range 0 to -1 styles the whole document now instead of when it is first shown.
        pane.send(SCI_COLOURISE, 0, -1);
    }
    pane.send(SCI_EMPTYUNDOBUFFER);
    pane.send(SCI_SETUNDOCOLLECTION, 1);
    pane.set_readonly(!editable);
}

}
