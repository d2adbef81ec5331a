/*
 * Each test binds a small document to the pane under a keybinding layer, places the caret or
 * selection, runs an action and compares the text, caret, selection or clipboard with what is
 * expected. Most actions go straight to the layer through execute; the cut test presses Ctrl+X, so
 * it covers the key lookup as well. The vscode layer serves the line commands, and the emacs layer
 * serves kill_line and the mark. All positions are byte offsets into the document.
 */
#include "tests/text/keyboard_fixture.h"

namespace text_test {
namespace {

using Line_commands = Keyboard_fixture;
using Action = qvx::text_keybindings::Action;

// Text, selection and action against the text afterwards; the vscode layer runs each action.
TEST_F(Line_commands, edit_the_selected_lines)
{
    struct Case {
        const char* name;
        QString file;
        QByteArray before;
        long anchor, caret;
        Action action;
        QByteArray after;
    };
    const Case cases[] = {
        {"toggle adds where a line is not commented", "a.c", "x\n\n  // y\n", 0, 9,
         Action::toggle_line_comment, "// x\n\n  // // y\n"},
        {"toggle removes once all are commented", "a.c", "// x\n\n  // // y\n", 0, 15,
         Action::toggle_line_comment, "x\n\n  // y\n"},
        {"a single empty line is still commented", "a.c", "\n", 0, 0, Action::toggle_line_comment, "// \n"},
        {"several blank lines stay", "a.c", "\n\n", 0, 2, Action::toggle_line_comment, "\n\n"},
        {"a selection ending at a line start leaves that line", "a.py", "a\nb\nc\nd\n", 2, 6,
         Action::comment_lines, "a\n# b\n# c\nd\n"},
        {"json has no comments", "a.json", "{}\n", 0, 0, Action::toggle_line_comment, "{}\n"},
        {"a block comment wraps from the first non-blank", "a.c", "  int x;\n", 4, 4,
         Action::toggle_block_comment, "  /* int x; */\n"},
        {"and unwraps exactly that", "a.c", "  /* int x; */\n", 6, 6, Action::toggle_block_comment,
         "  int x;\n"},
        {"the last line without a break is duplicated with one", "a.txt", "a\nb", 3, 3,
         Action::duplicate_lines_down, "a\nb\nb"},
        {"line 0 does not move up", "a.txt", "a\nb\n", 0, 0, Action::move_lines_up, "a\nb\n"},
        {"the final line does not move down", "a.txt", "a\nb", 2, 2, Action::move_lines_down, "a\nb"},
        {"a line below keeps the indentation", "a.txt", "\t  x\n", 4, 4, Action::insert_line_below,
         "\t  x\n\t  \n"},
        {"uncomment leaves plain lines", "a.py", "# a\nb\n", 0, 5, Action::uncomment_lines, "a\nb\n"},
    };
    // The rows depend on the file name too, since the comment markers follow the language: a.c
    // gets slashes, a.py a hash, and a.json none, which leaves its text unchanged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(bind(c.file, c.before, QStringLiteral("vscode")));
        select(c.anchor, c.caret);
        layer().execute(c.action, 0, false);
        EXPECT_EQ(text(), c.after);
        // The depth has to read 0 after every row, including those where the action changes
        // nothing.
        EXPECT_EQ(layer().undo_depth(), 0);
        // Takes this row's session off the pane before the next row binds its own document.
        item->set_session(nullptr);
    }
}

TEST_F(Line_commands, duplicating_down_puts_the_selection_on_the_lower_copy)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "a\nb", QStringLiteral("vscode")));
    item->send(SCI_GOTOPOS, 3);
    layer().execute(Action::duplicate_lines_down, 0, false);
    // The text becomes "a\nb\nb". The caret was at the end of the original b, offset 3, and has to
    // land at the end of the copy, offset 5.
    EXPECT_EQ(caret(), 5);
}

TEST_F(Line_commands, insert_line_below_puts_the_caret_after_the_indentation)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "\t  x\n", QStringLiteral("vscode")));
    item->send(SCI_GOTOPOS, 1);
    layer().execute(Action::insert_line_below, 0, false);
    // The first line takes 5 bytes with its break, so the new line starts at 5, and its copied tab
    // and two spaces put the caret at 8. The caret started inside the indentation, at 1, and the
    // whole of it is still copied.
    EXPECT_EQ(caret(), 8);
}

TEST_F(Line_commands, copy_line_tags_whole_lines_and_ends_them_with_the_document_break)
{
    struct Case {
        const char* name;
        QByteArray before;
        long caret;
        QString clipboard;
    };
    // In the second row offset 6 lies within "two", which has no break of its own; the copy gains
    // the CR LF used by the rest of the document, while the document stays as it was.
    for (const Case& c :
         {Case{"a middle line", "one\r\ntwo\r\n", 1, QStringLiteral("one\r\n")},
          Case{"the last line without a break", "one\r\ntwo", 6, QStringLiteral("two\r\n")}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), c.before, QStringLiteral("vscode")));
        item->send(SCI_GOTOPOS, uptr_t(c.caret));
        layer().execute(Action::copy_line, 0, false);
        EXPECT_EQ(clipboard_text(), c.clipboard);
        EXPECT_TRUE(clipboard_tagged());
        EXPECT_EQ(text(), c.before);
        item->set_session(nullptr);
    }
}

TEST_F(Line_commands, cut_selection_or_line_cuts_the_caret_line_without_a_selection)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "one\ntwo\n", QStringLiteral("vscode")));
    item->send(SCI_GOTOPOS, 5);
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(text(), "one\n");
    EXPECT_EQ(clipboard_text(), QStringLiteral("two\n"));
    EXPECT_TRUE(clipboard_tagged());
    // Once "two\n" is gone, offset 4 is the end of the text, where the cut line began.
    EXPECT_EQ(caret(), 4);
}

TEST_F(Line_commands, kill_line_takes_a_cr_lf_pair_whole_and_stops_at_the_end)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "ab\r\ncd", QStringLiteral("emacs")));
    item->send(SCI_GOTOPOS, 2);
    layer().execute(Action::kill_line, 0, false);
    EXPECT_EQ(text(), "abcd");
    // With the caret right before the break, only the break is killed, and both of its bytes go
    // together. It is not a whole line, so the clipboard carries no line tag.
    EXPECT_EQ(clipboard_text(), QStringLiteral("\r\n"));
    EXPECT_FALSE(clipboard_tagged());
    item->send(SCI_DOCUMENTEND);
    layer().execute(Action::kill_line, 0, false);
    EXPECT_EQ(text(), "abcd");
    // A kill at the end of the document has nothing to take and must not overwrite the earlier
    // clipboard content.
    EXPECT_EQ(clipboard_text(), QStringLiteral("\r\n"));
}

// The engine fills the clipboard before removing the text; a cut that then removes nothing must not
// leave the clipboard changed.
TEST_F(Line_commands, a_cut_that_fails_leaves_the_clipboard_as_it_was)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "one\ntwo\n", QStringLiteral("emacs")));
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    // Turning the document read-only from aboutToCopy lets the copy begin but blocks the removal
    // after it, which is the failure this test needs.
    QObject::connect(item, &Quillpane_item::aboutToCopy, item, [this] { item->send(SCI_SETREADONLY, 1); });
    item->send(SCI_GOTOPOS, 1);
    layer().execute(Action::kill_line, 0, false);
    EXPECT_EQ(text(), "one\ntwo\n");
    EXPECT_EQ(clipboard_text(), QStringLiteral("kept"));
    EXPECT_EQ(caret(), 1);
    EXPECT_EQ(layer().undo_depth(), 0);
}

TEST_F(Line_commands, emacs_mark_rules)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "abcdef\n", QStringLiteral("emacs")));
    layer().execute(Action::set_mark, 0, false);
    for (int i = 0; i < 3; ++i)
        layer().execute(Action::move_right, 0, false);
    EXPECT_EQ(item->send(SCI_GETSELECTIONEND) - item->send(SCI_GETSELECTIONSTART), 3);
    // The mark has stretched the selection over "abc", yet delete_back removes just the c before
    // the caret and leaves the selection empty.
    layer().execute(Action::delete_back, 0, false);
    EXPECT_EQ(text(), "abdef\n");
    EXPECT_TRUE(item->send(SCI_GETSELECTIONEMPTY));

    layer().execute(Action::set_mark, 0, false);
    // A second set_mark at the same place switches the mark off, so the move that follows selects
    // nothing.
    layer().execute(Action::set_mark, 0, false);
    layer().execute(Action::move_right, 0, false);
    EXPECT_TRUE(item->send(SCI_GETSELECTIONEMPTY));
}

TEST_F(Line_commands, select_line_keeps_the_direction)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "ab\ncd\nef\n", QStringLiteral("vscode")));
    select(4, 1);
    layer().execute(Action::select_line, 0, false);
    EXPECT_EQ(caret(), 0);
    EXPECT_EQ(item->send(SCI_GETANCHOR), 6);
}

}
}
