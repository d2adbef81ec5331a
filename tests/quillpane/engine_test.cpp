/*
 * Checks the engine under the editor item: lexing through Lexilla, the selection mode messages,
 * the tentative undo state during input method composition, and the styling of a large text. The
 * short tests send a message and read the state back with its matching getter. The large one loads
 * 10 MB with deferred styling and then lets the event loop run, with a timer that records how far
 * styling has come each time it fires. A failure there means that styling held up the thread for
 * too long at a stretch.
 */
#include "tests/quillpane/quillpane_fixture.h"

#include <ILexer.h>
#include <Lexilla.h>
#include <SciLexer.h>

#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QTimer>

#include <set>

namespace quillpane_test {
namespace {

using Quillpane_engine_test = Window_fixture;

TEST_F(Quillpane_engine_test, lexilla_cpp_lexer_styles_keywords_comments_and_strings)
{
    auto* item = add_item();
    // The lexer belongs to the document once it is set, so the test does not release it.
    item->send(SCI_SETILEXER, 0, reinterpret_cast<sptr_t>(CreateLexer("cpp")));
    item->sends(SCI_SETKEYWORDS, 0, "int return");
    const QByteArray source = "int main() {\n  // note\n  return \"text\"; /* block */\n}\n";
    item->set_text(QString::fromUtf8(source));
    // An end of -1 means the end of the document, so the whole text is styled now and the styles
    // can be read without a paint.
    item->send(SCI_COLOURISE, 0, -1);
    EXPECT_NE(item->send(SCI_GETLEXER), 0);

    // Looks up the style at the first occurrence of the needle. The source is plain ASCII, so its
    // byte offsets are also document positions.
    auto style_of = [&](const char* needle) {
        return item->send(SCI_GETSTYLEAT, static_cast<uptr_t>(source.indexOf(needle)));
    };
    EXPECT_EQ(style_of("int"), SCE_C_WORD);
    EXPECT_EQ(style_of("return"), SCE_C_WORD);
    EXPECT_EQ(style_of("main"), SCE_C_IDENTIFIER);
    EXPECT_EQ(style_of("// note"), SCE_C_COMMENTLINE);
    EXPECT_EQ(style_of("\"text\""), SCE_C_STRING);
    EXPECT_EQ(style_of("/* block"), SCE_C_COMMENT);
    EXPECT_EQ(item->send(SCI_GETENDSTYLED), source.size());
}

TEST_F(Quillpane_engine_test, change_selection_mode_keeps_move_extends)
{
    struct Case {
        int start_mode;
        bool start_extends;
        int new_mode;
    };
    // The pairs that keep the stream mode matter as much as the changes: selecting the current
    // mode again must not switch move-extends off.
    const Case cases[] = {
        {SC_SEL_STREAM, false, SC_SEL_RECTANGLE}, {SC_SEL_STREAM, true, SC_SEL_LINES},
        {SC_SEL_STREAM, false, SC_SEL_STREAM},    {SC_SEL_STREAM, true, SC_SEL_STREAM},
        {SC_SEL_LINES, true, SC_SEL_THIN},        {SC_SEL_RECTANGLE, false, SC_SEL_STREAM},
    };
    for (const auto& c : cases) {
        Quillpane_item item;
        item.set_text(QStringLiteral("one\ntwo\nthree\n"));
        item.send(SCI_CHANGESELECTIONMODE, static_cast<uptr_t>(c.start_mode));
        item.send(SCI_SETMOVEEXTENDSSELECTION, c.start_extends);
        // The starting state is asserted first, so a later failure can only come from the second
        // mode change.
        ASSERT_EQ(item.send(SCI_GETSELECTIONMODE), c.start_mode);
        ASSERT_EQ(item.send(SCI_GETMOVEEXTENDSSELECTION) != 0, c.start_extends);

        item.send(SCI_CHANGESELECTIONMODE, static_cast<uptr_t>(c.new_mode));
        EXPECT_EQ(item.send(SCI_GETSELECTIONMODE), c.new_mode) << c.start_mode << "->" << c.new_mode;
        EXPECT_EQ(item.send(SCI_GETMOVEEXTENDSSELECTION) != 0, c.start_extends)
            << c.start_mode << "->" << c.new_mode;
    }
}

// Tries 4 modes with 2 old and 2 new flag values, 16 combinations, each on a fresh item so that no
// state carries over. Setting the flag to the value it already has must work as well.
TEST_F(Quillpane_engine_test, set_move_extends_selection_sets_the_flag_and_keeps_the_mode)
{
    for (int mode : {SC_SEL_STREAM, SC_SEL_RECTANGLE, SC_SEL_LINES, SC_SEL_THIN}) {
        for (bool from : {false, true}) {
            for (bool to : {false, true}) {
                Quillpane_item item;
                item.send(SCI_CHANGESELECTIONMODE, static_cast<uptr_t>(mode));
                item.send(SCI_SETMOVEEXTENDSSELECTION, from);
                item.send(SCI_SETMOVEEXTENDSSELECTION, to);
                EXPECT_EQ(item.send(SCI_GETMOVEEXTENDSSELECTION) != 0, to) << mode << from << to;
                EXPECT_EQ(item.send(SCI_GETSELECTIONMODE), mode) << mode << from << to;
            }
        }
    }
}

TEST_F(Quillpane_engine_test, undo_tentative_follows_the_input_method_pre_edit)
{
    auto* item = add_item();
    item->set_text(QStringLiteral("ab"));
    item->send(SCI_GOTOPOS, 1);
    ASSERT_NO_FATAL_FAILURE(focus(item));
    // -1 means that no tentative undo is open. While the pre-edit is shown it is 0 or more, and
    // both cancelling and committing must bring it back to -1.
    EXPECT_EQ(item->send(SCI_GETUNDOTENTATIVE), -1);
    EXPECT_FALSE(item->composing());

    QInputMethodEvent pre_edit(QStringLiteral("ka"), {});
    QCoreApplication::sendEvent(item, &pre_edit);
    EXPECT_TRUE(item->composing());
    EXPECT_GE(item->send(SCI_GETUNDOTENTATIVE), 0);
    EXPECT_EQ(text_of(*item), "akab") << "the pre-edit is shown in the text";

    item->cancel_input_method_composition();
    EXPECT_FALSE(item->composing());
    EXPECT_EQ(item->send(SCI_GETUNDOTENTATIVE), -1);
    EXPECT_EQ(text_of(*item), "ab");

    QInputMethodEvent again(QStringLiteral("ka"), {});
    QCoreApplication::sendEvent(item, &again);
    // The event carries a commit string and an empty pre-edit, so the shown ka is replaced by the
    // one committed character between a and b.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u304b"));
    QCoreApplication::sendEvent(item, &commit);
    EXPECT_FALSE(item->composing());
    EXPECT_EQ(item->send(SCI_GETUNDOTENTATIVE), -1);
    EXPECT_EQ(item->text(), QStringLiteral("a\u304bb"));
}

// Appends whole blocks until the size reaches 10 MiB, so the text overshoots by less than one
// block, which the reserve allows for, and always ends with a closing brace and a newline.
QByteArray ten_megabytes_of_cpp()
{
    const QByteArray block = "// comment line with some words\n"
                             "static int value_%1 = 42; const char* name = \"a string literal\";\n"
                             "int function(int argument) { return argument * 2 + value; }\n";
    QByteArray text;
    text.reserve(10 * 1024 * 1024 + block.size());
    while (text.size() < 10 * 1024 * 1024)
        text += block;
    return text;
}

// Text documents style large files in steps so that events run between them; the
// editor's own styling of a loaded 10 MB text must leave the event loop as responsive.
TEST_F(Quillpane_engine_test, ten_megabytes_load_and_style_without_stalling_the_gui_thread)
{
    auto* item = add_item();
    item->send(SCI_SETILEXER, 0, reinterpret_cast<sptr_t>(CreateLexer("cpp")));
    item->sends(SCI_SETKEYWORDS, 0, "int return static const char");
    const QString text = QString::fromUtf8(ten_megabytes_of_cpp());
    ASSERT_TRUE(wait_for_frame());

    QElapsedTimer load;
    load.start();
    item->set_text_deferred_styling(text);
    const qint64 load_ms = load.elapsed();
    EXPECT_LT(load_ms, 30000);

    // Events run between styling steps: a zero-interval timer sees the styled end move several times
    // before styling is done. Counting steps, not milliseconds, keeps this true on a loaded machine.
    const qint64 length = item->send(SCI_GETLENGTH);
    // A set keeps distinct positions only, so timer events during which styling did not advance
    // add nothing.
    std::set<qint64> styled_ends_seen;
    qint64 longest_gap = 0;
    QElapsedTimer gap;
    gap.start();
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // restart returns the time since the previous timeout and starts anew. The longest gap is
        // only recorded as a test property, not checked.
        longest_gap = std::max(longest_gap, gap.restart());
        const qint64 styled_end = item->send(SCI_GETENDSTYLED);
        // The finished position is left out, because styling in a single block would reach it too.
        if (styled_end < length)
            styled_ends_seen.insert(styled_end);
    });
    probe.start();
    EXPECT_TRUE(sorvane::test::wait_until([&] { return item->send(SCI_GETENDSTYLED) >= length; }, 120000));
    probe.stop();
    RecordProperty("load_ms", static_cast<int>(load_ms));
    RecordProperty("longest_gap_ms", static_cast<int>(longest_gap));
    EXPECT_GE(styled_ends_seen.size(), 3u) << "styling ran in one block without events between its steps";
    // The text ends with a brace and a newline, so length - 2 is the brace; its operator style
    // shows that the lexer got to the very end.
    EXPECT_EQ(item->send(SCI_GETSTYLEAT, static_cast<uptr_t>(length - 2)), SCE_C_OPERATOR);
}

} // namespace
} // namespace quillpane_test
