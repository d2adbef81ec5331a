/*
 * Drives the right pane's editing through the internals of the diff view and checks model, panes
 * and history together. A test loads two texts, offers byte-based replacements with edit(), or
 * runs a copy or merge action, then compares Snapshots and walks the history with move_history(),
 * false for undo and true for redo. Three rules run through the tests: a refused edit changes
 * nothing but the message, an undo restores the earlier state exactly, and a line keeps the break
 * it was loaded with unless an edit replaces it. Panes hold aligned text with padding rows, so
 * pane offsets and source offsets differ.
 */
#include "qvx_merge/diff_view_impl.h"
#include "tests/qvx_merge/diff_view_fixture.h"

#include <algorithm>
#include <random>

namespace qvx_merge {

// The single way from the tests into the view's implementation object; the tests read and even
// alter its history and model through the reference.
struct Diff_view_internals {
    using Impl = QVX_MergeDiffView::Impl;
    static Impl& of(QVX_MergeDiffView& view) { return *view.impl_; }
};

}

namespace {

using qvx_merge::Diff_view_internals;
using qvx_merge::QVX_MergeDiffView;
using qvx_merge_test::Diff_view_window;
using qvx_merge_test::pane_of;

// What an edit may change: the model's texts and flags, both panes, the history.
struct Snapshot {
    QString left_text;
    QString right_text;
    bool left_flag = false;
    bool right_flag = false;
    QString left_pane;
    QString right_pane;
    std::size_t undo_steps = 0;
    std::size_t redo_steps = 0;

    // Compares all fields, the history sizes included, so a field added later is checked without
    // further work.
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

class Diff_view_edits : public Diff_view_window {
protected:
    // Both sides are loaded without a final newline. Tests that need the flag call load_texts()
    // again on the returned view, which stays out of viewer mode.
    QVX_MergeDiffView* editable_view(const QString& left, const QString& right)
    {
        QVX_MergeDiffView* view = show_view();
        view->set_viewer_mode(false);
        EXPECT_TRUE(view->load_texts(left, false, right, false, QStringLiteral("t.txt")));
        return view;
    }

    static Diff_view_internals::Impl& impl(QVX_MergeDiffView& view) { return Diff_view_internals::of(view); }

    static Snapshot snapshot(QVX_MergeDiffView& view)
    {
        auto& d = impl(view);
        return Snapshot{view.left_text(),
                        view.right_text(),
                        view.left_text_had_final_newline(),
                        view.right_text_had_final_newline(),
                        pane_of(view, true)->text(),
                        pane_of(view, false)->text(),
                        d.undo_history.size(),
                        d.redo_history.size()};
    }

    // Offers a transaction to the view as the right pane would, and runs the continuation it answers with.
    static bool edit(QVX_MergeDiffView& view, std::uint64_t id,
                     std::vector<Quillpane_edit_replacement> replacements)
    {
        auto& d = impl(view);
        // Any answer but taken_over is a refusal, and then there is no continuation to run. The id
        // matters to the caller: edits that share one are joined into a single undo step.
        auto result = d.handle_right_edit(Quillpane_edit_transaction{id, std::move(replacements)});
        if (result.kind != Quillpane_edit_result::taken_over)
            return false;
        result.continuation(*pane_of(view, false));
        return true;
    }

    // Panes show the model's aligned texts, and the display rows number each side's lines without gaps.
    static void expect_consistent(QVX_MergeDiffView& view, const char* where)
    {
        auto& d = impl(view);
        EXPECT_EQ(pane_of(view, true)->text(), qvx_merge::aligned_merge_model_text(d.model, MergeSide::left))
            << where;
        EXPECT_EQ(pane_of(view, false)->text(),
                  qvx_merge::aligned_merge_model_text(d.model, MergeSide::right))
            << where;
        // The sizes are asserted first because the loop uses one index for both lists. An ASSERT
        // leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(d.input.rows.size(), d.model.rows.size()) << where;
        ASSERT_EQ(d.row_ids.size(), d.model.rows.size()) << where;
        // Each counter moves only on rows where its side is present, so a gap or a repeated number
        // in the source lines fails at that row.
        int left = 1, right = 1;
        for (std::size_t r = 0; r < d.input.rows.size(); ++r) {
            const auto& row = d.input.rows[r];
            const auto& model_row = d.model.rows[r];
            EXPECT_EQ(row.left_source_line, model_row.left.present == 1 ? left++ : -1)
                << where << " row " << r;
            EXPECT_EQ(row.right_source_line, model_row.right.present == 1 ? right++ : -1)
                << where << " row " << r;
            EXPECT_EQ(row.left_kind == qvx_merge::DiffSideKind::absent, model_row.left.present != 1) << where;
            EXPECT_EQ(row.right_kind == qvx_merge::DiffSideKind::absent, model_row.right.present != 1)
                << where;
            // A row is one line: the pane adds the line feed between rows, and one inside the text
            // would shift all rows below it.
            EXPECT_FALSE(model_row.right.text.contains(QLatin1Char('\n'))) << where;
        }
    }
};

TEST(Diff_view_panes, run_in_utf8)
{
    QVX_MergeDiffView view;
    // The offsets in edit transactions are bytes of UTF-8 text, so both panes have to use that
    // code page for positions to mean the same to pane and model.
    for (bool left : {true, false})
        EXPECT_EQ(pane_of(view, left)->send(SCI_GETCODEPAGE), SC_CP_UTF8);
}

TEST_F(Diff_view_edits, refusals_leave_model_panes_and_history_untouched)
{
    // Rows: a | b:- | c (the right side has no line b, so row 1 is a padding line).
    QVX_MergeDiffView* view = editable_view(QStringLiteral("a\nb\nc"), QStringLiteral("\u00e4\nc"));
    ASSERT_EQ(pane_of(*view, false)->text(), QStringLiteral("\u00e4\n\nc"));
    // Puts one step into the history first, so that the refusals below are also shown to leave an
    // existing undo step alone.
    ASSERT_TRUE(edit(*view, 1, {{0, 0, "x"}}));
    const Snapshot before = snapshot(*view);
    struct Case {
        const char* title;
        Quillpane_edit_replacement replacement;
    };
    const Case cases[] = {
        {"position past the text", {40, 0, "y"}},  {"negative length", {1, -1, "y"}},
        {"split UTF-8 character", {2, 1, ""}},     {"invalid UTF-8", {0, 0, QByteArray("\xc3", 1)}},
        {"only a padding line moves", {4, 1, ""}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(edit(*view, 100, {c.replacement})) << c.title;
        EXPECT_EQ(view->edit_error(), QStringLiteral("Edit could not be applied.")) << c.title;
        EXPECT_EQ(snapshot(*view), before) << c.title;
    }
    ASSERT_TRUE(edit(*view, 3, {{0, 0, "z"}}));
    EXPECT_EQ(view->edit_error(), QString()) << "an applied edit clears the message";
}

TEST_F(Diff_view_edits, the_undo_limit_refuses_a_huge_paste_and_evicts_the_oldest_steps)
{
    QVX_MergeDiffView* view = editable_view(QStringLiteral("a"), QStringLiteral("a"));
    const Snapshot before = snapshot(*view);
    // 9 MiB in one step could never be kept within the limit, so the edit is turned down instead
    // of being applied without an undo.
    EXPECT_FALSE(edit(*view, 1, {{0, 0, QByteArray(9 * 1024 * 1024, 'x')}}));
    EXPECT_EQ(view->edit_error(), QStringLiteral("Edit exceeds the 8 MiB undo limit."));
    EXPECT_EQ(snapshot(*view), before);

    // Each step replaces the line, so it keeps 2 MiB: the removed and the inserted text.
    std::vector<QString> texts{view->right_text()};
    // With texts[0] as the loaded text, texts[n] is the text after n edits. The ids differ, so the
    // edits are not joined, and the letters run from b to m, so no two texts are alike.
    for (std::uint64_t step = 0; step < 12; ++step) {
        // The length is counted in bytes, as the replacement expects, so it covers the whole line.
        const qsizetype length = view->right_text().toUtf8().size();
        ASSERT_TRUE(edit(*view, 10 + step, {{0, length, QByteArray(1024 * 1024, char('b' + step))}})) << step;
        texts.push_back(view->right_text());
    }
    auto& d = impl(*view);
    // Twelve steps would need far more than 8 MiB; at about 2 MiB each no more than four of the
    // later ones fit.
    EXPECT_LT(d.undo_history.size(), 12u) << "the oldest steps are gone";
    EXPECT_LE(d.history_retained_bytes, 8388608u);
    const std::size_t kept = d.undo_history.size();
    for (std::size_t step = 0; step < kept; ++step) {
        d.move_history(false);
        // The last entry is the current text, hence the 2: with 13 texts the first undo must show
        // texts[11]. The walk ends at the oldest step kept, not at the loaded text.
        EXPECT_EQ(view->right_text(), texts[texts.size() - 2 - step]) << "undo " << step;
    }
    EXPECT_TRUE(d.undo_history.empty());
    EXPECT_EQ(view->edit_error(), QString());
}

TEST_F(Diff_view_edits, one_transaction_id_is_one_undo_step_and_pasted_line_ends_become_line_feeds)
{
    QVX_MergeDiffView* view = editable_view(QStringLiteral("abc\ndef"), QStringLiteral("abc\ndef"));
    Quillpane_item& right = *pane_of(*view, false);
    // The selection is set by hand because edit() bypasses the keyboard, and undo is later
    // expected to bring it back.
    right.send(SCI_SETSEL, 1, 3);
    ASSERT_TRUE(edit(*view, 7, {{1, 2, "X"}}));
    right.send(SCI_SETSEL, 5, 5);
    // After the first edit the pane reads "aX\ndef", so byte 5 lies between e and f. The pasted CR
    // LF arrives as a plain line feed.
    ASSERT_TRUE(edit(*view, 7, {{5, 0, "x\r\ny"}}));
    EXPECT_EQ(view->right_text(), QStringLiteral("aX\ndex\nyf"));
    auto& d = impl(*view);
    EXPECT_EQ(d.undo_history.size(), 1u);
    d.move_history(false);
    EXPECT_EQ(view->right_text(), QStringLiteral("abc\ndef"));
    // Undo returns to the selection 1 to 3 that preceded the first edit, not to the caret at 5
    // that preceded the second.
    EXPECT_EQ(right.send(SCI_GETANCHOR), 1) << "the selection from before the first edit";
    EXPECT_EQ(right.send(SCI_GETCURRENTPOS), 3);
    EXPECT_FALSE(view->modified());
    // A single redo brings back both edits, as they form one step.
    d.move_history(true);
    EXPECT_EQ(view->right_text(), QStringLiteral("aX\ndex\nyf"));
}

TEST_F(Diff_view_edits, a_step_that_cannot_be_replayed_leaves_the_history_with_a_message)
{
    QVX_MergeDiffView* view = editable_view(QStringLiteral("abc"), QStringLiteral("abc"));
    ASSERT_TRUE(edit(*view, 1, {{0, 0, "1"}}));
    ASSERT_TRUE(edit(*view, 2, {{0, 0, "2"}}));
    auto& d = impl(*view);
    // The oldest step no longer fits the row it names.
    std::get<qvx_merge::TextEditDelta>(d.undo_history.front().deltas.front()).inserted = "?";
    // The newer step is intact and undoes normally, which brings the altered one to the top.
    d.move_history(false);
    EXPECT_EQ(view->right_text(), QStringLiteral("1abc"));
    const std::uint64_t bytes_before = d.history_retained_bytes;
    // This undo looks for "?" where the line holds "1", so it cannot run. The step is dropped and
    // its bytes are given back.
    d.move_history(false);
    EXPECT_EQ(view->edit_error(), QStringLiteral("Edit could not be applied."));
    EXPECT_EQ(view->right_text(), QStringLiteral("1abc"));
    EXPECT_TRUE(d.undo_history.empty()) << "Undo is not left enabled on a step that cannot run";
    EXPECT_LT(d.history_retained_bytes, bytes_before);
    // The step undone earlier is still there to redo, and its success clears the message.
    d.move_history(true);
    EXPECT_EQ(view->right_text(), QStringLiteral("21abc"));
    EXPECT_EQ(view->edit_error(), QString());
}

TEST_F(Diff_view_edits, random_transactions_keep_panes_and_rows_in_step_and_undo_exactly)
{
    struct Texts {
        const char* title;
        QString left;
        QString right;
    };
    const Texts walks[] = {
        {"line feeds", QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix"),
         QStringLiteral("one\nTWO\nthree\nsix\nseven")},
        {"mixed breaks", QStringLiteral("one\r\ntwo\rthree\nfour\r\nfive\nsix"),
         QStringLiteral("one\r\nTWO\rthree\r\nsix\nseven")},
    };
    for (const Texts& start : walks) {
        SCOPED_TRACE(start.title);
        QVX_MergeDiffView* view = editable_view(start.left, start.right);
        std::mt19937 random(20261216);
        // Characters of one to four bytes, line feeds alone and inside text, and an empty piece
        // that turns a replacement into a deletion.
        const QByteArray pieces[] = {"a",    "Z",    "\xc3\xa4", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\n",
                                     "x\ny", "\n\n", ""};
        // Picks a byte offset where a character starts, or the end of the text. The end is tested
        // first so that text[i] is not read past the last byte, and it is in the list even for an
        // empty text, so there is something to choose from.
        const auto boundary = [&](const QByteArray& text) {
            std::vector<qsizetype> starts;
            for (qsizetype i = 0; i <= text.size(); ++i)
                if (i == text.size() || !qvx_merge::is_utf8_continuation(text[i]))
                    starts.push_back(i);
            return starts[std::uniform_int_distribution<std::size_t>(0, starts.size() - 1)(random)];
        };
        auto& d = impl(*view);
        // The history sizes are set to zero because they differ on the way back, while texts,
        // flags and panes must match.
        const auto state = [&] {
            Snapshot now = snapshot(*view);
            now.undo_steps = now.redo_steps = 0;
            return now;
        };
        std::vector<Snapshot> states{state()};
        std::uint64_t id = 1;
        for (int step = 0; step < 200; ++step) {
            const QByteArray text = pane_of(*view, false)->text().toUtf8();
            const qsizetype position = boundary(text);
            qsizetype end = position;
            // About one edit in three gets a range; when the second offset falls before the first,
            // it becomes a plain insertion.
            if (random() % 3 == 0) {
                end = boundary(text);
                if (end < position)
                    end = position;
            }
            const QByteArray inserted = pieces[random() % std::size(pieces)];
            pane_of(*view, false)->send(SCI_SETSEL, uptr_t(position), position);
            const qsizetype carriage_returns = view->right_text().count(QLatin1Char('\r'));
            // A refused edit adds no state, so states and undo steps stay one to one. The id moves
            // on regardless, which keeps later edits from being joined.
            if (!edit(*view, id++, {{position, end - position, inserted}}))
                continue;
            ASSERT_NO_FATAL_FAILURE(expect_consistent(*view, "after an edit"));
            EXPECT_EQ(view->left_text(), start.left);
            EXPECT_LE(view->right_text().count(QLatin1Char('\r')), carriage_returns)
                << "only line feeds are typed";
            states.push_back(state());
        }
        // Guards against a walk in which most edits are refused and the undo check proves little.
        ASSERT_GT(states.size(), 100u);
        // The test comes before the decrement, so the body runs from size - 2 down to 0; the last
        // state is the one on screen before the first undo.
        for (std::size_t step = states.size() - 1; step-- > 0;) {
            d.move_history(false);
            ASSERT_EQ(state(), states[step]) << "undo to " << step;
        }
        ASSERT_NO_FATAL_FAILURE(expect_consistent(*view, "after undoing all"));
        EXPECT_EQ(view->right_text(), start.right);
        EXPECT_FALSE(view->modified());
        // Going back to the loaded text must also clear the record of altered rows, not just make
        // the texts match.
        EXPECT_TRUE(d.dirty_row_ids.empty());
        while (!d.redo_history.empty())
            d.move_history(true);
        EXPECT_EQ(state(), states.back());
        ASSERT_NO_FATAL_FAILURE(expect_consistent(*view, "after redoing all"));
        EXPECT_EQ(view->edit_error(), QString());
        // Ends this window before the next pass asks for a new view; view and d are not used
        // beyond this point.
        window.reset();
    }
}

}

namespace {

TEST_F(Diff_view_edits, a_revealed_saved_match_selects_the_same_byte_column_after_later_typing)
{
    QVX_MergeDiffView* view = editable_view(QStringLiteral("\u00e4b\ncd"), QStringLiteral("\u00e4b\ncd"));
    Quillpane_item& right = *pane_of(*view, false);
    // Typed at byte 3, behind the b, so the match at bytes 2 to 3 does not move.
    ASSERT_TRUE(edit(*view, 1, {{3, 0, "!"}}));
    ASSERT_TRUE(view->reveal_right_match(1, 2, 1));
    EXPECT_EQ(right.send(SCI_GETSELECTIONSTART), 2);
    EXPECT_EQ(right.send(SCI_GETSELECTIONEND), 3);
    // Text typed ahead of the match moves it, so the saved column no longer points at b and the
    // reveal is refused.
    ASSERT_TRUE(edit(*view, 2, {{0, 0, "?"}}));
    EXPECT_FALSE(view->reveal_right_match(1, 2, 1)) << "text inserted before the match";
}

}

namespace {

// Both ends are included and no line feed follows the last line, so ranges can be joined with text
// of the caller's choice.
QString numbered(const QString& prefix, int first, int last)
{
    QStringList lines;
    for (int i = first; i <= last; ++i)
        lines.append(prefix + QString::number(i));
    return lines.join(QLatin1Char('\n'));
}

TEST_F(Diff_view_edits, copies_and_merge_actions_are_one_undo_step_each)
{
    struct Case {
        const char* title;
        QString left, right;
        bool left_flag, right_flag;
        // The first row and the one past the last, counted from 0. In the first case l1 to l9 are
        // rows 0 to 8, so {9, 11} covers the added n1 and n2.
        std::pair<int, int> range;
        std::function<void(QVX_MergeDiffView&)> act;
        QString left_after, right_after;
        bool right_flag_after;
    };
    const auto copy = [](bool left_to_right) {
        return [left_to_right](QVX_MergeDiffView& view) {
            Diff_view_internals::of(view).apply_selected_hunk(left_to_right);
        };
    };
    const auto merge = [](int action) {
        return [action](QVX_MergeDiffView& view) {
            // Makes the right pane the one the menu belongs to, so "this one" is the right text
            // and "the other" the left: from y and x, action 1 gives x then y, and action 2 gives
            // y then x.
            Diff_view_internals::of(view).context_pane_is_left = false;
            view.handle_context_menu_action(action);
        };
    };
    const QString twelve = numbered("l", 1, 12);
    const QString with_added = numbered("l", 1, 9) + "\nn1\nn2\n" + numbered("l", 10, 12);
    // The final newline belongs to the last line, so it travels with a copy that reaches the end
    // of the file. Breaks travel with their lines as well: x with CR and y with CR LF join to
    // "x\ry\r\n" ahead of q.
    const Case cases[] = {
        {"two added right lines copied left land before left line 10",
         twelve,
         with_added,
         false,
         false,
         {9, 11},
         copy(false),
         with_added,
         with_added,
         false},
        {"a copy to the end of the file carries the final newline",
         "a\nb",
         "a\nc",
         true,
         false,
         {1, 2},
         copy(true),
         "a\nb",
         "a\nb",
         true},
        {"use both, this one first", "y", "x", false, false, {0, 1}, merge(1), "y", "x\ny", false},
        {"use both, this one last", "y", "x", false, false, {0, 1}, merge(2), "y", "y\nx", false},
        {"use whole other file copies the flag too",
         "p\nq",
         "z",
         true,
         false,
         {0, 1},
         merge(3),
         "p\nq",
         "p\nq",
         true},
        {"a copied line keeps its CR LF",
         "k\nb\r\nc",
         "k\nx\nc",
         false,
         false,
         {1, 2},
         copy(true),
         "k\nb\r\nc",
         "k\nb\r\nc",
         false},
        {"use both keeps the line ends of both sides",
         "y\r\nq",
         "x\rq",
         false,
         false,
         {0, 1},
         merge(1),
         "y\r\nq",
         "x\ry\r\nq",
         false},
        {"use whole other file takes its line ends",
         "p\r\nq\rr",
         "z",
         true,
         false,
         {0, 1},
         merge(3),
         "p\r\nq\rr",
         "p\r\nq\rr",
         true},
    };
    for (const Case& c : cases) {
        QVX_MergeDiffView* view = show_view();
        view->set_viewer_mode(false);
        ASSERT_TRUE(view->load_texts(c.left, c.left_flag, c.right, c.right_flag, QStringLiteral("t.txt")));
        auto& d = impl(*view);
        const Snapshot before = snapshot(*view);

        // The same action is first tried in viewer mode, where it must change nothing; this shows
        // that the mode is honoured by the action itself and not just by the menu.
        view->set_viewer_mode(true);
        d.active_row_range = c.range;
        c.act(*view);
        EXPECT_EQ(snapshot(*view), before) << c.title << ": nothing in viewer mode";

        view->set_viewer_mode(false);
        // Set again so that the action does not depend on what the attempt or the change of mode
        // left in the range.
        d.active_row_range = c.range;
        c.act(*view);
        EXPECT_EQ(view->left_text(), c.left_after) << c.title;
        EXPECT_EQ(view->right_text(), c.right_after) << c.title;
        EXPECT_EQ(view->right_text_had_final_newline(), c.right_flag_after) << c.title;
        ASSERT_NO_FATAL_FAILURE(expect_consistent(*view, c.title));
        EXPECT_EQ(d.undo_history.size(), 1u) << c.title;
        d.move_history(false);
        // The sizes 0 and 1 are spelled out because the step has moved from the undo to the redo
        // history; everything else must equal the state before the action.
        EXPECT_EQ(snapshot(*view), (Snapshot{before.left_text, before.right_text, before.left_flag,
                                             before.right_flag, before.left_pane, before.right_pane, 0, 1}))
            << c.title << ": undone exactly";
        EXPECT_FALSE(view->modified()) << c.title;
        window.reset();
    }
}

TEST_F(Diff_view_edits, a_trailing_blank_line_keeps_the_final_newline_until_one_is_removed)
{
    QVX_MergeDiffView* view = editable_view(QStringLiteral("a"), QStringLiteral("a"));
    ASSERT_TRUE(
        view->load_texts(QStringLiteral("a"), false, QStringLiteral("a\n"), true, QStringLiteral("t.txt")));
    // The right side is the line a and an empty line. Without the final newline the text "a\n"
    // would no longer hold that empty line as a separate one, so the request is refused.
    EXPECT_FALSE(view->set_right_final_newline(false));
    EXPECT_EQ(view->edit_error(),
              QStringLiteral("A trailing blank line requires a final newline. Remove one final "
                             "newline to edit that line."));
    EXPECT_TRUE(view->right_text_had_final_newline());
    // Takes away one line end and with it the blank line. The flag stays set, now as the end of
    // the line a.
    EXPECT_TRUE(view->remove_right_final_newline());
    EXPECT_EQ(view->right_text(), QStringLiteral("a")) << "one final newline less: the blank line is gone";
    EXPECT_TRUE(view->right_text_had_final_newline());
    EXPECT_EQ(view->edit_error(), QString()) << "a successful final-newline operation clears the message";
    // Asking for the state already in place succeeds and leaves no message.
    EXPECT_TRUE(view->set_right_final_newline(true));
    EXPECT_EQ(view->edit_error(), QString());
    EXPECT_TRUE(view->set_right_final_newline(false));
    EXPECT_FALSE(view->right_text_had_final_newline());
    EXPECT_EQ(view->right_text(), QStringLiteral("a"));

    ASSERT_TRUE(
        view->load_texts(QStringLiteral("a"), false, QStringLiteral("a\r\n"), true, QStringLiteral("t.txt")));
    // The blank line is recognised after CR LF too, and removing it must not leave a stray CR
    // behind.
    EXPECT_FALSE(view->set_right_final_newline(false)) << "a blank line after CR LF";
    EXPECT_TRUE(view->remove_right_final_newline());
    EXPECT_EQ(view->right_text(), QStringLiteral("a")) << "the whole CR LF goes";
    EXPECT_TRUE(view->right_text_had_final_newline());
}

// A host saves the texts it reads back, so every line keeps the break it was loaded with.
TEST(Diff_view_line_ends, texts_read_back_as_loaded_whatever_line_ends_they_mix)
{
    struct Case {
        const char* title;
        QString text;
        bool final_newline;
    };
    const Case cases[] = {
        {"CR LF then LF", QStringLiteral("a\r\nb\nc"), false},
        {"a lone CR", QStringLiteral("a\rb\nc"), false},
        {"all three with empty lines", QStringLiteral("a\r\n\r\nb\rc\n\nd"), true},
        {"an empty last line after CR LF", QStringLiteral("x\r\ny\r\n"), true},
        {"a text ending in CR", QStringLiteral("a\r"), false},
        {"only breaks", QStringLiteral("\r\n\r\n\n\r"), true},
        {"only carriage returns", QStringLiteral("\r\r"), false},
        {"empty", QString(), false},
        {"one empty line", QString(), true},
    };
    // One view serves all cases, so breaks or flags left over from an earlier load would show up
    // in a later one.
    QVX_MergeDiffView view;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(view.load_texts(c.text, c.final_newline, c.text, c.final_newline, QString()));
        EXPECT_EQ(view.left_text(), c.text);
        EXPECT_EQ(view.right_text(), c.text);
        EXPECT_EQ(view.right_text_had_final_newline(), c.final_newline);
        EXPECT_TRUE(std::all_of(Diff_view_internals::of(view).input.rows.begin(),
                                Diff_view_internals::of(view).input.rows.end(),
                                [](const qvx_merge::DiffRow& row) { return row.block_id == -1; }))
            << "a text against itself has no change";
        // A different text on the other side brings padding and change rows into the model, and
        // none of that may leak into the text read back. Both sides are tried, since they are kept
        // separately.
        const QString other = QStringLiteral("q\nz");
        ASSERT_TRUE(view.load_texts(c.text, c.final_newline, other, false, QString()));
        EXPECT_EQ(view.left_text(), c.text) << "against another text";
        EXPECT_EQ(view.right_text(), other);
        ASSERT_TRUE(view.load_texts(other, false, c.text, c.final_newline, QString()));
        EXPECT_EQ(view.right_text(), c.text) << "against another text";
    }
}

TEST_F(Diff_view_edits, edits_keep_the_break_of_every_line_they_do_not_end)
{
    struct Case {
        const char* title;
        QString left;
        QString right;
        bool final_newline;
        Quillpane_edit_replacement edit;
        QString after;
        bool final_newline_after;
    };
    // The panes show every break as a line feed. A typed or pasted break is a line feed; the line where an
    // edit ends keeps the break of the last line the edit took in.
    const QString mixed = QStringLiteral("a\r\nb\nc");
    // Offsets count a break as one byte, whatever it is in the source. In "a\r\nb\r\nc\rd" the
    // range {1, 4} takes the break after a, b, its break and c, so the joined line keeps the CR
    // that ended c: "aZ\rd". Emptying the last line of "a\r\nb" leaves a with the final newline
    // flag set, and Enter at the very end sets the flag as well.
    const Case cases[] = {
        {"a typed character", mixed, mixed, false, {1, 0, "X"}, QStringLiteral("aX\r\nb\nc"), false},
        {"Enter in a CR LF line", mixed, mixed, false, {1, 0, "\n"}, QStringLiteral("a\n\r\nb\nc"), false},
        {"pasted CR LF lines", mixed, mixed, false, {2, 0, "x\r\ny"}, QStringLiteral("a\r\nx\nyb\nc"), false},
        {"joining a CR LF line to the next",
         QStringLiteral("a\r\nb\rc"),
         QStringLiteral("a\r\nb\rc"),
         true,
         {1, 1, ""},
         QStringLiteral("ab\rc"),
         true},
        {"joining the last line",
         QStringLiteral("a\r\nb\rc"),
         QStringLiteral("a\r\nb\rc"),
         false,
         {3, 1, ""},
         QStringLiteral("a\r\nbc"),
         false},
        {"lines replaced across breaks",
         QStringLiteral("a\r\nb\r\nc\rd"),
         QStringLiteral("a\r\nb\r\nc\rd"),
         false,
         {1, 4, "Z"},
         QStringLiteral("aZ\rd"),
         false},
        {"emptying the last line takes its CR LF",
         QStringLiteral("a\r\nb"),
         QStringLiteral("a\r\nb"),
         false,
         {2, 1, ""},
         QStringLiteral("a"),
         true},
        {"Enter at the end of a text without final newline",
         QStringLiteral("a\rb"),
         QStringLiteral("a\rb"),
         false,
         {3, 0, "\n"},
         QStringLiteral("a\rb"),
         true},
        {"a line typed on a padding row",
         QStringLiteral("a\nb\nc"),
         QStringLiteral("a\r\nc"),
         false,
         {2, 0, "X"},
         QStringLiteral("a\r\nX\nc"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QVX_MergeDiffView* view = editable_view(QStringLiteral("a"), QStringLiteral("a"));
        // Loads once more because the flag differs between the cases, while editable_view() sets
        // it to false.
        ASSERT_TRUE(
            view->load_texts(c.left, c.final_newline, c.right, c.final_newline, QStringLiteral("t.txt")));
        EXPECT_EQ(view->right_text(), c.right);
        ASSERT_TRUE(edit(*view, 1, {c.edit}));
        ASSERT_NO_FATAL_FAILURE(expect_consistent(*view, c.title));
        EXPECT_EQ(view->right_text(), c.after);
        EXPECT_EQ(view->right_text_had_final_newline(), c.final_newline_after);
        EXPECT_EQ(view->left_text(), c.left);
        EXPECT_TRUE(view->modified());
        auto& d = impl(*view);
        // Undo has to restore the breaks and the flag along with the letters, otherwise the view
        // would still count as modified.
        d.move_history(false);
        EXPECT_EQ(view->right_text(), c.right) << "undone";
        EXPECT_EQ(view->right_text_had_final_newline(), c.final_newline);
        EXPECT_FALSE(view->modified());
        d.move_history(true);
        EXPECT_EQ(view->right_text(), c.after) << "redone";
        window.reset();
    }

    // Removing the line feed between a line and the padding row under it moves a padding line only.
    QVX_MergeDiffView* view = editable_view(QStringLiteral("a"), QStringLiteral("a"));
    ASSERT_TRUE(view->load_texts(QStringLiteral("a\nb\nc"), false, QStringLiteral("a\r\nc"), false,
                                 QStringLiteral("t.txt")));
    ASSERT_EQ(pane_of(*view, false)->text(), QStringLiteral("a\n\nc"));
    // Pane byte 1 is the line feed after a, and the row below it is padding, so the source text
    // would stay the same. Such an edit is refused.
    EXPECT_FALSE(edit(*view, 1, {{1, 1, ""}}));
    EXPECT_EQ(view->right_text(), QStringLiteral("a\r\nc"));
}

// A line that differs only in its break is a change, and saving it is a change too.
TEST_F(Diff_view_edits, a_line_whose_break_differs_is_a_change)
{
    QVX_MergeDiffView* view = editable_view(QStringLiteral("a"), QStringLiteral("a"));
    ASSERT_TRUE(view->load_texts(QStringLiteral("a\r\nb\nc"), false, QStringLiteral("a\nb\r\nc"), false,
                                 QStringLiteral("t.txt")));
    // Refers to the live row list, so it is read before the edits below can change it.
    const auto& rows = impl(*view).input.rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].right_kind, qvx_merge::DiffSideKind::changed);
    EXPECT_EQ(rows[1].right_kind, qvx_merge::DiffSideKind::changed);
    EXPECT_EQ(rows[2].right_kind, qvx_merge::DiffSideKind::equal);
    // Typing into the row and taking it out again leaves it a change: its break still differs.
    ASSERT_TRUE(edit(*view, 1, {{0, 0, "X"}}));
    // Takes the X out with a transaction of its own, so the change mark is worked out anew for the
    // row and has to take the break into account.
    ASSERT_TRUE(edit(*view, 2, {{0, 1, ""}}));
    EXPECT_EQ(view->right_text(), QStringLiteral("a\nb\r\nc"));
    EXPECT_EQ(impl(*view).model.rows[0].right.changed, 1);
    // Modified compares with the loaded text, while the change mark compares with the left side;
    // the two may disagree, as here.
    EXPECT_FALSE(view->modified()) << "the text is the loaded one again";
}
}
