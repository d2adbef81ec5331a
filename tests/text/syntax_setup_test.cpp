/*
 * Checks that a file name leads to the right lexer, comment tokens and colours in an editor item.
 * Tests configure an item and then ask Scintilla for the lexer name, the style at a position or
 * the look of a style. Counters of created lexers, shared across tests and therefore compared as
 * differences, show when a lexer is kept instead of built again.
 */
#include "quillpane/quillpane_item.h"
#include "tests/text/lexer_creation_counter.h"
#include "text/default_syntax.h"
#include "text/document_syntax.h"

#include <SciLexer.h>

#include <QColor>

#include <gtest/gtest.h>

namespace {

using text_test::lexer_creations;

QByteArray lexer_of(const Quillpane_item& item)
{
    // The first call, with a null pointer, only returns the length. One byte is added for the
    // terminating null, which the last line cuts off again.
    QByteArray name(item.send(SCI_GETLEXERLANGUAGE, 0, 0) + 1, '\0');
    item.send(SCI_GETLEXERLANGUAGE, 0, reinterpret_cast<sptr_t>(name.data()));
    return QByteArray(name.constData());
}

long colour(const char* text)
{
    const QColor parsed{QLatin1String(text)};
    // Scintilla keeps red in the lowest byte, so "#569cd6" becomes 0xd69c56.
    return long(parsed.red()) | long(parsed.green()) << 8 | long(parsed.blue()) << 16;
}

bool all_style_zero(const Quillpane_item& item)
{
    // Style 0 throughout means that no lexer has marked anything. An empty document also counts as
    // all zero.
    for (sptr_t position = 0; position < item.send(SCI_GETLENGTH); ++position) {
        if (item.send(SCI_GETSTYLEAT, uptr_t(position)) != 0)
            return false;
    }
    return true;
}

TEST(Syntax_setup, file_names_choose_lexer_and_comment_tokens)
{
    struct Case {
        const char* file_name;
        const char* lexer;
        const char* line_comment;
        const char* block_open;
        const char* block_close;
    };
    // Letter case does not matter, and the last extension decides. The full name CMakeLists.txt
    // wins over its .txt extension, and ".JSON" counts as an extension though nothing precedes it.
    // A file can have comment tokens without a lexer, as app.ts shows.
    const Case cases[] = {
        {"/a/b/CMAKELISTS.TXT", "cmake", "#", "#[[", "]]"},
        {"tools/build.cmake", "cmake", "#", "#[[", "]]"},
        {"Notes.TXT", "null", "", "", ""},
        {"settings.JSON", "json", "", "", ""},
        {".JSON", "json", "", "", ""},
        {"tsconfig.jsonc", "json", "//", "/*", "*/"},
        {"graph.jsonld", "json", "", "", ""},
        {"app.ts", "null", "//", "/*", "*/"},
        {"Makefile", "null", "", "", ""},
        {"run.log.QVX_LOG", "qvx_log", "", "", ""},
        {"talk.qvx_chat", "qvx_chat", "", "", ""},
        {"main.c", "cpp", "//", "/*", "*/"},
        {"Main.QML", "cpp", "//", "/*", "*/"},
        {"setup.py", "python", "#", "", ""},
        {"lib.rs", "rust", "//", "/*", "*/"},
        {"page.html", "null", "", "<!--", "-->"},
        {"query.sql", "null", "--", "/*", "*/"},
        {"init.vim", "null", "\"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file_name);
        Quillpane_item item;
        // Contains a number, a comment, a string and a hash, so that a lexer wrongly chosen for a
        // "null" case would have something to style.
        item.set_text(QStringLiteral("int x = 1; // note\n\"text\" # hash\n"));
        qvx::text::configure_document_syntax(item, QString::fromUtf8(c.file_name), false);
        EXPECT_EQ(lexer_of(item), c.lexer);
        const qvx::text::Comment_syntax comments =
            qvx::text::document_comment_syntax(item, QString::fromUtf8(c.file_name));
        EXPECT_STREQ(comments.line_comment, c.line_comment);
        EXPECT_STREQ(comments.block_open, c.block_open);
        EXPECT_STREQ(comments.block_close, c.block_close);
        if (QByteArray(c.lexer) == "null") {
            EXPECT_TRUE(all_style_zero(item));
        }
    }
}

// For a C file the tokens depend on the lexer set in the item, not on the name alone: "main.c"
// gives "//" after configuring, while "a.c" on an untouched item gives nothing.
TEST(Syntax_setup, comment_tokens_from_the_lexer_wait_for_the_set_up)
{
    Quillpane_item item;
    const qvx::text::Comment_syntax before = qvx::text::document_comment_syntax(item, QStringLiteral("a.c"));
    EXPECT_STREQ(before.line_comment, "");
    EXPECT_STREQ(before.block_open, "");
    EXPECT_STREQ(before.block_close, "");
}

TEST(Syntax_setup, every_named_lexilla_lexer_is_built_in)
{
    const std::pair<const char*, const char*> names[] = {
        {"plain.txt", "null"},       {"a.cpp", "cpp"}, {"a.json", "json"}, {"a.py", "python"},
        {"CMakeLists.txt", "cmake"}, {"a.rs", "rust"},
    };
    for (const auto& [file_name, lexer] : names) {
        Quillpane_item item;
        quillpane::configure_default_syntax(item, QString::fromLatin1(file_name), false);
        EXPECT_EQ(lexer_of(item), lexer) << file_name;
    }
}

TEST(Syntax_setup_death, lexer_that_cannot_be_created_is_fatal)
{
    // The threadsafe style runs the test binary again for the child process instead of just
    // continuing after a fork. The lexer is refused inside the death statement, so the refusal
    // stays in the child and later tests can still create it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            text_test::refuse_lexer("rust");
            Quillpane_item item;
            quillpane::configure_default_syntax(item, QStringLiteral("lib.rs"), false);
        },
        "Could not create the requested document lexer: rust");
}

TEST(Syntax_setup, dark_mode_switch_keeps_the_lexer_and_changes_colours)
{
    Quillpane_item item;
    item.set_text(QStringLiteral("int main() { return 0; } // done\n"));
    const int lexilla_before = lexer_creations().lexilla;
    qvx::text::configure_document_syntax(item, QStringLiteral("main.cpp"), false);
    // Position 0 lies in the keyword "int". Its style number is read from the item and used again
    // below, which also shows that the switch leaves the styling of the text alone.
    const sptr_t keyword_style = item.send(SCI_GETSTYLEAT, 0);
    EXPECT_EQ(item.send(SCI_STYLEGETFORE, uptr_t(keyword_style)), colour("#0000ff"));
    EXPECT_EQ(item.send(SCI_STYLEGETBOLD, uptr_t(keyword_style)), 1);

    qvx::text::configure_document_syntax(item, QStringLiteral("main.cpp"), true);
    // Two set-ups, light and dark, but only one new lexer.
    EXPECT_EQ(lexer_creations().lexilla, lexilla_before + 1);
    EXPECT_EQ(lexer_of(item), "cpp");
    EXPECT_EQ(item.send(SCI_GETSTYLEAT, 0), keyword_style);
    EXPECT_EQ(item.send(SCI_STYLEGETFORE, uptr_t(keyword_style)), colour("#569cd6"));

    const int log_before = lexer_creations().qvx_log;
    qvx::text::configure_document_syntax(item, QStringLiteral("run.qvx_log"), false);
    qvx::text::configure_document_syntax(item, QStringLiteral("run.qvx_log"), true);
    EXPECT_EQ(lexer_creations().qvx_log, log_before + 1);
    EXPECT_EQ(item.send(SCI_STYLEGETFORE, 1), colour("#9cdcfe"));
    EXPECT_EQ(item.send(SCI_STYLEGETBOLD, 1), 1);
}

TEST(Syntax_setup, comments_are_comments_in_jsonc_only)
{
    Quillpane_item item;
    const QByteArray text = "{\"a\": 1 // note\n}\n";
    item.set_text(QString::fromUtf8(text));
    // The text is plain ASCII, so the byte index, 8, is also the document position.
    const sptr_t comment = text.indexOf("//");

    qvx::text::configure_document_syntax(item, QStringLiteral("settings.jsonc"), false);
    EXPECT_EQ(item.send(SCI_GETSTYLEAT, uptr_t(comment)), SCE_JSON_LINECOMMENT);
    const int created = lexer_creations().lexilla;
    // The same item goes from jsonc to json without a new lexer, yet the comment must now be
    // styled as an error. The permission for comments therefore has to be updated on the existing
    // lexer and the text styled again.
    qvx::text::configure_document_syntax(item, QStringLiteral("settings.json"), false);
    EXPECT_EQ(item.send(SCI_GETSTYLEAT, uptr_t(comment)), SCE_JSON_ERROR);
    EXPECT_EQ(lexer_creations().lexilla, created);
}

TEST(Syntax_setup, reset_gives_every_lexer_style_the_default_look)
{
    Quillpane_item item;
    item.send(SCI_STYLESETFORE, STYLE_DEFAULT, colour("#123456"));
    item.send(SCI_STYLESETITALIC, STYLE_DEFAULT, 1);
    // Style 5 gets a look of its own so that the reset has something to overwrite.
    item.send(SCI_STYLESETFORE, 5, colour("#ff0000"));
    item.send(SCI_STYLESETBOLD, 5, 1);
    item.send(SCI_STYLESETFORE, STYLE_LINENUMBER, colour("#00ff00"));

    quillpane::reset_syntax_styles(item);
    // The samples lie on both sides of Scintilla's predefined styles, 32 to 39. The line number
    // style is one of those and keeps its colour.
    for (int style : {0, 5, 31, 40, 255}) {
        EXPECT_EQ(item.send(SCI_STYLEGETFORE, uptr_t(style)), colour("#123456")) << style;
        EXPECT_EQ(item.send(SCI_STYLEGETBOLD, uptr_t(style)), 0) << style;
        EXPECT_EQ(item.send(SCI_STYLEGETITALIC, uptr_t(style)), 1) << style;
    }
    EXPECT_EQ(item.send(SCI_STYLEGETFORE, STYLE_LINENUMBER), colour("#00ff00"));
}

}
