/*
 * Drives vim-style editing from the outside: key clicks go to a window, and the tests then read
 * back the document text, the caret, the input context, the clipboard and the undo depth.
 * Behaviour that fits one start, one run of keys and one result is a table row, played by run()
 * or, where indentation settings are needed, by a loop of its own. Tests with several stages, such
 * as undo, protected text or size limits, drive the fixture directly. The order of set-up matters:
 * bind the document first, then apply settings and place the caret, and only then type.
 */
#include "tests/text/keyboard_fixture.h"

#include <QSignalSpy>

namespace text_test {
namespace {

using Vim_engine = Keyboard_fixture;
using Context = qvx::text_keybindings::Context;

// Types keys as the user would: each character as itself, ESC as Escape and a line feed as Return.
void type(QWindow& window, const QByteArray& keys)
{
    // Keys go out one byte at a time, so the strings hold plain ASCII. A hex escape in a literal
    // takes in every hex digit after it, so the key written straight after \x1b must not be 0-9,
    // a-f or A-F; "\x1bu" is two keys, while "\x1ba" would be one byte.
    for (const char ch : keys) {
        if (ch == '\x1b')
            QTest::keyClick(&window, Qt::Key_Escape);
        else if (ch == '\n')
            QTest::keyClick(&window, Qt::Key_Return);
        else
            QTest::keyClick(&window, ch);
    }
}

// One row of a table: the document and caret before, the keys, and the whole state expected after
// them. Both carets are byte offsets, not character counts, so a caret behind a two-byte letter is
// two higher.
struct Case {
    const char* name;
    QByteArray before;
    long caret;
    QByteArray keys;
    QByteArray after;
    long caret_after;
    // The context once the last key is handled; a row that ends inside an insert session expects
    // insert here.
    Context context;
    // Empty means that the keys copied nothing, because run() clears the clipboard before it
    // types.
    QString clipboard;
    // Whether the clipboard carries the line-wise mark. The text alone does not tell: a lone line
    // break is marked after dw on an empty line, but not after v and d on one.
    bool lines;
};

// Adds the table player to the keyboard fixture. Tests that need no rows use Vim_engine directly.
class Vim_cases : public Vim_engine {
protected:
    // Plays one row on a newly bound document. The ASSERT inside leaves only this function, so
    // callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well; the EXPECT lines let the
    // other rows run on.
    void run(const Case& c)
    {
        // Puts the row's name into each failure message below, which would otherwise show the same
        // line for every row.
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), c.before, QStringLiteral("vim")));
        // Text left by an earlier row would otherwise hide a command that wrongly copies nothing,
        // or fail one that rightly copies nothing.
        QGuiApplication::clipboard()->clear();
        item->send(SCI_GOTOPOS, uptr_t(c.caret));
        type(window, c.keys);
        EXPECT_EQ(text(), c.after);
        EXPECT_EQ(caret(), c.caret_after);
        EXPECT_EQ(layer().context(), c.context);
        EXPECT_EQ(clipboard_text(), c.clipboard);
        EXPECT_EQ(clipboard_tagged(), c.lines);
        // Leaves the item without a session, so the next row binds its own document and starts
        // with no text, history or mode of this one.
        item->set_session(nullptr);
    }
};

// Short names keep the rows readable. Insert mode has no vim context of its own: it is reported as
// plain editing.
constexpr Context normal = Context::vim_normal;
constexpr Context insert = Context::editing;

// Covers counts, operators with motions, text objects, joins and visual mode, mostly at the edges:
// the first and last line, empty lines, and counts larger than the text.
TEST_F(Vim_cases, motions_and_operators)
{
    // Some rows worked out: 2d3w multiplies its counts and takes 6 words. 50% of five lines is
    // 2.5, rounded up to the third line, which starts at offset 4. In "a x b x", tx stops at 1,
    // and ; must skip the x it already stands before to reach 5. dd on a last line without a break
    // removes the break before it, yet the clipboard text still ends in one, so that it pastes as
    // a line.
    const Case cases[] = {
        {"2d3w deletes six words", "one two three four five six seven\n", 0, "2d3w", "seven\n", 0, normal,
         "one two three four five six ", false},
        {"dw on the last word stops at the line end", "one two\nthree\n", 4, "dw", "one \nthree\n", 3, normal,
         "two", false},
        {"dw on an empty line removes it whole", "\nword\n", 0, "dw", "word\n", 0, normal, "\n", true},
        {"db at a line start keeps the line break", "one two\nthree\n", 8, "db", "one \nthree\n", 3, normal,
         "two", false},
        {"cw on a word changes to its end", "one two\n", 0, "cw", " two\n", 0, insert, "one", false},
        {"cw on blanks acts like dw", "a   b\n", 1, "cw", "ab\n", 1, insert, "   ", false},
        {"d2j deletes three lines", "a\nb\nc\nd\n", 0, "d2j", "d\n", 0, normal, "a\nb\nc\n", true},
        {"dj on the last line does nothing", "a\nb", 2, "dj", "a\nb", 2, normal, "", false},
        {"dd on the last line takes the break before it", "a\n  b", 2, "dd", "a", 0, normal, "  b\n", true},
        {"cc keeps one empty line", "  a\nb\n", 0, "cc", "\nb\n", 0, insert, "  a\n", true},
        {"yyp pastes the line below", "a\nb\n", 0, "yyp", "a\na\nb\n", 2, normal, "a\n", true},
        {"yyP pastes the line above", "a\nb\n", 2, "yyP", "a\nb\nb\n", 2, normal, "b\n", true},
        {"yw then p pastes after the caret", "ab cd\n", 0, "ywp", "aab b cd\n", 3, normal, "ab ", false},
        {"yk moves up to the first yanked line", "a\nb\n", 2, "yk", "a\nb\n", 0, normal, "a\nb\n", true},
        {"x on the last character moves onto the new last", "ab\n", 1, "x", "a\n", 0, normal, "b", false},
        {"5x stops at the line end", "abcd\n", 2, "5x", "ab\n", 1, normal, "cd", false},
        {"d followed by r cancels", "abc\n", 0, "drl", "abc\n", 1, normal, "", false},
        {"df deletes through the character", "abcd\n", 0, "dfc", "d\n", 0, normal, "abc", false},
        {"3rx", "abcdef\n", 0, "3rx", "xxxdef\n", 2, normal, "", false},
        {"5rx with too few characters does nothing", "abcdef\n", 3, "5rx", "abcdef\n", 3, normal, "", false},
        {"2r Return makes one line break", "abcdef\n", 1, "2r\n", "a\ndef\n", 2, normal, "", false},
        {"J adds one space", "one\n    two\n", 0, "J", "one two\n", 3, normal, "", false},
        {"J after a full stop adds two", "end.\nnext\n", 0, "J", "end.  next\n", 4, normal, "", false},
        {"J before a closing parenthesis adds none", "f(\n  )\n", 0, "J", "f()\n", 2, normal, "", false},
        {"gJ keeps the blanks", "a\n  b\n", 0, "gJ", "a  b\n", 1, normal, "", false},
        {"3J joins three lines", "a\nb\nc\nd\n", 0, "3J", "a b c\nd\n", 3, normal, "", false},
        {"J on the last line does nothing", "a\nb\n", 2, "J", "a\nb\n", 2, normal, "", false},
        {"% jumps to the partner", "a(b)\n", 0, "%", "a(b)\n", 3, normal, "", false},
        {"50% goes to the middle line", "1\n2\n3\n4\n5", 0, "50%", "1\n2\n3\n4\n5", 4, normal, "", false},
        {"f then ; and ,", "a x b x c x\n", 0, "fx;;,", "a x b x c x\n", 6, normal, "", false},
        {"t then ; moves on", "a x b x\n", 0, "tx;", "a x b x\n", 5, normal, "", false},
        {", after F searches forward", "x a x b x\n", 6, "Fx,", "x a x b x\n", 8, normal, "", false},
        {"0 extends a count", "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n", 0, "10j",
         "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n", 20, normal, "", false},
        {"di\" skips an escaped quote", "say \"a \\\"b\\\" c\" end\n", 0, "di\"", "say \"\" end\n", 5, normal,
         "a \\\"b\\\" c", false},
        {"a quote after two backslashes closes", "\"a\\\\\" b\"\n", 1, "di\"", "\"\" b\"\n", 1, normal,
         "a\\\\", false},
        {"di( on the closing bracket", "f(a(b)c)\n", 7, "di(", "f()\n", 2, normal, "a(b)c", false},
        {"2di( takes the enclosing block", "f(a(b)c)\n", 4, "2di(", "f()\n", 2, normal, "a(b)c", false},
        {"di( before any block uses the next on the line", "x f(ab)\n", 0, "di(", "x f()\n", 4, normal, "ab",
         false},
        {"di{ over lines takes the inner lines whole", "f {\n  a\n  b\n}\n", 0, "di{", "f {\n}\n", 4, normal,
         "  a\n  b\n", true},
        {"vi( twice grows to the enclosing block", "(a(bc)d)\n", 3, "vi(i(y", "(a(bc)d)\n", 1, normal,
         "a(bc)d", false},
        {"vaw repeated extends word by word", "one two three four\n", 0, "vawawy", "one two three four\n", 0,
         normal, "one two ", false},
        {"aw on the last word takes the blanks before it", "one two\n", 4, "daw", "one\n", 2, normal, " two",
         false},
        {"iw on blanks takes the blanks", "a   b\n", 2, "diw", "ab\n", 1, normal, "   ", false},
        {"<< never goes below zero", "  a\n", 0, "<<", "a\n", 0, normal, "", false},
        {"V, V leaves visual mode", "ab\ncd\n", 1, "VjV", "ab\ncd\n", 4, normal, "", false},
        {"v then V keeps the anchor and yanks lines", "ab\ncd\nef\n", 1, "vjVy", "ab\ncd\nef\n", 1, normal,
         "ab\ncd\n", true},
        {"r in visual mode keeps the line break", "ab\ncd\n", 0, "vjrx", "xx\nxd\n", 0, normal, "", false},
        {"o on the last line without a break", "ab", 0, "ox\x1b", "ab\nx", 3, normal, "", false},
        {"O at the first line", "ab\n", 1, "Ox\x1b", "x\nab\n", 0, normal, "", false},
        {"a at the line end then Escape", "ab\n", 1, "ac\x1b", "abc\n", 2, normal, "", false},
        {"A on an empty line stays on it", "\nb\n", 0, "Ax\x1b", "x\nb\n", 0, normal, "", false},
        {"i and a without an operator insert", "ab\n", 0, "ix", "xab\n", 1, insert, "", false},
    };
    // A failed bind ends the table here; a wrong result only marks its row and the loop goes on.
    for (const Case& c : cases)
        ASSERT_NO_FATAL_FAILURE(run(c));
}

// Covers what counts as a word, the remembered column, and the single-key forms D, C, X, s and S.
TEST_F(Vim_cases, word_and_line_motions_and_single_key_operators)
{
    // Some rows worked out: with the combining accent, e takes 1 byte, the accent 2, x and the
    // blank 1 each, so w lands on 5. jj from column 4 passes a two-letter line and regains column
    // 4 on the line starting at 10, hence 14. In vllohd the selection is 2 to 4, o moves the caret
    // to its front, h widens it to 1, and d removes bcde.
    const Case cases[] = {
        {"an underscore joins a word, a full stop splits it", "ab_c.de f\n", 0, "w", "ab_c.de f\n", 4, normal,
         "", false},
        {"a combining accent belongs to its word", "e\xcc\x81x y\n", 0, "w", "e\xcc\x81x y\n", 5, normal, "",
         false},
        {"an accented letter is a word character", "\xc3\xa9\xc3\xa8.b\n", 0, "w", "\xc3\xa9\xc3\xa8.b\n", 4,
         normal, "", false},
        {"diw deletes the inner word", "one two three\n", 5, "diw", "one  three\n", 4, normal, "two", false},
        {"W takes the full stop into the word", "ab_c.de f\n", 0, "W", "ab_c.de f\n", 8, normal, "", false},
        {"e and E", "ab.cd ef\n", 0, "eE", "ab.cd ef\n", 4, normal, "", false},
        {"B goes back over punctuation", "ab.cd ef\n", 6, "B", "ab.cd ef\n", 0, normal, "", false},
        {"3w crosses lines", "a b\nc d\n", 0, "3w", "a b\nc d\n", 6, normal, "", false},
        {"w stops on an empty line", "ab\n\ncd\n", 0, "w", "ab\n\ncd\n", 3, normal, "", false},
        {"j and k keep the first column across a short line", "abcdef\nab\nabcdef\n", 4, "jj",
         "abcdef\nab\nabcdef\n", 14, normal, "", false},
        {"dk on the first line does nothing", "a\nb\n", 0, "dk", "a\nb\n", 0, normal, "", false},
        {"G and a counted G", "a\n  b\nc", 0, "G2G", "a\n  b\nc", 4, normal, "", false},
        {"dG through the last line", "a\n  b\nc", 2, "dG", "a", 0, normal, "  b\nc\n", true},
        {"D deletes to the line end", "abc def\n", 2, "D", "ab\n", 1, normal, "c def", false},
        {"C changes to the line end", "abc def\n", 2, "C", "ab\n", 2, insert, "c def", false},
        {"X deletes before the caret", "abc\n", 2, "X", "ac\n", 1, normal, "b", false},
        {"s substitutes a character", "abc\n", 0, "s", "bc\n", 0, insert, "a", false},
        {"S substitutes the line", "  abc\nx\n", 3, "S", "\nx\n", 0, insert, "  abc\n", true},
        {"cc on an empty line still copies it as a line", "\nb\n", 0, "cc", "\nb\n", 0, insert, "\n", true},
        {"a counted paste", "ab\n", 0, "yl3p", "aaaab\n", 3, normal, "a", false},
        {"a visual motion moves the caret end only", "abcdef\n", 1, "vlld", "aef\n", 1, normal, "bcd", false},
        {"o swaps the visual ends", "abcdef\n", 2, "vllohd", "af\n", 1, normal, "bcde", false},
        {"V then d deletes whole lines", "a\nb\nc\n", 2, "Vd", "a\nc\n", 2, normal, "b\n", true},
        {"v across lines then d", "ab\ncd\n", 1, "vjd", "a\n", 0, normal, "b\ncd", false},
        {"v then c enters insert mode", "abc\n", 0, "vlc", "c\n", 0, insert, "ab", false},
        {"v on an empty line takes its line break", "a\n\nb\n", 2, "vd", "a\nb\n", 2, normal, "\n", false},
        {"Escape leaves visual mode on the caret character", "abcdef\n", 1, "vll\x1b", "abcdef\n", 3, normal,
         "", false},
    };
    for (const Case& c : cases)
        ASSERT_NO_FATAL_FAILURE(run(c));
}

// Closing and the command line are not carried out by the key layer: it asks for them through
// signals of the item, which are counted here.
TEST_F(Vim_engine, requests_go_to_the_item_and_redo_follows_undo)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "abc\n", QStringLiteral("vim")));
    QSignalSpy command_line(item, &QVX_text_document_item::command_line_requested);
    QSignalSpy save_and_close(item, &QVX_text_document_item::save_and_close_requested);
    QSignalSpy discard_and_close(item, &QVX_text_document_item::discard_and_close_requested);
    // Three commands in a row: a colon, ZZ and ZQ. The colon must leave the layer in normal mode,
    // or the letters after it would not be taken as commands.
    type(window, ":ZZZQ");
    EXPECT_EQ(command_line.size(), 1);
    EXPECT_EQ(save_and_close.size(), 1);
    EXPECT_EQ(discard_and_close.size(), 1);

    // Each x is an undo step of its own, so two u bring back both letters.
    type(window, "xxuu");
    EXPECT_EQ(text(), "abc\n");
    // One redo repeats only the first x, which leaves "bc" and not "c".
    key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(text(), "bc\n");
    EXPECT_EQ(layer().context(), Context::vim_normal);
}

// The indentation step follows the editor's indent and tab settings; spaces keep the arithmetic plain.
TEST_F(Vim_cases, shifting_lines)
{
    // With a step of 4, the count in 3> multiplies the step: 3 * 4 = 12 blanks on each line with
    // text. The caret ends on the first character that is not blank, here 4, 12 and 2.
    const Case cases[] = {
        {">> indents by one step", "a\n\nb\n", 0, ">>", "    a\n\nb\n", 4, normal, "", false},
        {"3> in line-wise visual mode indents three steps, empty lines stay empty", "a\n\nb\n", 0, "Vjj3>",
         "            a\n\n            b\n", 12, normal, "", false},
        {"<< takes one step off", "      a\n", 0, "<<", "  a\n", 2, normal, "", false},
    };
    // Follows run() but cannot call it: the indentation settings have to go in between the bind
    // and the keys. The clipboard is not compared here.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), c.before, QStringLiteral("vim")));
        item->send(SCI_SETUSETABS, 0);
        item->send(SCI_SETINDENT, 4);
        item->send(SCI_GOTOPOS, uptr_t(c.caret));
        type(window, c.keys);
        EXPECT_EQ(text(), c.after);
        EXPECT_EQ(caret(), c.caret_after);
        EXPECT_EQ(layer().context(), c.context);
        item->set_session(nullptr);
    }
}

// Every step goes by whole characters: é and à are two bytes each, CR LF is one line break.
TEST_F(Vim_cases, multi_byte_characters_and_cr_lf_are_single_steps)
{
    // Byte offsets: é 0, t 2, é 3, blank 5, à 6, CR 8, LF 9, b 10, CR 11, LF 12. A caret at 1, 4,
    // 7 or 9 would stand inside a character or a line break.
    const QByteArray text = "\xc3\xa9t\xc3\xa9 \xc3\xa0\r\nb\r\n";
    // After dd the text still ends in a break, so the caret stays at 10, on the empty line behind
    // it. The clipboard expects one character for é, although the document holds two bytes.
    const Case cases[] = {
        {"w", text, 0, "w", text, 6, normal, "", false},
        {"w across CR LF", text, 0, "ww", text, 10, normal, "", false},
        {"e", text, 0, "e", text, 3, normal, "", false},
        {"b across CR LF", text, 10, "b", text, 6, normal, "", false},
        {"$", text, 0, "$", text, 6, normal, "", false},
        {"l stops on the last character", text, 6, "l", text, 6, normal, "", false},
        {"x", text, 0, "x", "t\xc3\xa9 \xc3\xa0\r\nb\r\n", 0, normal, "\u00e9", false},
        {"x on the last character", text, 6, "x", "\xc3\xa9t\xc3\xa9 \r\nb\r\n", 5, normal, "\u00e0", false},
        {"r", text, 3, "rx", "\xc3\xa9tx \xc3\xa0\r\nb\r\n", 3, normal, "", false},
        {"dd keeps the document's breaks", text, 10, "dd", "\xc3\xa9t\xc3\xa9 \xc3\xa0\r\n", 10, normal,
         "b\r\n", true},
    };
    for (const Case& c : cases)
        ASSERT_NO_FATAL_FAILURE(run(c));
}

// Shows the limit from both sides: a count typed at once, and one that only the product of two
// counts reaches.
TEST_F(Vim_cases, counts_are_held_at_ten_thousand)
{
    // Exactly as many letters as the limit. Taken literally, 99999 would find too few characters
    // and r would do nothing, so a full replacement proves the cap.
    const QByteArray line = QByteArray(10000, 'a') + '\n';
    run({"99999 r replaces ten thousand characters", line, 0, "99999rx", QByteArray(10000, 'x') + '\n', 9999,
         normal, "", false});
    // One letter more than the limit: 200 * 200 = 40000 is cut to 10000, so a single letter must
    // be left over.
    const QByteArray longer = QByteArray(10001, 'a') + '\n';
    run({"the product of two counts is capped too", longer, 0, "200d200l", "a\n", 0, normal,
         QString(10000, QLatin1Char('a')), false});
}

TEST_F(Vim_engine, an_insert_session_undoes_in_one_step_and_counts_undo_several)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "abcd\n", QStringLiteral("vim")));
    type(window, "iXYZ\x1b");
    EXPECT_EQ(text(), "XYZabcd\n");
    type(window, "u");
    EXPECT_EQ(text(), "abcd\n");
    EXPECT_EQ(layer().context(), Context::vim_normal);

    // The deletion by cw and the typed Q must be grouped, or one u would remove only the Q.
    type(window, "cwQ\x1bu");
    EXPECT_EQ(text(), "abcd\n") << "a change and what it typed are one step";

    // The 0 moves to the line start; three x are three steps, and 2u takes back two of them,
    // leaving only the first letter deleted.
    type(window, "0xxx2u");
    EXPECT_EQ(text(), "bcd\n");
    // One step is left, so a count of 9 undoes that one and stops without an error.
    type(window, "9u");
    EXPECT_EQ(text(), "abcd\n") << "fewer steps when the history is shorter";
    EXPECT_EQ(layer().undo_depth(), 0);
}

// Commands that would change the text must leave the clipboard alone too; yanks still work.
TEST_F(Vim_engine, a_read_only_document_only_yanks)
{
    for (const QByteArray keys : {"dw", "x", "cw", ">>", "J", "rx", "dd", "o", "D", "S", "p", "viwd"}) {
        SCOPED_TRACE(keys.constData());
        ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "one two\nthree\n", QStringLiteral("vim")));
        // Gives p something to paste, and shows whether a refused deletion has copied its text all
        // the same.
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        item->send(SCI_SETREADONLY, 1);
        item->send(SCI_GOTOPOS, 4);
        type(window, keys);
        // Ends a visual mode or a pending command, so the context can be compared in the same way
        // for all the keys.
        type(window, "\x1b");
        EXPECT_EQ(text(), "one two\nthree\n");
        EXPECT_EQ(clipboard_text(), QStringLiteral("pasted"));
        EXPECT_EQ(layer().context(), Context::vim_normal);
        item->set_session(nullptr);
    }
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "one two\nthree\n", QStringLiteral("vim")));
    item->send(SCI_SETREADONLY, 1);
    item->send(SCI_GOTOPOS, 4);
    // From offset 4, b reaches back to 0; the yank copies the four bytes between and moves the
    // caret to their start.
    type(window, "yb");
    EXPECT_EQ(clipboard_text(), QStringLiteral("one "));
    EXPECT_EQ(caret(), 0);
    // The j goes down to the second line, and yk copies both lines whole, with the line-wise mark.
    type(window, "jyk");
    EXPECT_EQ(clipboard_text(), QStringLiteral("one two\nthree\n"));
    EXPECT_TRUE(clipboard_tagged());
    EXPECT_EQ(caret(), 0);
}

// Text whose style may not change refuses the cut: nothing moves, the change does not enter insert mode.
TEST_F(Vim_engine, a_refused_cut_leaves_document_caret_and_mode)
{
    for (const QByteArray keys : {"cw", "dw", "x", "cc"}) {
        SCOPED_TRACE(keys.constData());
        ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "one two\n", QStringLiteral("vim")));
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
        // The order matters: SCI_STYLECLEARALL copies the default style to the other styles, so
        // the default must be made unchangeable first for the text to be protected.
        item->send(SCI_STYLESETCHANGEABLE, STYLE_DEFAULT, 0);
        item->send(SCI_STYLECLEARALL);
        item->send(SCI_GOTOPOS, 4);
        type(window, keys);
        EXPECT_EQ(text(), "one two\n");
        EXPECT_EQ(caret(), 4);
        EXPECT_EQ(layer().context(), Context::vim_normal);
        EXPECT_EQ(layer().undo_depth(), 0);
        // The copy belongs to a cut that succeeds, so a refused one must keep the old clipboard.
        EXPECT_EQ(clipboard_text(), QStringLiteral("kept"));
        item->set_session(nullptr);
    }
}

// A counted paste far beyond any real use would build gigabytes on the GUI thread: it is refused whole.
TEST_F(Vim_engine, a_paste_beyond_64_mib_does_nothing)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "ab\n", QStringLiteral("vim")));
    // 1 MiB of text, so the count is the size of the paste in MiB: 9999 is far over the limit and
    // 3 is well under it.
    QGuiApplication::clipboard()->setText(QString(1 << 20, QLatin1Char('z')));
    item->send(SCI_GOTOPOS, 1);
    type(window, "9999p");
    EXPECT_EQ(text(), "ab\n");
    EXPECT_EQ(caret(), 1);
    EXPECT_EQ(layer().undo_depth(), 0);
    // A smaller count still works after the refusal: the 3 bytes of the document plus three times
    // 1 MiB.
    type(window, "3p");
    EXPECT_EQ(layer().length(), 3 + 3 * (1 << 20));
}

TEST_F(Vim_engine, a_visual_indent_beyond_64_mib_does_nothing)
{
    QByteArray lines;
    for (int i = 0; i < 1000; ++i)
        lines += "x\n";
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), lines, QStringLiteral("vim")));
    // Eight blanks a step and no tabs, so the bytes added are simply lines * count * 8.
    item->send(SCI_SETINDENT, 8);
    item->send(SCI_SETUSETABS, 0);
    type(window, "VG9999>");
    EXPECT_EQ(text(), lines) << "1000 lines of 79,992 more spaces each would add about 80 MB";
    EXPECT_EQ(layer().undo_depth(), 0);
    // Escape drops the old selection; Vgg then selects upwards from the bottom. Each line grows
    // from 2 bytes to 2 + 2 * 8.
    type(window, "\x1bVgg2>");
    EXPECT_EQ(layer().length(), 1000 * (2 + 16));
}

TEST_F(Vim_engine, pasted_text_takes_the_document_line_breaks_and_nul_becomes_a_space)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "a\r\nb\r\n", QStringLiteral("vim")));
    // Created without a parent and not deleted here, because the clipboard takes ownership in
    // setMimeData.
    auto* data = new QMimeData;
    // Mixes both kinds of line break and ends in a NUL, with no break after the last line.
    data->setText(QStringLiteral("x\r\ny\nz") + QChar(0));
    // This format marks the text as whole lines, so p puts it below the first line and not behind
    // the caret.
    data->setData(QStringLiteral("VisualStudioEditorOperationsLineCutCopyClipboardTag"), QByteArray());
    QGuiApplication::clipboard()->setMimeData(data);
    type(window, "p");
    // The CR LF stays one break, the lone line feed becomes CR LF, the NUL turns into a blank, and
    // a break is added after it. The caret goes to the first pasted line, at offset 3.
    EXPECT_EQ(text(), "a\r\nx\r\ny\r\nz \r\nb\r\n");
    EXPECT_EQ(caret(), 3);
}

}
}
