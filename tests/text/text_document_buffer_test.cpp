/*
 * Tests the buffer that owns a document's text: exact bytes in and out, read-only and save-point
 * states, sharing with a view, comparison with expected text, and background styling. The tests
 * talk to the buffer's own editor by message, so they check what the editor really holds.
 * Comparison treats the different line ends as equal and keeps a record of the first difference,
 * which the next comparison tries first. Styling runs in slices from the event loop, so those
 * tests decide how far it gets by how many rounds of events they process.
 */
#include "quillpane/quillpane_item.h"
#include "text/qvx_text_document_buffer.h"

#include <ILexer.h>
#include <Lexilla.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

sptr_t send(QVX_text_document_buffer& buffer, unsigned int message, uptr_t wparam = 0, sptr_t lparam = 0)
{
    return buffer.document_owner()->send(message, wparam, lparam);
}

qint64 end_styled(QVX_text_document_buffer& buffer)
{
    return send(buffer, SCI_GETENDSTYLED);
}

// The document takes over the lexer made here, so the caller must not release it. The syntax tests
// set it before they replace the text, so that the replacement itself starts the repair.
void set_cpp_lexer(QVX_text_document_buffer& buffer)
{
    send(buffer, SCI_SETILEXER, 0, reinterpret_cast<sptr_t>(CreateLexer("cpp")));
}

// Runs every event that is due now, a fixed number of rounds: enough for many zero-delay repair steps.
void run_event_rounds(int rounds)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

TEST(Text_document_buffer, replaced_text_reads_back_byte_for_byte)
{
    QVX_text_document_buffer buffer;
    EXPECT_EQ(buffer.code_page(), 65001);
    EXPECT_EQ(buffer.eol_mode(), SC_EOL_LF);
    // The byte order mark is a literal of its own because a hex escape takes in every hex digit
    // after it, and the b of the next word would become part of it.
    const QByteArray texts[] = {"a\rb\rc\r",
                                "a\r\nb\r\n",
                                "",
                                "\xEF\xBB\xBF"
                                "bom\n",
                                "mixed\r\n\r\n\n\r",
                                "\xC3\xA9t\xC3\xA9"};
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.toStdString());
        buffer.replace_text(text);
        // Line ends must not be converted, even when a text mixes them, and the length is counted
        // in bytes, not characters.
        EXPECT_EQ(buffer.document_bytes(), text);
        EXPECT_EQ(buffer.length(), text.size());
    }
    buffer.replace_text("\xEF\xBB\xBF"
                        "x");
    EXPECT_EQ(buffer.document_text(), QStringLiteral(u"\uFEFFx"));
}

TEST(Text_document_buffer, a_read_only_document_is_replaced_and_stays_read_only)
{
    QVX_text_document_buffer buffer;
    buffer.replace_text("before");
    buffer.set_read_only(true);
    QSignalSpy attempts(&buffer, &QVX_text_document_buffer::modify_attempt);
    // Replacing the text works despite the read-only state and must not be reported as an attempt
    // to modify. The insert further down goes through the editor as typing would; it is refused
    // and reported once.
    buffer.replace_text("after");
    EXPECT_EQ(buffer.document_bytes(), "after");
    EXPECT_TRUE(buffer.read_only());
    EXPECT_EQ(attempts.count(), 0);
    send(buffer, SCI_INSERTTEXT, 0, reinterpret_cast<sptr_t>("typed"));
    EXPECT_EQ(buffer.document_bytes(), "after");
    EXPECT_EQ(attempts.count(), 1);
}

TEST(Text_document_buffer, the_save_point_is_reported_as_reached_and_left)
{
    QVX_text_document_buffer buffer;
    buffer.replace_text("text");
    QSignalSpy save_point(&buffer, &QVX_text_document_buffer::save_point);
    QSignalSpy changed(&buffer, &QVX_text_document_buffer::content_changed);
    buffer.set_save_point();
    ASSERT_EQ(save_point.count(), 1);
    // Taking the entry out empties the spy, so the count of 1 after the insert can only come from
    // leaving the save point.
    EXPECT_TRUE(save_point.takeFirst().at(0).toBool());
    send(buffer, SCI_INSERTTEXT, 0, reinterpret_cast<sptr_t>("x"));
    ASSERT_EQ(save_point.count(), 1);
    EXPECT_FALSE(save_point.takeFirst().at(0).toBool());
    EXPECT_GE(changed.count(), 1);
    EXPECT_NE(send(buffer, SCI_CANUNDO), 0);
    buffer.delete_undo_history();
    EXPECT_EQ(send(buffer, SCI_CANUNDO), 0);
}

TEST(Text_document_buffer, views_share_the_document_through_its_pointer)
{
    QVX_text_document_buffer buffer;
    buffer.replace_text("shared");
    Quillpane_item view;
    view.send(SCI_SETDOCPOINTER, 0, reinterpret_cast<sptr_t>(buffer.document_pointer()));
    // The view appends through its own editor, yet the text shows up in the buffer, since both
    // work on the same document.
    view.send(SCI_APPENDTEXT, 1, reinterpret_cast<sptr_t>("!"));
    EXPECT_EQ(buffer.document_bytes(), "shared!");
    // Lets go of the shared document while the buffer still exists; the view then has an empty
    // document of its own.
    view.send(SCI_SETDOCPOINTER, 0, 0);
}

// The record holds the offset in the expected bytes, then line and column counted from 0. A match
// is written as offset -1 with line and column 0.
struct Match_case {
    const char* name;
    QByteArray document;
    QByteArray expected;
    bool matches;
    text_document_mismatch_t record;
};

TEST(Text_document_buffer, content_matches_reads_cr_and_crlf_as_lf_and_records_the_first_difference)
{
    // With 4095 bytes in front, a CR is the last of the first 4096 bytes and its LF the first byte
    // after them. A comparison that reads the two apart must still take them as one line end.
    const QByteArray filler(4095, 'x');
    const Match_case cases[] = {
        {"crlf against lf", "a\r\nb", "a\nb", true, {-1, 0, 0}},
        {"crlf against cr", "a\r\nb", "a\rb", true, {-1, 0, 0}},
        {"lf against crlf", "a\nb", "a\r\nb", true, {-1, 0, 0}},
        {"both empty", "", "", true, {-1, 0, 0}},
        {"empty against one byte", "", "x", false, {0, 0, 0}},
        {"one byte against empty", "x", "", false, {0, 0, 0}},
        {"difference on the second line", "ab\ncd", "ab\ncX", false, {4, 1, 1}},
        {"document longer", "ab\ncd\n", "ab\ncd", false, {5, 1, 2}},
        {"crlf split by the window boundary", filler + "\r\nz", filler + "\nz", true, {-1, 0, 0}},
        {"expected cr at the window boundary against lf", filler + "\nz", filler + "\r\nz", true, {-1, 0, 0}},
        {"lone cr at the window boundary", filler + "\rz", filler + "\nz", true, {-1, 0, 0}},
        {"difference in the second window",
         filler + "\n" + QByteArray(5000, 'y'),
         filler + "\n" + QByteArray(4999, 'y') + "Y",
         false,
         {4096 + 4999, 1, 4999}},
    };
    QVX_text_document_buffer buffer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        buffer.replace_text(c.document);
        // A fresh record for each case, because a difference left over from the last one would be
        // tried first against a different text.
        text_document_mismatch_t record;
        EXPECT_EQ(buffer.content_matches(c.expected, record), c.matches);
        EXPECT_EQ(record.expected_offset, c.record.expected_offset);
        EXPECT_EQ(record.line, c.record.line);
        EXPECT_EQ(record.column, c.record.column);
    }
}

TEST(Text_document_buffer, a_repeated_comparison_rechecks_the_recorded_difference_first)
{
    QVX_text_document_buffer buffer;
    buffer.replace_text("line one\nline two\nline three\n");
    const QByteArray expected("line one\nline TWO\nline three\n");
    text_document_mismatch_t record;
    EXPECT_FALSE(buffer.content_matches(expected, record));
    // The first line with its end takes 9 bytes and "line " another 5, which puts the T at offset
    // 14.
    EXPECT_EQ(record.expected_offset, 14);
    EXPECT_EQ(record.line, 1);
    EXPECT_EQ(record.column, 5);

    // The recorded spot still differs: the answer comes from it alone, the record stays.
    const text_document_mismatch_t before = record;
    EXPECT_FALSE(buffer.content_matches(expected, record));
    EXPECT_EQ(record.expected_offset, before.expected_offset);

    // Offsets 14 and 15 agree now, and the next difference is the o against O at 16, column 7. A
    // stale record must never be reported once its spot matches.
    buffer.replace_text("line one\nline TWo\nline three\n");
    EXPECT_FALSE(buffer.content_matches(expected, record))
        << "the spot agrees now; the full scan finds the next";
    EXPECT_EQ(record.expected_offset, 16);
    EXPECT_EQ(record.column, 7);

    buffer.replace_text("line one\r\nline TWO\r\nline three\r\n");
    EXPECT_TRUE(buffer.content_matches(expected, record));
    EXPECT_EQ(record.expected_offset, -1);

    // The common text is 29 bytes long, so a full scan would report offset 29. That the record
    // still says 30 shows that the recorded spot alone decided the answer.
    text_document_mismatch_t past_the_end{30, 7, 0};
    EXPECT_FALSE(buffer.content_matches(QByteArray(expected + "more"), past_the_end))
        << "a recorded line beyond the document against an expected character";
    EXPECT_EQ(past_the_end.expected_offset, 30);
}

class Syntax_repair_test : public ::testing::Test {
protected:
    // Lines of about 600 bytes, so that a step is bounded by bytes, not lines.
    static QByteArray large_source(qsizetype bytes)
    {
        // Each line is 601 bytes. Only whole lines are added, so the result may exceed the
        // requested size by less than one line.
        const QByteArray line = "int value = 42; /* " + QByteArray(570, 'c') + " */ return;\n";
        QByteArray source;
        source.reserve(bytes + line.size());
        while (source.size() < bytes)
            source += line;
        return source;
    }

    QVX_text_document_buffer buffer;
};

TEST_F(Syntax_repair_test, nothing_starts_without_a_lexer_or_with_everything_styled)
{
    buffer.replace_text(large_source(200000));
    run_event_rounds(20);
    EXPECT_LT(end_styled(buffer), buffer.length()) << "no lexer, no repair";

    set_cpp_lexer(buffer);
    // Styles the whole text at once, which leaves nothing for the repair to do when it is
    // requested.
    send(buffer, SCI_COLOURISE, 0, -1);
    const auto styled = end_styled(buffer);
    buffer.request_syntax_repair();
    run_event_rounds(5);
    EXPECT_EQ(end_styled(buffer), styled);
}

TEST_F(Syntax_repair_test, a_large_document_is_styled_in_slices_between_other_events)
{
    set_cpp_lexer(buffer);
    const QByteArray source = large_source(10 * 1024 * 1024);
    buffer.replace_text(source);
    EXPECT_LT(end_styled(buffer), 200000) << "replacing does not style synchronously";

    // Events posted while the repair runs are served long before it ends: the GUI thread is never held.
    int interleaved = 0;
    // Remembers how far styling had come when the timer first fired; -1 means that it has not
    // fired yet.
    qint64 styled_at_first_event = -1;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (styled_at_first_event < 0)
            styled_at_first_event = end_styled(buffer);
        ++interleaved;
    });
    probe.start(0);
    // The number of rounds is bounded so that a repair that stalls makes the test fail instead of
    // running forever.
    for (int round = 0; round < 100000 && end_styled(buffer) < buffer.length(); ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    probe.stop();
    EXPECT_EQ(end_styled(buffer), buffer.length());
    EXPECT_GE(styled_at_first_event, 0);
    EXPECT_LT(styled_at_first_event, buffer.length() / 4);
    // 10 MiB in slices of 64 KiB makes 160 turns. The bound of 100 leaves room for some variation
    // but fails if the work is done in a few large steps.
    EXPECT_GT(interleaved, 100) << "about 160 slices of 64 KiB, each one event-loop turn";
}

TEST_F(Syntax_repair_test, typing_stops_the_chain_and_a_new_request_resumes_it)
{
    set_cpp_lexer(buffer);
    buffer.replace_text(large_source(4 * 1024 * 1024));
    // Three rounds start the repair but cannot finish it, and the two assertions make sure of
    // that, as the rest of the test needs a repair that is under way.
    run_event_rounds(3);
    const qint64 partly = end_styled(buffer);
    ASSERT_GT(partly, 0);
    ASSERT_LT(partly, buffer.length());

    // Inserted at the very end, behind the styled part, so the edit itself does not take back any
    // styling. At 64 KiB a slice the 4 MiB need about 64 turns; 200 rounds would finish a repair
    // that was still running.
    send(buffer, SCI_INSERTTEXT, static_cast<uptr_t>(buffer.length()), reinterpret_cast<sptr_t>("x"));
    run_event_rounds(200);
    EXPECT_LT(end_styled(buffer), buffer.length() / 2) << "an edit stops the repair";

    buffer.request_syntax_repair();
    for (int round = 0; round < 100000 && end_styled(buffer) < buffer.length(); ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_EQ(end_styled(buffer), buffer.length());
}

TEST_F(Syntax_repair_test, one_very_long_line_is_styled_in_one_step)
{
    set_cpp_lexer(buffer);
    // The first line is 300007 bytes long before its line end, several times the size of a slice.
    // A step still has to take in the whole line, so a single round of events must get past it.
    buffer.replace_text(QByteArray("int a; " + QByteArray(300000, 'x') + "\nint b;\n"));
    ASSERT_LT(end_styled(buffer), 300000);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_GE(end_styled(buffer), 300007) << "at least one whole line per step";
}

}
