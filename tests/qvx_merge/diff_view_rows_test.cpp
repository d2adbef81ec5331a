/*
 * Checks how the diff view marks, measures and activates rows: it loads two texts or a unified
 * diff, then asks the panes through Scintilla messages what they hold. The marker tests read masks
 * and highlighted bytes from a view without a window. The scroll width and active range tests
 * inherit a shown window, because they depend on layout, scroll bars and mouse events. Rows are
 * zero-based in the calls but one-based in the status text, so row 8 is reported as "Row 9".
 */
#include "qvx_merge/diff_view_impl.h"
#include "tests/qvx_merge/diff_view_fixture.h"

#include <QFontDatabase>
#include <QQuickItem>

#include <cmath>

namespace {

using qvx_merge::InlineChangedSpan;
using qvx_merge::QVX_MergeDiffView;
using qvx_merge_test::Diff_view_window;
using qvx_merge_test::pane_of;

// Rows: same | abc:abXc | mid | gone:- | tail | -:added
const char* const kinds_diff =
    "--- a/f.txt\n+++ b/f.txt\n@@ -1,5 +1,5 @@\n same\n-abc\n+abXc\n mid\n-gone\n tail\n+added\n";

// Returns one bit mask per pane line, with bit n set when marker n is on that line. Comparing the
// whole vector also checks the number of lines, padding lines included.
std::vector<int> markers_of(const Quillpane_item& pane)
{
    std::vector<int> marks;
    for (sptr_t line = 0; line < pane.send(SCI_GETLINECOUNT); ++line)
        marks.push_back(int(pane.send(SCI_MARKERGET, uptr_t(line))));
    return marks;
}

// The byte offsets of a line that carry the inline highlight.
std::vector<int> highlighted_bytes(const Quillpane_item& pane, int row)
{
    // Positions in the pane count bytes, so a highlighted four-byte character adds four entries.
    // The loop stops before the line end characters, and subtracting the line start makes the
    // offsets relative to the row.
    std::vector<int> bytes;
    const sptr_t start = pane.send(SCI_POSITIONFROMLINE, uptr_t(row));
    const sptr_t end = pane.send(SCI_GETLINEENDPOSITION, uptr_t(row));
    for (sptr_t position = start; position < end; ++position)
        if (pane.send(SCI_INDICATORVALUEAT, 0, position) != 0)
            bytes.push_back(int(position - start));
    return bytes;
}

TEST(Diff_view_markers, each_kind_has_its_marker_and_equal_rows_none)
{
    QVX_MergeDiffView view;
    ASSERT_TRUE(view.load_unified_diff(QString::fromUtf8(kinds_diff)));
    // A mask holds 1 for added, 2 for deleted, 4 for changed and 8 for absent. The left pane
    // should thus read 0, 4, 0, 2, 0, 8: a line missing on one side still takes up a row there,
    // which keeps both panes at six lines.
    const int added = 1 << 0, deleted = 1 << 1, changed = 1 << 2, absent = 1 << 3;
    EXPECT_EQ(markers_of(*pane_of(view, true)), (std::vector<int>{0, changed, 0, deleted, 0, absent}));
    EXPECT_EQ(markers_of(*pane_of(view, false)), (std::vector<int>{0, changed, 0, absent, 0, added}));
    // Going from "abc" to "abXc" only inserts, so the left span is empty and highlights nothing,
    // while the right one covers the X at byte 2.
    EXPECT_TRUE(highlighted_bytes(*pane_of(view, true), 1).empty());
    EXPECT_EQ(highlighted_bytes(*pane_of(view, false), 1), std::vector<int>{2});

    // The same view is loaded again on purpose: row 0 alone must remain, without the rows or masks
    // of the six-line diff.
    ASSERT_TRUE(view.load_texts("x", false, "x", false, QString()));
    EXPECT_EQ(markers_of(*pane_of(view, true)), std::vector<int>{0}) << "a reload leaves no old marker";
}

TEST(Diff_view_markers, changed_spans_share_their_start_and_keep_characters_whole)
{
    // Spans are half-open ranges in UTF-16 units of the QString, not bytes. An empty span has
    // equal start and end, as for "same", where the common prefix takes the whole line and both
    // ends are 4.
    struct Case {
        const char* title;
        QString left;
        QString right;
        InlineChangedSpan left_span;
        InlineChangedSpan right_span;
    };
    // These two characters share their first UTF-16 unit and differ in the second. In "a" + pair +
    // "z" a comparison by single units would find a common prefix of 2 and cut the pair in half,
    // so the start has to move back to 1; the end stays at 3, before the z.
    const QString grin = QString::fromUtf8("\xf0\x9f\x98\x80");
    const QString beam = QString::fromUtf8("\xf0\x9f\x98\x81");
    const Case cases[] = {
        {"an insertion", "abc", "abXc", {2, 2}, {2, 3}},
        {"equal lines", "same", "same", {4, 4}, {4, 4}},
        {"a replaced middle", "a-b", "a+b", {1, 2}, {1, 2}},
        {"pairs differing in the low unit", "a" + grin + "z", "a" + beam + "z", {1, 3}, {1, 3}},
        {"a pair after a common pair", grin + grin, grin + beam, {2, 4}, {2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The two spans are checked separately because their ends may differ: an insertion gives 2
        // to 2 on the left and 2 to 3 on the right.
        const auto [left, right] = qvx_merge::inline_changed_spans(c.left, c.right);
        EXPECT_EQ(left.start, c.left_span.start);
        EXPECT_EQ(left.end, c.left_span.end);
        EXPECT_EQ(right.start, c.right_span.start);
        EXPECT_EQ(right.end, c.right_span.end);
    }
}

TEST(Diff_view_markers, highlights_are_placed_at_byte_offsets)
{
    QVX_MergeDiffView view;
    // The accented letter is one UTF-16 unit but two bytes, so the differing letter has string
    // index 1 and byte offset 2. The literals are split because a or b directly after the escape
    // would be read as another hex digit.
    ASSERT_TRUE(view.load_texts(QString::fromUtf8("\xc3\xa9"
                                                  "a"),
                                false,
                                QString::fromUtf8("\xc3\xa9"
                                                  "b"),
                                false, QString()));
    EXPECT_EQ(highlighted_bytes(*pane_of(view, true), 0), std::vector<int>{2});
    EXPECT_EQ(highlighted_bytes(*pane_of(view, false), 0), std::vector<int>{2});

    // The two characters differ in their last byte only, yet the highlight must cover the whole
    // character: bytes 1 to 4, after the x at byte 0.
    const QString pair = QString::fromUtf8("x\xf0\x9f\x98\x80");
    const QString other = QString::fromUtf8("x\xf0\x9f\x98\x81");
    ASSERT_TRUE(view.load_texts(pair, false, other, false, QString()));
    EXPECT_EQ(highlighted_bytes(*pane_of(view, false), 0), (std::vector<int>{1, 2, 3, 4}));
}

// Offers three widths to compare with the scroll width a pane reports: one computed from columns,
// one read from the laid-out line and one measured from the text as a whole.
class Diff_view_scroll_width : public Diff_view_window {
protected:
    // The width the arithmetic estimate gives a text of the given columns in the pane's font.
    static int estimate(const Quillpane_item& pane, int columns)
    {
        // SCI_TEXTWIDTH answers in whole pixels, so a long run is measured and divided to get the
        // fraction of one advance. A single M would carry its rounding error into every column.
        const QByteArray m(4096, 'M');
        const double advance =
            double(pane.send(SCI_TEXTWIDTH, STYLE_DEFAULT, reinterpret_cast<sptr_t>(m.constData()))) / 4096;
        // The extra half pixel, spread over the run, makes up for a total that was rounded down.
        // If the run measures 34000, the advance is about 8.3008 and five columns give the ceiling
        // of 41.505, which is 42.
        return int(std::ceil(columns * (advance + 0.5 / 4096)));
    }

    static int exact(const Quillpane_item& pane, int row)
    {
        // Both x positions contain the same margin and scroll offset, so the difference leaves
        // just the width of the line.
        return int(pane.send(SCI_POINTXFROMPOSITION, 0, pane.send(SCI_GETLINEENDPOSITION, uptr_t(row))) -
                   pane.send(SCI_POINTXFROMPOSITION, 0, pane.send(SCI_POSITIONFROMLINE, uptr_t(row))));
    }

    static int shaped(const Quillpane_item& pane, const QByteArray& text)
    {
        // The measured width is a whole number, so adding 0.5 and rounding up yields one pixel
        // more: 57 becomes 58.
        return int(std::ceil(
            double(pane.send(SCI_TEXTWIDTH, STYLE_DEFAULT, reinterpret_cast<sptr_t>(text.constData()))) +
            0.5));
    }

    // The join puts no line feed after the last line, so the text has exactly the requested number
    // of rows; one more would upset the tests that depend on the count.
    static QString repeated(const QString& line, int rows)
    {
        QStringList lines;
        for (int i = 0; i < rows; ++i)
            lines.append(line);
        return lines.join(QLatin1Char('\n'));
    }

    static QQuickItem* horizontal_bar(QVX_MergeDiffView& view)
    {
        // Looks at direct children only. An item without an orientation property yields 0, which
        // differs from Qt::Horizontal, so it is passed over.
        for (QQuickItem* child : view.childItems())
            if (child->property("orientation").toInt() == Qt::Horizontal)
                return child;
        return nullptr;
    }
};

TEST_F(Diff_view_scroll_width, the_widest_eight_rows_are_measured_and_then_the_estimate_counts)
{
    QVX_MergeDiffView* view = show_view();
    Quillpane_item* left = pane_of(*view, true);
    Quillpane_item* right = pane_of(*view, false);
    EXPECT_EQ(left->send(SCI_GETSCROLLWIDTH), 1) << "an empty view";
    EXPECT_EQ(right->send(SCI_GETSCROLLWIDTH), 1);

    // "a\tb" is five columns: a, the tab to column 4, b.
    const QString tabbed = QStringLiteral("a\tb");
    ASSERT_TRUE(view->load_texts(repeated(tabbed, 7), false, repeated(tabbed, 7), false, QString()));
    // A precondition of the test: if both widths were equal, the checks below could not tell a
    // measured width from an estimated one.
    ASSERT_LT(exact(*left, 0), estimate(*left, 5));
    EXPECT_EQ(left->send(SCI_GETSCROLLWIDTH), exact(*left, 0)) << "seven rows are all measured";
    ASSERT_TRUE(view->load_texts(repeated(tabbed, 8), false, repeated(tabbed, 8), false, QString()));
    EXPECT_EQ(left->send(SCI_GETSCROLLWIDTH), estimate(*left, 5)) << "the eighth leaves the estimate";
    // Both panes hold the same text in the same font, so the left pane's estimate serves for the
    // right one too.
    EXPECT_EQ(right->send(SCI_GETSCROLLWIDTH), estimate(*left, 5));

    QQuickItem* bar = horizontal_bar(*view);
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isVisible()) << "content that fits needs no bar";
    EXPECT_EQ(bar->property("position").toDouble(), 0.0);
    // One long line on the left is enough to bring up the bar, although the right side holds a
    // single letter: 400 letters cannot fit in a pane of a 900 pixel window.
    ASSERT_TRUE(
        view->load_texts(QString(400, QLatin1Char('w')), false, QStringLiteral("w"), false, QString()));
    EXPECT_TRUE(bar->isVisible());
}

TEST_F(Diff_view_scroll_width, a_proportional_font_is_measured_through_the_editor)
{
    QVX_MergeDiffView* view = show_view();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(11);
    view->set_editor_font(font);
    const QByteArray line = "iiiiiiii";
    // Nine rows lie beyond the point where a fixed-pitch font would be given the estimate, so the
    // result shows that this font takes another path.
    ASSERT_TRUE(
        view->load_texts(repeated(QString::fromUtf8(line), 9), false, QStringLiteral("i"), false, QString()));
    Quillpane_item* left = pane_of(*view, true);
    ASSERT_NE(shaped(*left, line), estimate(*left, int(line.size()))) << "i and M must differ in this font";
    EXPECT_EQ(left->send(SCI_GETSCROLLWIDTH), shaped(*left, line));
}

// Qt's shaping keeps Fira Code's ligatures one cell per character, so the font passes the probe here
// and its arithmetic width is the width the editor lays out.
TEST_F(Diff_view_scroll_width, a_ligature_font_is_measured_as_the_editor_lays_it_out)
{
    // Without this check Qt would substitute another font, and the test would say nothing about
    // ligatures.
    if (!QFontDatabase::families().contains(QStringLiteral("Fira Code")))
        GTEST_SKIP() << "Fira Code is not installed";
    QVX_MergeDiffView* view = show_view();
    QFont font(QStringLiteral("Fira Code"));
    font.setPointSize(11);
    view->set_editor_font(font);
    const QByteArray line = "a => b != c -> d === e";
    ASSERT_TRUE(
        view->load_texts(repeated(QString::fromUtf8(line), 9), false, QStringLiteral("a"), false, QString()));
    Quillpane_item* left = pane_of(*view, true);
    // The scroll width must not fall below the laid-out width, or the end of the line could not be
    // scrolled into view. One pixel above it is allowed for rounding up.
    EXPECT_LE(exact(*left, 0), int(left->send(SCI_GETSCROLLWIDTH)));
    EXPECT_LE(int(left->send(SCI_GETSCROLLWIDTH)), exact(*left, 0) + 1);
}

class Diff_view_active_range : public Diff_view_window {
protected:
    // Rows 3 to 5 are one changed block; every other row is equal.
    QVX_MergeDiffView* show_block()
    {
        // Uses EXPECT rather than ASSERT below, because the ASSERT macros return without a value
        // and cannot be used in a function that returns one.
        QVX_MergeDiffView* view = show_view();
        QStringList left, right;
        for (int i = 0; i < 12; ++i) {
            left.append(QStringLiteral("line %1").arg(i));
            right.append(i >= 3 && i <= 5 ? QStringLiteral("changed %1").arg(i) : left.last());
        }
        EXPECT_TRUE(view->load_texts(left.join(QLatin1Char('\n')), false, right.join(QLatin1Char('\n')),
                                     false, QString()));
        // The first change is revealed once the panes can show it.
        EXPECT_TRUE(sorvane::test::wait_until([&] { return status(*view) == QLatin1String("Rows 4-6"); }));
        return view;
    }

    static QString status(QVX_MergeDiffView& view)
    {
        return view.findChild<QObject*>(QStringLiteral("qvx_merge_row_status"))->property("text").toString();
    }

    void click(QVX_MergeDiffView& view, Qt::MouseButton button, bool left, int row)
    {
        // Scene coordinates are also window coordinates, so the mapped point can be sent straight
        // to the window. The view must already be laid out, as the row's position is read from the
        // pane.
        const QPoint point = row_point(view, left, row, 120).toPoint();
        QTest::mousePress(window.get(), button, {}, point);
        QTest::mouseRelease(window.get(), button, {}, point);
    }
};

TEST_F(Diff_view_active_range, a_right_press_activates_the_whole_block_under_it)
{
    QVX_MergeDiffView* view = show_block();
    // Moves the active range off the block first. Loading had already made it "Rows 4-6", so
    // otherwise the next check would pass even if the right press did nothing.
    click(*view, Qt::LeftButton, true, 9);
    EXPECT_EQ(status(*view), QStringLiteral("Row 10"));
    click(*view, Qt::RightButton, false, 4);
    EXPECT_EQ(status(*view), QStringLiteral("Rows 4-6"));
    click(*view, Qt::RightButton, true, 8);
    EXPECT_EQ(status(*view), QStringLiteral("Row 9")) << "an equal row alone";
}

TEST_F(Diff_view_active_range, a_drag_ending_at_a_line_start_leaves_that_line_out)
{
    QVX_MergeDiffView* view = show_block();
    Quillpane_item* pane = pane_of(*view, true);
    const double line_start_x =
        double(pane->send(SCI_POINTXFROMPOSITION, 0, pane->send(SCI_POSITIONFROMLINE, 8)));
    // The press lands inside the text of row 4 and the release at the very start of row 8. The
    // selection thus covers rows 4 to 7, shown as "Rows 5-8"; it is not widened to row 3, although
    // that belongs to the same block.
    const QPoint from = row_point(*view, true, 4, line_start_x + 20).toPoint();
    const QPoint to = row_point(*view, true, 8, line_start_x).toPoint();
    QTest::mousePress(window.get(), Qt::LeftButton, {}, from);
    QTest::mouseMove(window.get(), to);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, to);
    EXPECT_EQ(status(*view), QStringLiteral("Rows 5-8"));
}

TEST_F(Diff_view_active_range, selections_made_while_the_right_button_is_down_move_nothing)
{
    QVX_MergeDiffView* view = show_block();
    Quillpane_item* pane = pane_of(*view, true);
    const QPoint point = row_point(*view, true, 8, 120).toPoint();
    QTest::mousePress(window.get(), Qt::RightButton, {}, point);
    ASSERT_EQ(status(*view), QStringLiteral("Row 9"));
    bool selection_reported = false;
    // Bit 2 of the update flags reports a selection change. The test waits for it because an
    // unchanged status proves nothing until the pane has announced the new selection.
    auto connection = QObject::connect(pane, &Quillpane_item::updateUi, [&](Scintilla::Update updated) {
        selection_reported = selection_reported || (int(updated) & 2) != 0;
    });
    // Anchor and caret are both at the start of row 1, so a view that followed this selection
    // would show "Row 2".
    pane->send(SCI_SETSEL, pane->send(SCI_POSITIONFROMLINE, 1), pane->send(SCI_POSITIONFROMLINE, 1));
    ASSERT_TRUE(sorvane::test::wait_until([&] { return selection_reported; }));
    EXPECT_EQ(status(*view), QStringLiteral("Row 9"));
    QTest::mouseRelease(window.get(), Qt::RightButton, {}, point);
    EXPECT_EQ(status(*view), QStringLiteral("Row 9"));
    // The lambda refers to a local variable, while the pane lives on in the fixture's window after
    // the test body ends.
    QObject::disconnect(connection);
}

// Run with QT_SCALE_FACTOR=2, by a ctest entry of its own only; skipped at any other ratio.
TEST_F(Diff_view_active_range, boundaries_are_two_device_pixels_at_the_range_edges)
{
    QVX_MergeDiffView* view = show_block();
    // The ratio is known only once a window exists, so the skip comes after the view is shown.
    if (window->effectiveDevicePixelRatio() != 2)
        GTEST_SKIP() << "needs a device pixel ratio of 2";
    click(*view, Qt::RightButton, true, 8);
    ASSERT_EQ(status(*view), QStringLiteral("Row 9"));
    Quillpane_item* pane = pane_of(*view, true);
    const double top = double(pane->send(SCI_POINTYFROMPOSITION, 0, pane->send(SCI_POSITIONFROMLINE, 8)));
    const double bottom = top + double(pane->send(SCI_TEXTHEIGHT, 8));
    auto* upper = view->findChild<QQuickItem*>(QStringLiteral("qvx_merge_active_hunk_top_boundary"));
    auto* lower = view->findChild<QQuickItem*>(QStringLiteral("qvx_merge_active_hunk_bottom_boundary"));
    ASSERT_TRUE(upper && lower);
    EXPECT_TRUE(upper->isVisible() && lower->isVisible());
    // One logical unit is two device pixels at this ratio.
    EXPECT_DOUBLE_EQ(upper->height(), 1.0);
    EXPECT_DOUBLE_EQ(lower->height(), 1.0);
    // Edges are rounded to half units, which are whole device pixels here. With a top of 152 and a
    // text height of 19, the upper line starts at 152 and the lower one runs from 170 to 171, so
    // both lie inside the row.
    EXPECT_DOUBLE_EQ(upper->y(), std::round(2 * top) / 2);
    EXPECT_DOUBLE_EQ(lower->y() + lower->height(), std::round(2 * bottom) / 2);
    EXPECT_DOUBLE_EQ(upper->width(), upper->parentItem()->width());
}

}
