/*
 * Checks the editor item as a user or a surrounding window meets it: searching, scrolling,
 * editing, copying, margins, mouse, drag and drop, context menu and word highlights. The tests
 * send events to the window or the item and read the result back through Scintilla messages,
 * properties and signal spies. Drawing happens while events run, so tests that need drawn rows or
 * a scroll range wait for them first. Positions are byte offsets from 0 and Scintilla lines count
 * from 0, while reveal_match and the occurrence rows count lines from 1.
 */
#include "tests/quillpane/quillpane_fixture.h"

#include "quillpane/find_panel.h"
#include "quillpane/quillpane_occurrences.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QWheelEvent>

namespace quillpane_test {
namespace {

using Quillpane_view_test = Window_fixture;

// The word beta stands at 6 to 10 and again from 11. From the first match, next goes to 11 and
// then wraps to 6, and previous wraps back to 11.
TEST_F(Quillpane_view_test, find_panel_finds_wraps_and_hides)
{
    auto* item = add_item();
    item->set_text(QStringLiteral("alpha beta\nbeta gamma\nalpha\n"));
    ASSERT_NO_FATAL_FAILURE(focus(item));
    QSignalSpy visible(item, &Quillpane_item::findPanelVisibleChanged);
    item->showFind();
    EXPECT_TRUE(item->findPanelVisible());
    EXPECT_EQ(visible.count(), 1);

    type("beta");
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(item->send(SCI_GETSELECTIONSTART), 6);
    EXPECT_EQ(item->send(SCI_GETSELECTIONEND), 10);
    EXPECT_TRUE(item->hasFindSelection());
    EXPECT_EQ(text_of(*item), "alpha beta\nbeta gamma\nalpha\n") << "keys went to the find field";

    EXPECT_TRUE(item->findNext());
    EXPECT_EQ(item->send(SCI_GETSELECTIONSTART), 11);
    EXPECT_TRUE(item->findNext()) << "wraps to the start";
    EXPECT_EQ(item->send(SCI_GETSELECTIONSTART), 6);
    EXPECT_TRUE(item->findPrevious()) << "wraps to the end";
    EXPECT_EQ(item->send(SCI_GETSELECTIONSTART), 11);

    // Moving the caret drops the selected match, so hasFindSelection must turn false although the
    // search text is still there.
    item->send(SCI_GOTOPOS, 0);
    EXPECT_FALSE(item->hasFindSelection());

    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_FALSE(item->findPanelVisible());
    // The panel is closed now and the caret is at 0, so F3 has to repeat the remembered search
    // from the editor and finds 6 again.
    QTest::keyClick(window.get(), Qt::Key_F3);
    EXPECT_EQ(item->send(SCI_GETSELECTIONSTART), 6) << "the last search goes on from the editor";
    item->send(SCI_GOTOPOS, 0);
    type("x");
    EXPECT_TRUE(text_of(*item).startsWith("x")) << "keys reach the editor again";
}

TEST_F(Quillpane_view_test, find_replace_replaces_one_and_all)
{
    auto* item = add_item();
    item->set_text(QStringLiteral("a1 a2 a3"));
    ASSERT_NO_FATAL_FAILURE(focus(item));
    item->showFindReplace();
    type("a");
    // Tab moves from the find field to the replace field, so the b becomes the replacement. The
    // two Returns together replace only the first match.
    QTest::keyClick(window.get(), Qt::Key_Tab);
    type("b");
    QTest::keyClick(window.get(), Qt::Key_Return);
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(text_of(*item), "b1 a2 a3");
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(text_of(*item), "b1 b2 b3");
    // A single undo brings back a2 and a3 together but keeps b1, which was replaced in an earlier
    // step.
    item->send(SCI_UNDO);
    EXPECT_EQ(text_of(*item), "b1 a2 a3") << "replace all is one undo step";
}

TEST_F(Quillpane_view_test, find_without_match_leaves_the_selection)
{
    auto* item = add_item();
    item->set_text(QStringLiteral("text"));
    // The selection covers the e. No zzz exists in the text, so the search fails, and it must not
    // move or clear the selection on the way.
    item->send(SCI_SETSEL, 1, 2);
    ASSERT_NO_FATAL_FAILURE(focus(item));
    item->showFind();
    QTest::keyClick(window.get(), Qt::Key_Backspace);
    type("zzz");
    EXPECT_FALSE(item->findNext());
    EXPECT_EQ(item->send(SCI_GETSELECTIONSTART), 1);
    EXPECT_EQ(item->send(SCI_GETSELECTIONEND), 2);
}

// A hidden panel keeps only the last style it was given and shows it when it opens; an open panel restyles at
// once.
TEST(Quillpane_find_panel, shows_the_last_style_given)
{
    // The host is declared first and therefore destroyed last, so the panel leaves its parent
    // before the parent could delete it.
    QWidget host;
    quillpane::Find_panel panel(&host);
    const auto style_of = [](const char* background, int point_size) {
        quillpane::Find_panel_style style;
        style.background = QColor(QLatin1String(background));
        style.font = QFont(QStringLiteral("DejaVu Sans"), point_size);
        return style;
    };
    // Checks the style sheet for the colour and both input fields for the font size, so a style
    // that reached only a part of the panel fails.
    const auto shows = [&panel](const char* background, int point_size) {
        return panel.styleSheet().contains(QLatin1String(background)) &&
               panel.find_field()->font().pointSize() == point_size &&
               panel.replace_field()->font().pointSize() == point_size;
    };

    panel.apply_style(style_of("#102030", 11));
    panel.apply_style(style_of("#405060", 13));
    panel.open(false, QString());
    EXPECT_TRUE(shows("#405060", 13));
    // The first style was replaced while the panel was hidden, so no trace of it may show.
    EXPECT_FALSE(panel.styleSheet().contains(QLatin1String("#102030")));

    panel.apply_style(style_of("#708090", 15));
    EXPECT_TRUE(shows("#708090", 15)) << "an open panel restyles at once";

    panel.hide();
    panel.apply_style(style_of("#a0b0c0", 17));
    panel.open(true, QString());
    EXPECT_TRUE(shows("#a0b0c0", 17)) << "reopened with the style given while hidden";
}

TEST_F(Quillpane_view_test, reveal_match_selects_valid_ranges_only)
{
    auto* item = add_item();
    QString text;
    for (int line = 1; line <= 500; ++line)
        text += QStringLiteral("line %1 \u00e4bc\n").arg(line);
    item->set_text(text);
    struct Case {
        int line, column, length;
        bool ok;
    };
    const Case cases[] = {{1, 0, 4, true},    {400, 5, 3, true}, {500, 0, 0, true}, {0, 0, 4, false},
                          {502, 0, 1, false}, {1, -1, 2, false}, {1, 40, 1, false}, {500, 0, 100000, false}};
    for (const auto& c : cases) {
        // Resets the selection, so a refused case can be seen to leave it at 0 and an accepted one
        // cannot profit from the case before.
        item->send(SCI_SETSEL, 0, 0);
        EXPECT_EQ(item->reveal_match(c.line, c.column, c.length), c.ok) << c.line << ":" << c.column;
        if (!c.ok) {
            EXPECT_EQ(item->send(SCI_GETSELECTIONEND), 0);
            continue;
        }
        const sptr_t start = item->send(SCI_POSITIONFROMLINE, c.line - 1) + c.column;
        EXPECT_EQ(item->send(SCI_GETSELECTIONSTART), start);
        EXPECT_EQ(item->send(SCI_GETSELECTIONEND), start + c.length);
        const sptr_t first = item->send(SCI_GETFIRSTVISIBLELINE);
        EXPECT_LE(first, c.line - 1);
        EXPECT_LT(c.line - 1, first + item->send(SCI_LINESONSCREEN)) << "the line is on screen";
    }
}

TEST_F(Quillpane_view_test, scroll_properties_follow_the_view)
{
    auto* item = add_item();
    QString text;
    for (int line = 0; line < 300; ++line)
        text += QStringLiteral("%1\n").arg(line);
    item->set_text(text);
    ASSERT_TRUE(sorvane::test::wait_until([&] { return item->vertical_scroll_max() > 0; }));
    EXPECT_GT(item->vertical_scroll_page(), 0);
    // The 300 newlines make 301 lines, the last one empty. The maximum is the top line at which
    // the last page is shown: with a page of 30 it would be 271.
    EXPECT_EQ(item->vertical_scroll_max(), 301 - item->vertical_scroll_page());
    QSignalSpy value(item, &Quillpane_item::vertical_scroll_value_changed);
    item->scrollVertical(40);
    EXPECT_EQ(item->vertical_scroll_value(), 40);
    EXPECT_EQ(item->send(SCI_GETFIRSTVISIBLELINE), 40);
    EXPECT_EQ(value.count(), 1);
    // A value far past the end is held at the maximum.
    item->scrollVertical(100000);
    EXPECT_EQ(item->vertical_scroll_value(), item->vertical_scroll_max());

    // Back to the top first, so any value above 0 comes from the wheel alone. A vertical angle of
    // -120 is one notch towards the user.
    item->scrollVertical(0);
    QWheelEvent wheel(QPointF(200, 200), item->mapToGlobal(QPointF(200, 200)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(item, &wheel);
    EXPECT_GT(item->vertical_scroll_value(), 0) << "the wheel scrolls down";
}

TEST_F(Quillpane_view_test, an_edit_handler_sees_user_edits_as_transactions)
{
    auto* item = add_item();
    item->set_text(QStringLiteral("abc"));
    item->send(SCI_GOTOPOS, 1);
    ASSERT_NO_FATAL_FAILURE(focus(item));
    std::vector<Quillpane_edit_transaction> seen;
    item->set_edit_handler([&](const Quillpane_edit_transaction& transaction) {
        seen.push_back(transaction);
        return Quillpane_edit_result{Quillpane_edit_result::refused, {}};
    });
    // The handler refuses, so neither text nor caret may move, yet it was told exactly what would
    // have happened: an insertion of X at 1 that replaces nothing.
    type("X");
    EXPECT_EQ(text_of(*item), "abc") << "refused";
    EXPECT_EQ(item->send(SCI_GETCURRENTPOS), 1);
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].replacements.size(), 1u);
    EXPECT_EQ(seen[0].replacements[0].position, 1);
    EXPECT_EQ(seen[0].replacements[0].length, 0);
    EXPECT_EQ(seen[0].replacements[0].text, "X");

    // Typing over a selection removes text and inserts text, but it must arrive as one replacement
    // of 2 bytes at 0. Reported as two, a handler could refuse one half and let the other through.
    item->send(SCI_SETSEL, 0, 2);
    type("Z");
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_EQ(seen[1].replacements.size(), 1u) << "a typed replacement of a selection is one replacement";
    EXPECT_EQ(seen[1].replacements[0].position, 0);
    EXPECT_EQ(seen[1].replacements[0].length, 2);
    EXPECT_EQ(seen[1].replacements[0].text, "Z");
    EXPECT_GT(seen[1].id, seen[0].id);

    // This handler takes the edit over and returns a function that makes a different change. The Q
    // is never inserted; bytes 0 to 2 become new, and the c stays.
    item->set_edit_handler([&](const Quillpane_edit_transaction& transaction) {
        seen.push_back(transaction);
        return Quillpane_edit_result{Quillpane_edit_result::taken_over, [](Quillpane_item& pane) {
                                         pane.send(SCI_SETTARGETRANGE, 0, 2);
                                         pane.sends(SCI_REPLACETARGET, 3, "new");
                                     }};
    });
    type("Q");
    EXPECT_EQ(text_of(*item), "newc") << "the continuation made the change";
    // The count went from 2 to 3 for the typed Q alone, so the change made by the continuation did
    // not come back to the handler.
    ASSERT_EQ(seen.size(), 3u);

    // An empty handler gives editing back to the item, so the typed character goes straight into
    // the text.
    item->set_edit_handler({});
    item->send(SCI_DOCUMENTEND);
    type("!");
    EXPECT_EQ(text_of(*item), "newc!");
}

// While composing, the shown text differs from the real one, and a handler told about it would see
// edits that may never be made. It is called once, at the commit, with the committed character.
TEST_F(Quillpane_view_test, an_edit_handler_sees_only_committed_input_method_text)
{
    auto* item = add_item();
    item->set_text(QStringLiteral("ab"));
    item->send(SCI_GOTOPOS, 1);
    ASSERT_NO_FATAL_FAILURE(focus(item));
    std::vector<Quillpane_edit_transaction> seen;
    item->set_edit_handler([&](const Quillpane_edit_transaction& transaction) {
        seen.push_back(transaction);
        return Quillpane_edit_result{Quillpane_edit_result::refused, {}};
    });
    QInputMethodEvent pre_edit(QStringLiteral("ka"), {});
    QCoreApplication::sendEvent(item, &pre_edit);
    EXPECT_TRUE(item->composing());
    EXPECT_EQ(text_of(*item), "akab") << "the composition is shown";
    EXPECT_TRUE(seen.empty()) << "a pre-edit is no edit";

    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u304b"));
    QCoreApplication::sendEvent(item, &commit);
    EXPECT_FALSE(item->composing());
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].replacements.size(), 1u);
    // The position is 1 with length 0, as if the pre-edit had never been in the text. The refusal
    // then leaves ab, without pre-edit or commit.
    EXPECT_EQ(seen[0].replacements[0].position, 1);
    EXPECT_EQ(seen[0].replacements[0].length, 0);
    EXPECT_EQ(seen[0].replacements[0].text, QStringLiteral("\u304b").toUtf8());
    EXPECT_EQ(text_of(*item), "ab") << "refused";
}

TEST_F(Quillpane_view_test, line_copy_switch_copies_the_whole_line_for_an_empty_selection)
{
    auto* item = add_item();
    item->set_text(QStringLiteral("first\nsecond\n"));
    // Position 8 is inside second, which starts at 6, and nothing is selected.
    item->send(SCI_GOTOPOS, 8);
    ASSERT_NO_FATAL_FAILURE(focus(item));
    QSignalSpy about(item, &Quillpane_item::aboutToCopy);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << "switch off: nothing copied";

    item->set_line_copy_enabled(true);
    EXPECT_TRUE(item->line_copy_enabled());
    // aboutToCopy hands out the data before it reaches the clipboard, so a format added by a
    // receiver is there next to the text.
    QObject::connect(item, &Quillpane_item::aboutToCopy,
                     [](QMimeData* data) { data->setData(QStringLiteral("application/x-test"), "tagged"); });
    QTest::keyClick(window.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("second\n"));
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("application/x-test")), "tagged");
    EXPECT_GE(about.count(), 1);

    // With the switch on, cutting without a selection takes the whole line too, together with its
    // newline.
    QTest::keyClick(window.get(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(text_of(*item), "first\n");
}

// Supplies margin labels and records each row it is asked for, so tests can see which rows the
// item draws. The list only grows, so its front holds the first rows drawn.
class Labelled_item : public Quillpane_item {
public:
    using Quillpane_item::Quillpane_item;
    bool margin_text_for_row(const text_margin_row_t& row, QByteArray& text, int& style) override
    {
        rows.push_back(row);
        // Odd lines return false and so have no label; even ones get L0, L2 and so on.
        if (row.line % 2)
            return false;
        text = "L" + QByteArray::number(row.line);
        style = STYLE_LINENUMBER;
        return true;
    }
    std::vector<text_margin_row_t> rows;
};

TEST_F(Quillpane_view_test, text_margin_rows_are_asked_and_found_under_points)
{
    auto* item = add_item<Labelled_item>();
    item->send(SCI_SETMARGINTYPEN, 0, SC_MARGIN_TEXT);
    item->send(SCI_SETMARGINWIDTHN, 0, 60);
    // The second margin is set to width 0, so the text starts right after the 60 units of margin
    // 0.
    item->send(SCI_SETMARGINWIDTHN, 1, 0);
    item->set_text(QStringLiteral("a\nb\nc\n"));
    ASSERT_TRUE(sorvane::test::wait_until([&] { return item->rows.size() >= 4; }));
    EXPECT_TRUE(item->rows.front().top_row);
    EXPECT_EQ(item->rows.front().margin, 0);
    EXPECT_EQ(item->rows.front().line, 0);
    EXPECT_EQ(item->rows[1].line, 1);
    EXPECT_FALSE(item->rows[1].top_row);

    const int height = static_cast<int>(item->send(SCI_TEXTHEIGHT, 0));
    const auto row = item->text_margin_row_at(QPointF(10, height * 2.5));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->line, 2);
    EXPECT_EQ(row->sub_line, 0);
    EXPECT_FALSE(item->text_margin_row_at(QPointF(200, 5)).has_value()) << "the text area is no margin";
    EXPECT_FALSE(item->text_margin_row_at(QPointF(10, height * 40)).has_value()) << "below the last line";

    item->update_margin_text_cursor(QPointF(10, 5), true);
    EXPECT_EQ(item->cursor().shape(), Qt::PointingHandCursor);
    // The second argument decides the cursor: the same point must lose the pointing hand when it
    // is false.
    item->update_margin_text_cursor(QPointF(10, 5), false);
    EXPECT_NE(item->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(Quillpane_view_test, wrapped_lines_report_sub_lines)
{
    auto* item = add_item<Labelled_item>(QRectF(0, 0, 200, 300));
    item->send(SCI_SETMARGINTYPEN, 0, SC_MARGIN_TEXT);
    item->send(SCI_SETMARGINWIDTHN, 0, 40);
    item->send(SCI_SETWRAPMODE, SC_WRAP_WORD);
    item->set_text(QString(QStringLiteral("word ")).repeated(20) + QStringLiteral("\nshort\n"));
    ASSERT_TRUE(sorvane::test::wait_until([&] {
        return std::any_of(item->rows.begin(), item->rows.end(), [](const auto& r) { return r.line == 1; });
    }));
    const auto wrapped = std::count_if(item->rows.begin(), item->rows.end(),
                                       [](const auto& r) { return r.line == 0 && r.sub_line > 0; });
    EXPECT_GT(wrapped, 0);
}

TEST_F(Quillpane_view_test, auto_line_number_margin_widens_with_the_line_count)
{
    auto* item = add_item();
    item->set_auto_line_number_margin(1, 16);
    EXPECT_EQ(item->send(SCI_GETMARGINTYPEN, 1), SC_MARGIN_NUMBER);
    const sptr_t small = item->send(SCI_GETMARGINWIDTHN, 1);
    EXPECT_GE(small, 16);
    // The newlines make 100001 lines, whose numbers need six digits, so the width found for the
    // empty text is too small.
    item->set_text(QString(QStringLiteral("\n")).repeated(100000));
    const sptr_t large = item->send(SCI_GETMARGINWIDTHN, 1);
    EXPECT_GT(large, small);
    // The margin has to shrink again as well, back to exactly the first width.
    item->set_text(QString());
    EXPECT_EQ(item->send(SCI_GETMARGINWIDTHN, 1), small);
}

TEST_F(Quillpane_view_test, clicks_place_the_caret_and_drags_select)
{
    auto* item = add_item(QRectF(100, 50, 600, 300));
    item->send(SCI_SETMARGINWIDTHN, 1, 0);
    item->set_text(QStringLiteral("hello world\nsecond line\n"));
    const int height = static_cast<int>(item->send(SCI_TEXTHEIGHT, 0));
    // Turns a document position into a window point: the item's offset of (100, 50) is added, one
    // unit moves the point just inside the character, and half a line height puts it in the middle
    // of the row.
    auto point_of = [&](sptr_t position, int line) {
        return QPoint(100 + static_cast<int>(item->send(SCI_POINTXFROMPOSITION, 0, position)) + 1,
                      50 + height * line + height / 2);
    };
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, point_of(6, 0));
    EXPECT_TRUE(item->hasActiveFocus());
    EXPECT_EQ(item->send(SCI_GETCURRENTPOS), 6);

    QTest::mousePress(window.get(), Qt::LeftButton, {}, point_of(0, 0));
    // The first line and its newline take 12 bytes, so position 15 is column 3 of the second line.
    // The drag has to select across the line break, from 0 to 15.
    QTest::mouseMove(window.get(), point_of(15, 1));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, point_of(15, 1));
    EXPECT_EQ(item->send(SCI_GETSELECTIONSTART), 0);
    EXPECT_EQ(item->send(SCI_GETSELECTIONEND), 15);
}

TEST_F(Quillpane_view_test, dropped_text_is_inserted_where_it_lands)
{
    auto* item = add_item();
    item->send(SCI_SETMARGINWIDTHN, 1, 0);
    item->set_text(QStringLiteral("first\nsecond\n"));
    const int height = static_cast<int>(item->send(SCI_TEXTHEIGHT, 0));
    // Position 6 is the start of the second line, and one and a half line heights is the middle of
    // that row.
    const QPointF second_line(item->send(SCI_POINTXFROMPOSITION, 0, 6), height * 1.5);
    QMimeData data;
    data.setText(QStringLiteral("dropped "));
    QDragEnterEvent enter(second_line.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The drag has to be accepted on entering before a drop may follow, as in a real drag.
    QCoreApplication::sendEvent(item, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(second_line, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(item, &drop);
    EXPECT_EQ(text_of(*item), "first\ndropped second\n");
}

TEST_F(Quillpane_view_test, right_click_offers_the_editor_commands)
{
    auto* item = add_item();
    item->set_text(QStringLiteral("some text"));
    QSignalSpy clear(item, &Quillpane_item::clearContextMenu);
    QSignalSpy add(item, &Quillpane_item::addToContextMenu);
    QSignalSpy show(item, &Quillpane_item::showContextMenu);
    // One right click must ask for an empty menu, add the entries and ask to show it. The item
    // only sends signals; drawing the menu is up to the receiver.
    QTest::mouseClick(window.get(), Qt::RightButton, {}, QPoint(300, 5));
    ASSERT_EQ(clear.count(), 1);
    ASSERT_EQ(show.count(), 1);
    QStringList texts;
    int select_all = -1;
    for (const auto& entry : add) {
        EXPECT_NE(entry.at(0).toInt(), 0) << "only commands: the panels draw their own separators";
        texts << entry.at(1).toString();
        if (entry.at(1).toString() == QStringLiteral("Select All"))
            select_all = entry.at(0).toInt();
    }
    EXPECT_EQ(texts, (QStringList{"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Select All"}));
    // The id announced with Select All is passed back as the chosen command, which must select all
    // 9 characters.
    item->cmdContextMenu(select_all);
    EXPECT_EQ(item->send(SCI_GETSELECTIONEND) - item->send(SCI_GETSELECTIONSTART), 9);
}

TEST_F(Quillpane_view_test, occurrences_mark_every_match_of_the_selected_word)
{
    auto* view = add_item();
    Quillpane_item owner;
    view->send(SCI_SETDOCPOINTER, 0, owner.send(SCI_GETDOCPOINTER));
    // The two whole words start at 0 and 23. At 16 starts value2, which must not be marked.
    owner.set_text(QStringLiteral("value = 1\nother\nvalue2 value\n"));
    Quillpane_occurrences occurrences(owner);
    // The look of an indicator belongs to each view, while the marked ranges belong to the
    // document. So the view is configured here, and the ranges can be read through the owner.
    Quillpane_occurrences::configure_view(*view, QColor(Qt::red));
    QSignalSpy rows(&occurrences, &Quillpane_occurrences::occurrence_rows_changed);

    view->send(SCI_SETSEL, 0, 5);
    occurrences.highlight_selected_word(*view);
    EXPECT_TRUE(occurrences.active());
    EXPECT_EQ(occurrences.occurrence_rows(), QByteArray("1,3")) << "whole words only";
    EXPECT_EQ(rows.count(), 1);
    const int indicator = Quillpane_occurrences::indicator;
    EXPECT_NE(owner.send(SCI_INDICATORVALUEAT, indicator, 0), 0);
    EXPECT_EQ(owner.send(SCI_INDICATORVALUEAT, indicator, 16), 0) << "value2 is another word";
    EXPECT_NE(owner.send(SCI_INDICATORVALUEAT, indicator, 23), 0);

    // Appending x touches no marked word, but the edit drops the highlights, the rows and the
    // indicators in the document all the same.
    owner.send(SCI_APPENDTEXT, 1, reinterpret_cast<sptr_t>("x"));
    EXPECT_FALSE(occurrences.active()) << "an edit drops stale highlights";
    EXPECT_EQ(occurrences.occurrence_rows(), QByteArray());
    EXPECT_EQ(owner.send(SCI_INDICATORVALUEAT, indicator, 0), 0);

    view->send(SCI_SETSEL, 3, 3);
    occurrences.highlight_selected_word(*view);
    EXPECT_FALSE(occurrences.active()) << "no selection, no highlight";
    // The view lives until the window is closed, longer than the owner, which is local to this
    // test. Passing 0 gives the view a new empty document, so it lets go of the shared one first.
    view->send(SCI_SETDOCPOINTER, 0, 0);
}

} // namespace
} // namespace quillpane_test
