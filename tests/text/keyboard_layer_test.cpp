/*
 * Checks the layer that turns key events into editor commands: which keys it claims, how long an
 * unfinished sequence stays pending, and what its commands do to the text and the undo history.
 * Tests bind a text under one scheme, send keys through the window and compare the layer's state
 * with the text and with the undo brackets that `Counting_item` saw. Others call the layer's
 * position and range helpers directly. Tests that bind in a loop unbind after each round, because
 * the item lives through all of them.
 */
#include "tests/text/keyboard_fixture.h"

#include <QInputMethodEvent>
#include <QSignalSpy>

namespace text_test {
namespace {

using Keyboard_layer = Keyboard_fixture;
using Context = qvx::text_keybindings::Context;

TEST_F(Keyboard_layer, default_scheme_claims_nothing_and_keeps_menu_texts)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "abc\n", QStringLiteral("default")));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(layer().claims(press));
    EXPECT_FALSE(item->editor_claims_escape());
    EXPECT_EQ(item->editor_context_menu_text(12, QStringLiteral("Cut\tCtrl+X")),
              QStringLiteral("Cut\tCtrl+X"));
}

TEST_F(Keyboard_layer, context_menu_labels_follow_the_scheme)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "abc\n", QStringLiteral("vscode")));
    QSignalSpy changed(item, &QVX_text_document_item::editor_keybindings_changed);
    EXPECT_TRUE(item->editor_claims_escape());
    EXPECT_EQ(item->editor_context_menu_text(12, QStringLiteral("Cut\told")), QStringLiteral("Cut\tCtrl+X"));
    // The part after the tab is the shortcut. The scheme's own label replaces it, and where there
    // is none the tab goes too.
    EXPECT_EQ(item->editor_context_menu_text(20, QStringLiteral("Other\told")), QStringLiteral("Other"));
    // Neither the scheme already in use nor an unknown id counts as a change; ids are
    // case-sensitive, so "Vim" names no scheme.
    item->set_editor_keybindings(QStringLiteral("vscode"));
    item->set_editor_keybindings(QStringLiteral("Vim"));
    EXPECT_EQ(changed.count(), 0);
    item->set_editor_keybindings(QStringLiteral("emacs"));
    EXPECT_EQ(changed.count(), 1);
}

// Outside vim a prefix lives 1500 ms; the clock is the layer's own, moved by hand.
TEST_F(Keyboard_layer, a_pending_prefix_expires_after_1500_ms_outside_vim)
{
    struct Case {
        std::int64_t delay;
        QByteArray text;
        QString clipboard;
    };
    // At 1499 ms Ctrl+K, Ctrl+C is still one sequence and comments the line. At 1500 ms the prefix
    // is gone, so Ctrl+C stands alone and, with nothing selected, copies the whole line.
    for (const Case& c :
         {Case{1499, "# x = 1\n", QString()}, Case{1500, "x = 1\n", QStringLiteral("x = 1\n")}}) {
        SCOPED_TRACE(c.delay);
        ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.py"), "x = 1\n", QStringLiteral("vscode")));
        QGuiApplication::clipboard()->clear();
        std::int64_t now = 0;
        layer().set_clock([&now] { return now; });
        key(Qt::Key_K, Qt::ControlModifier);
        EXPECT_TRUE(layer().pending());
        now = c.delay;
        key(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(text(), c.text);
        EXPECT_EQ(clipboard_text(), c.clipboard);
        EXPECT_FALSE(layer().pending());
        item->set_session(nullptr);
        item->set_editor_keybindings(QStringLiteral("default"));
    }
}

TEST_F(Keyboard_layer, a_bare_modifier_keeps_a_sequence_pending)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.py"), "x = 1\n", QStringLiteral("vscode")));
    key(Qt::Key_K, Qt::ControlModifier);
    // On a keyboard the press of Control itself comes before Ctrl+C. If that ended the sequence,
    // no second stroke with a modifier could ever complete it.
    key(Qt::Key_Shift);
    key(Qt::Key_Control);
    EXPECT_TRUE(layer().pending());
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(text(), "# x = 1\n");
}

TEST_F(Keyboard_layer, vim_counts_never_expire)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "abc\n", QStringLiteral("vim")));
    std::int64_t now = 0;
    layer().set_clock([&now] { return now; });
    // The 5 is a count waiting for its command. It outlives the 1500 ms of the other schemes by
    // far and goes only with Escape.
    key(Qt::Key_5);
    now = 1'000'000;
    EXPECT_TRUE(layer().pending());
    EXPECT_FALSE(layer().pending_expired());
    key(Qt::Key_Escape);
    EXPECT_FALSE(layer().pending());
    EXPECT_EQ(layer().context(), Context::vim_normal);
}

TEST_F(Keyboard_layer, escape_during_a_composition_only_cancels_it)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.py"), "x = 1\n", QStringLiteral("vscode")));
    key(Qt::Key_K, Qt::ControlModifier);
    QInputMethodEvent pre_edit(QStringLiteral("ka"), {});
    QCoreApplication::sendEvent(item, &pre_edit);
    ASSERT_TRUE(item->composing());
    // The composition takes Escape before the layer does: the pre-edit text is dropped, nothing is
    // inserted, and the Ctrl+K prefix stays pending.
    key(Qt::Key_Escape);
    EXPECT_FALSE(item->composing());
    EXPECT_TRUE(layer().pending());
    EXPECT_EQ(text(), "x = 1\n");
}

// AltGr text is the layout's: it is typed even where Alt+key is an emacs command, and the editor
// must not read the Alt held for it as a command of its own.
TEST_F(Keyboard_layer, altgr_text_is_typed_while_alt_alone_is_a_command)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "one two\n", QStringLiteral("emacs")));
    // Byte 7 is the end of "two", so Alt+B goes back to 4, where the word starts and where the
    // euro sign is then typed.
    item->send(SCI_GOTOPOS, 7);
    key(Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(caret(), 4);
    QTest::sendKeyEvent(QTest::Click, &window, Qt::Key_B, QStringLiteral("\u20ac"),
                        Qt::GroupSwitchModifier | Qt::AltModifier);
    EXPECT_EQ(text(), "one \u20actwo\n");
}

TEST_F(Keyboard_layer, typing_into_a_read_only_document_is_swallowed)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "abc\n", QStringLiteral("vscode")));
    session->set_read_only(true);
    key(Qt::Key_X);
    key(Qt::Key_Return);
    EXPECT_EQ(text(), "abc\n");
}

TEST_F(Keyboard_layer, vim_normal_mode_swallows_unbound_text)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "abc\n", QStringLiteral("vim")));
    key(Qt::Key_Q);
    EXPECT_EQ(text(), "abc\n");
    EXPECT_FALSE(item->inputMethodQuery(Qt::ImEnabled).toBool());
    key(Qt::Key_I);
    EXPECT_EQ(layer().context(), Context::editing);
    key(Qt::Key_Q);
    EXPECT_EQ(text(), "qabc\n");
}

TEST_F(Keyboard_layer, choosing_vim_makes_a_block_caret_off_the_line_end_and_leaving_restores_it)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "abc\n", QStringLiteral("default")));
    const sptr_t style = item->send(SCI_GETCARETSTYLE);
    // Position 3 is after the last character. The block caret has to stand on a character, so vim
    // moves it to 2, on the c.
    item->send(SCI_GOTOPOS, 3);
    item->set_editor_keybindings(QStringLiteral("vim"));
    EXPECT_EQ(item->send(SCI_GETCARETSTYLE), 2);
    EXPECT_EQ(caret(), 2);
    EXPECT_FALSE(item->flags().testFlag(QQuickItem::ItemAcceptsInputMethod));
    item->set_editor_keybindings(QStringLiteral("vscode"));
    EXPECT_EQ(item->send(SCI_GETCARETSTYLE), style);
    EXPECT_TRUE(item->flags().testFlag(QQuickItem::ItemAcceptsInputMethod));
}

// Each compound command is one undo step.
TEST_F(Keyboard_layer, compound_commands_undo_in_one_step)
{
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QByteArray after;
    };
    const QByteArray before = "a\nb\nc\n";
    for (const Case& c :
         {Case{"comment", Qt::Key_Slash, Qt::ControlModifier, "# a\n# b\n# c\n"},
          Case{"duplicate", Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier, "a\nb\nc\na\nb\nc\n"},
          Case{"move", Qt::Key_Up, Qt::AltModifier, "b\nc\na\n"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.py"), before, QStringLiteral("vscode")));
        // Lines can move up only if one is above them, so this case selects from 2, the lines b
        // and c, and a ends up below them. The other cases take all three lines.
        if (c.key == Qt::Key_Up)
            select(2, 6);
        else
            select(0, 6);
        key(c.key, c.modifiers);
        EXPECT_EQ(text(), c.after);
        // The counters run on through all rounds, so their balance is checked and not a number. A
        // group left open would take in later edits.
        EXPECT_EQ(item->begins, item->ends);
        item->send(SCI_UNDO);
        EXPECT_EQ(text(), before);
        item->set_session(nullptr);
        item->set_editor_keybindings(QStringLiteral("default"));
    }
}

TEST_F(Keyboard_layer, a_scheme_change_during_a_vim_insert_closes_its_undo_group)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "abc\n", QStringLiteral("vim")));
    key(Qt::Key_I);
    key(Qt::Key_X);
    key(Qt::Key_Backspace);
    key(Qt::Key_Y);
    key(Qt::Key_Return);
    EXPECT_EQ(layer().undo_depth(), 1);
    // What is typed in insert mode stays in one open undo group. Leaving vim must close it, and
    // one undo then takes back the typing, the deletion and the line break together.
    item->set_editor_keybindings(QStringLiteral("vscode"));
    EXPECT_EQ(layer().undo_depth(), 0);
    EXPECT_EQ(item->begins, 1);
    EXPECT_EQ(item->ends, 1);
    EXPECT_EQ(text(), "y\nabc\n");
    item->send(SCI_UNDO);
    EXPECT_EQ(text(), "abc\n");
}

TEST_F(Keyboard_layer, a_rebinding_closes_the_insert_group_on_the_old_document)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "abc\n", QStringLiteral("vim")));
    key(Qt::Key_I);
    key(Qt::Key_X);
    // The closing bracket has to go out while the old document is still bound; after the switch it
    // could not reach the group it belongs to.
    item->set_session(nullptr);
    EXPECT_EQ(layer().undo_depth(), 0);
    EXPECT_EQ(item->begins, item->ends);
    EXPECT_EQ(layer().context(), Context::vim_normal);
}

// Positions are bytes; a CR LF pair and a UTF-8 sequence are one step.
TEST_F(Keyboard_layer, document_steps_over_characters_and_line_breaks)
{
    // The offsets are a 0, b 1, CR 2, LF 3, é 4 to 5, x 6, LF 7, and an empty line whose LF is at
    // 8; the length is 9.
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "ab\r\n\xc3\xa9x\n\n", QStringLiteral("vscode")));
    EXPECT_EQ(layer().next(2), 4);
    EXPECT_EQ(layer().previous(4), 2);
    EXPECT_EQ(layer().next(4), 6);
    EXPECT_EQ(layer().previous(6), 4);
    EXPECT_EQ(layer().character_at(4), U'\u00e9');
    EXPECT_EQ(layer().character_at(layer().length()), 0u);
    // At a line end the normal-mode position steps back onto the last character, from 2 to 1. The
    // empty line at 8 has none, so the position stays.
    EXPECT_EQ(layer().normal_position(2), 1);
    EXPECT_EQ(layer().normal_position(8), 8);
    EXPECT_EQ(layer().first_nonblank(2), 8);
    // The later lines end in LF alone, yet the answer is CR LF, so it does not go by the majority.
    EXPECT_EQ(layer().newline(), QByteArray("\r\n"));
}

TEST_F(Keyboard_layer, ranges_are_edited_only_where_they_may_change)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "abc\n", QStringLiteral("vscode")));
    // An empty range at the very end is accepted, since text can be inserted there; a reversed
    // range or one past the end is refused.
    EXPECT_TRUE(layer().range_editable(layer().length(), layer().length()));
    EXPECT_FALSE(layer().range_editable(2, 1));
    EXPECT_FALSE(layer().range_editable(0, layer().length() + 1));
    // Replacing a with a succeeds without a replace message to the engine, so no edit is made for
    // it.
    EXPECT_TRUE(layer().replace_range(0, 1, "a"));
    EXPECT_EQ(item->replacements, 0);
    EXPECT_TRUE(layer().replace_range(0, 1, "xy"));
    EXPECT_EQ(text(), "xybc\n");
    item->send(SCI_STYLESETCHANGEABLE, STYLE_DEFAULT, 0);
    // Copies the default style, now protected, to all other styles, so that none of the text may
    // change.
    item->send(SCI_STYLECLEARALL);
    EXPECT_FALSE(layer().range_editable(0, 2));
    EXPECT_FALSE(layer().replace_range(0, 2, "z"));
    EXPECT_EQ(text(), "xybc\n");
}

TEST_F(Keyboard_layer, leaving_vim_insert_steps_back_unless_at_the_line_start)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "abc\n", QStringLiteral("vim")));
    // The x goes in at 1 and leaves the caret at 2; Escape steps back to 1, onto the x. At 0 there
    // is nothing to step back over.
    item->send(SCI_GOTOPOS, 1);
    key(Qt::Key_I);
    key(Qt::Key_X);
    key(Qt::Key_Escape);
    EXPECT_EQ(layer().context(), Context::vim_normal);
    EXPECT_EQ(caret(), 1);
    EXPECT_EQ(text(), "axbc\n");
    item->send(SCI_GOTOPOS, 0);
    key(Qt::Key_I);
    key(Qt::Key_Escape);
    EXPECT_EQ(caret(), 0);
}

}
}
