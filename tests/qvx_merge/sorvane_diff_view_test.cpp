#include "app/sorvane_diff_view.h"
#include "quillpane/quillpane_item.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

QByteArray lexer_of(const sorvane::Sorvane_diff_view& view, const char* pane_name)
{
    auto* pane = view.findChild<Quillpane_item*>(QLatin1String(pane_name));
    QByteArray name(pane->send(SCI_GETLEXERLANGUAGE, 0, 0), '\0');
    pane->send(SCI_GETLEXERLANGUAGE, 0, reinterpret_cast<sptr_t>(name.data()));
    return name;
}

// The application's view colours both panes by the side's path, the program's own formats included; a
// file that exists on one side only lends its path to the other.
TEST(Sorvane_diff_view, panes_take_the_syntax_of_the_file_that_exists)
{
    struct Case {
        const char* title;
        const char* diff;
        const char* lexer;
    };
    const Case cases[] = {
        {"a new log file", "--- /dev/null\n+++ b/run.qvx_log\n@@ -0,0 +1,2 @@\n+one\n+two\n", "qvx_log"},
        {"a deleted C++ file", "--- a/gone.cpp\n+++ /dev/null\n@@ -1,2 +0,0 @@\n-int a;\n-int b;\n", "cpp"},
    };
    sorvane::Sorvane_diff_view view;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(view.load_unified_diff(QString::fromUtf8(c.diff)));
        EXPECT_EQ(lexer_of(view, "qvx_merge_left_text"), c.lexer);
        EXPECT_EQ(lexer_of(view, "qvx_merge_right_text"), c.lexer);
    }
    ASSERT_TRUE(view.load_texts("a", false, "b", false, QStringLiteral("notes.qvx_chat")));
    EXPECT_EQ(lexer_of(view, "qvx_merge_left_text"), "qvx_chat");
}

}
