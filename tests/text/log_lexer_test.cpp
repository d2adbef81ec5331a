/*
 * The log highlighting is tested at three levels. The table feeds single lines and a previous
 * style to the classifier; the fixture writes real entries with the logger, loads the file into a
 * pane and reads back the style of each byte; the last test calls the lexer object through its
 * interface. The fixture tests therefore also check that the logger's line format and the
 * classifier agree, so a change to the stamp or its padding shows up here.
 */
#include "logging/qvx_logger.h"
#include "quillpane/quillpane_item.h"
#include "text/document_syntax.h"
#include "text/qvx_log_lexer.h"

#include <ILexer.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

using qvx::text::Qvx_log_style;

TEST(Log_line_classification, table)
{
    struct Case {
        const char* name;
        std::string line;
        // The style of the line before, which decides the style of a line without a header: "|
        // more" after an error stays an error, whereas a blank line, or a plain line after meta,
        // falls back to the default.
        Qvx_log_style previous;
        Qvx_log_style style;
        // Counts everything ahead of the message, including the blanks after the marker. The
        // logger stamp takes 20 bytes, its colon and space 2, "INFO:" 5 and the padding 5, which
        // makes 32.
        int header_length;
        bool has_header;
    };
    // Sits exactly on the longest prefix accepted: 40 letters, then ": ", "ERROR:" and a space
    // give a header of 49, while one more letter leaves the line without a header.
    const std::string forty_letters(40, 'a');
    const Case cases[] = {
        {"logger stamp", "2026-Dec-16 08:50:12: INFO:     started", Qvx_log_style::default_style,
         Qvx_log_style::info, 32, true},
        {"continuation keeps the level", "| more", Qvx_log_style::error, Qvx_log_style::error, 0, false},
        {"blank line ends the entry", " \t", Qvx_log_style::warning, Qvx_log_style::default_style, 0, false},
        {"plain line after the default", "plain", Qvx_log_style::default_style, Qvx_log_style::default_style,
         0, false},
        {"meta never continues", "plain", Qvx_log_style::meta, Qvx_log_style::default_style, 0, false},
        {"six-digit stamp", "12:34:56: WARNING: w", Qvx_log_style::default_style, Qvx_log_style::warning, 19,
         true},
        {"four-digit stamp", "12:34: INFO: x", Qvx_log_style::default_style, Qvx_log_style::default_style, 0,
         false},
        {"bracketed prefix with a space", "[main thread]: EXTERNAL: e", Qvx_log_style::default_style,
         Qvx_log_style::external, 25, true},
        {"word prefix with a space", "main thread: ERROR: e", Qvx_log_style::default_style,
         Qvx_log_style::default_style, 0, false},
        {"prefix of 40 letters", forty_letters + ": ERROR: e", Qvx_log_style::default_style,
         Qvx_log_style::error, 49, true},
        {"prefix of 41 letters", forty_letters + "a: ERROR: e", Qvx_log_style::default_style,
         Qvx_log_style::default_style, 0, false},
        {"first qualifying prefix decides", "a: note: ERROR: e", Qvx_log_style::info, Qvx_log_style::info, 0,
         false},
        {"marker without its colon", "x: INFO x", Qvx_log_style::default_style, Qvx_log_style::default_style,
         0, false},
        {"header without message", "x: DBG_WARN:", Qvx_log_style::default_style, Qvx_log_style::debug_warning,
         12, true},
        {"debug info with a tab", "x: DBG_INFO:\tm", Qvx_log_style::default_style, Qvx_log_style::debug_info,
         13, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qvx::text::Log_line_classification result =
            qvx::text::classify_qvx_log_line(c.line, c.previous);
        EXPECT_EQ(result.style, c.style);
        EXPECT_EQ(result.header_length, c.header_length);
        // Header and message have to cover the line without a gap, so a line with no header is all
        // message.
        EXPECT_EQ(result.message_length, int(c.line.size()) - c.header_length);
        EXPECT_EQ(result.has_header, c.has_header);
    }
}

// The log written by the program's own logger, shown in a pane set up for its file name.
class Log_lexer_on_logger_output : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVX_logger* logger = QVX_logger::instance();
        // File logging is off while the policy changes, so the entries below go to a file in this
        // test's directory.
        logger->set_file_logging_enabled(false);
        logger->set_log_file_policy(directory.path(), QStringLiteral("lexer"));
        logger->set_file_logging_enabled(true);
        // The break inside the message produces a second line without a stamp, the continuation
        // that the tests look at.
        logger->log(Log_entry::info, "first\nsecond", 0);
        logger->log(Log_entry::warning, "careful", 0);
        path = logger->get_log_file_path();
        // The path has been taken by now, so file logging can be switched off and the policy
        // cleared; later log calls then stay out of the temporary directory.
        logger->set_file_logging_enabled(false);
        logger->clear_log_file_policy();

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        content = file.readAll() + "\nplain\n";
        item.set_text(QString::fromUtf8(content));
        qvx::text::configure_document_syntax(item, path, false);
    }

    int style_at(sptr_t position) const { return int(item.send(SCI_GETSTYLEAT, uptr_t(position))); }
    sptr_t line_start(int line) const { return item.send(SCI_POSITIONFROMLINE, uptr_t(line)); }

    // Every byte of the line, its line end included, in one style.
    ::testing::AssertionResult line_in_style(int line, int from, int style) const
    {
        // The end is the start of the next line, which brings the line break into the check. A
        // range without bytes succeeds, so the line has to be longer than from for the result to
        // mean anything.
        for (sptr_t position = line_start(line) + from; position < line_start(line + 1); ++position) {
            if (style_at(position) != style)
                return ::testing::AssertionFailure()
                       << "line " << line << " byte " << position - line_start(line) << " has style "
                       << style_at(position);
        }
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir directory;
    QString path;
    QByteArray content;
    Quillpane_item item;
};

TEST_F(Log_lexer_on_logger_output, styles_stamps_continuations_and_blank_lines)
{
    ASSERT_TRUE(path.endsWith(QStringLiteral(".qvx_log")));
    ASSERT_EQ(item.send(SCI_GETLINECOUNT), 6) << content.toStdString();
    const int meta = int(Qvx_log_style::meta);
    // The first 32 bytes are the header up to the message; the level colour starts only at byte
    // 32.
    for (sptr_t position = 0; position < 32; ++position)
        ASSERT_EQ(style_at(position), meta) << position;
    EXPECT_TRUE(line_in_style(0, 32, int(Qvx_log_style::info)));
    EXPECT_TRUE(line_in_style(1, 0, int(Qvx_log_style::info)));
    EXPECT_TRUE(line_in_style(2, 32, int(Qvx_log_style::warning)));
    EXPECT_TRUE(line_in_style(3, 0, int(Qvx_log_style::default_style)));
    EXPECT_TRUE(line_in_style(4, 0, int(Qvx_log_style::default_style)));
}

TEST_F(Log_lexer_on_logger_output, editing_the_first_line_restyles_its_continuation)
{
    const QByteArray first_line = content.left(content.indexOf('\n'));
    const sptr_t marker = first_line.indexOf("INFO: ");
    ASSERT_GT(marker, 0);
    // Six bytes, "INFO: " with one blank of its padding, give way to the six of "ERROR:", so the
    // header stays 32 bytes long and no later position shifts.
    item.send(SCI_SETTARGETRANGE, uptr_t(marker), marker + 6);
    item.sends(SCI_REPLACETARGET, 6, "ERROR:");
    item.send(SCI_COLOURISE, 0, item.send(SCI_GETLINEENDPOSITION, 0));

    EXPECT_TRUE(line_in_style(0, 32, int(Qvx_log_style::error)));
    EXPECT_TRUE(line_in_style(1, 0, int(Qvx_log_style::error)));
    EXPECT_TRUE(line_in_style(2, 32, int(Qvx_log_style::warning)));
}

TEST(Own_lexers, answer_the_lexer_interface)
{
    Scintilla::ILexer5* log = qvx::text::create_qvx_log_lexer();
    EXPECT_EQ(log->Version(), 3);
    EXPECT_STREQ(log->GetName(), "qvx_log");
    EXPECT_EQ(log->GetIdentifier(), 1000);
    EXPECT_EQ(log->NamedStyles(), 8);
    EXPECT_STREQ(log->NameOfStyle(7), "debug_warning");
    // Styles run from 0 to 7; an index past the last gives an empty string, not null.
    EXPECT_STREQ(log->NameOfStyle(8), "");
    EXPECT_STREQ(log->TagsOfStyle(2), "");
    // In the lexer interface -1 says that the setting changed nothing and no text needs styling
    // again.
    EXPECT_EQ(log->PropertySet("fold", "1"), -1);
    EXPECT_EQ(log->WordListSet(0, "x"), -1);
    EXPECT_EQ(log->StyleFromSubStyle(5), 5);
    // The test holds a raw pointer and ends the lexer through Release, as the interface provides.
    log->Release();
}

}
