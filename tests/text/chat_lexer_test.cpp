/*
 * Runs small transcripts through the chat lexer inside a real editor item and compares the style
 * of every byte with the number expected for its line. The line tables go to expect_line_styles,
 * which joins them into one text, has the lexer chosen by the file name and reads the styles back.
 * The last test skips the editor and asks the lexer object itself for its names.
 */
#include "quillpane/quillpane_item.h"
#include "text/document_syntax.h"
#include "text/qvx_chat_lexer.h"

#include <ILexer.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Transcript_line {
    const char* text;
    int style;
};

// The style of every line of a transcript, each line checked whole with its line end.
void expect_line_styles(const std::vector<Transcript_line>& lines)
{
    QByteArray text;
    for (const Transcript_line& line : lines)
        text += QByteArray(line.text) + '\n';
    Quillpane_item item;
    item.set_text(QString::fromUtf8(text));
    qvx::text::configure_document_syntax(item, QStringLiteral("talk.qvx_chat"), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A line is read up to the start of the next, so its line end is checked too. Each entry
        // adds a '\n', so even the last one has a following line to bound it.
        const sptr_t begin = item.send(SCI_POSITIONFROMLINE, i);
        const sptr_t end = item.send(SCI_POSITIONFROMLINE, i + 1);
        for (sptr_t position = begin; position < end; ++position)
            ASSERT_EQ(item.send(SCI_GETSTYLEAT, uptr_t(position)), lines[i].style)
                << "line " << i + 1 << " \"" << lines[i].text << "\" byte " << position - begin;
    }
}

TEST(Chat_lexer, marker_fences_and_roles)
{
    // After "::::" a shorter ":::" is body text, and only the "::::" line ends that block. A fence
    // with an empty or quoted role still opens a block, styled 8.
    expect_line_styles({
        {"#!qvx-chat 1", 1},
        {"::: user", 2},
        {"hello", 0},
        {":::", 9},
        {":::: assistant", 3},
        {":::", 0},
        {"::: tool inside a block is body text", 0},
        {"::::", 9},
        {":::x", 0},
        {"::: ", 8},
        {"body of an unnamed block", 0},
        {":::", 9},
        {"::: \"user\"", 8},
        {"quoted role", 0},
        {":::", 9},
        {"::: tool", 5},
        {"tool output", 10},
        {":::", 9},
        {"::: \"quoted \\\" role\" commentary /reasoning", 6},
        {"quoted tokens keep their spaces", 11},
        {":::", 9},
        {"::: assistant commentary /reasoning", 6},
        {"thinking", 11},
        {":::", 9},
        {"::: assistant commentary note", 4},
        {"aside", 12},
        {":::", 9},
        {"::: assistant final /attachment", 7},
        {"file", 13},
        {":::", 9},
        {"::: other /tool-call", 5},
        {":::", 9},
        {"#!qvx-chat 1", 0},
    });
}

TEST(Chat_lexer, marker_counts_only_on_the_first_line)
{
    ASSERT_NO_FATAL_FAILURE(expect_line_styles({{"plain", 0}, {"#!qvx-chat 1", 0}}));
    // One trailing space is enough to make the marker plain text.
    ASSERT_NO_FATAL_FAILURE(expect_line_styles({{"#!qvx-chat 1 ", 0}}));
}

TEST(Chat_lexer, unterminated_block_styles_the_rest_as_its_body)
{
    // The last entry is empty, so its single byte, the line end, must still carry the body style.
    ASSERT_NO_FATAL_FAILURE(expect_line_styles({{":::: tool", 5}, {"a", 10}, {":::", 10}, {"", 10}}));
}

TEST(Chat_lexer, answers_the_lexer_interface)
{
    Scintilla::ILexer5* chat = qvx::text::create_qvx_chat_lexer();
    EXPECT_EQ(chat->Version(), 3);
    EXPECT_STREQ(chat->GetName(), "qvx_chat");
    EXPECT_EQ(chat->NamedStyles(), 14);
    EXPECT_STREQ(chat->NameOfStyle(13), "attachment-body");
    EXPECT_STREQ(chat->NameOfStyle(0), "default");
    // With 14 styles the numbers run from 0 to 13, so 14 is the first one out of range and falls
    // back to "default".
    EXPECT_STREQ(chat->NameOfStyle(14), "default");
    EXPECT_STREQ(chat->TagsOfStyle(10), "tool-body");
    chat->Release();
}

}
