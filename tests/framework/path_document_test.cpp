/*
 * Drives Path_document against the QTextDocument of a real QML TextEdit, and Path_document_layout
 * directly on that same document. The fixture builds a new TextEdit for each test. Path_document
 * installs its layout from the event loop, so tests that go through it call run_queued_calls()
 * before they look at installed_layout(). The geometry tests set a layout themselves and then
 * compare block rectangles and hit positions.
 */
#include "framework/path_document.h"
#include "framework/path_document_layout.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>

namespace {

using qvx::text_layout::Path_document;
using qvx::text_layout::Path_document_layout;
using qvx::text_layout::Path_syntax;

void run_queued_calls()
{
    // The second pass gives a turn to work that the first one left queued.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class Path_document_fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nTextEdit { width: 200; wrapMode: TextEdit.Wrap }", QUrl());
        // create() returns null when the QML fails to load, and the cast gives null for a root
        // that is not an item; both end in the assertion below, with the component's error text.
        edit.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(edit) << component.errorString().toStdString();
        // The TextEdit owns this object, so the pointer is good only while edit lives.
        text_document = edit->property("textDocument").value<QQuickTextDocument*>();
        ASSERT_TRUE(text_document);
        document().setTextWidth(200);
    }

    QTextDocument& document() { return *text_document->textDocument(); }

    // The cast gives null for a layout of another class, such as the one TextEdit brings along, so
    // null here means that no path layout is installed.
    Path_document_layout* installed_layout()
    {
        return qobject_cast<Path_document_layout*>(document().documentLayout());
    }

    QQmlEngine engine;
    // Declared after the engine so that it is destroyed before it.
    std::unique_ptr<QQuickItem> edit;
    QQuickTextDocument* text_document = nullptr;
};

TEST_F(Path_document_fixture, option_changes_in_one_turn_install_once)
{
    Path_document path_document;
    path_document.set_document(text_document);
    // set_document() only queues the installation; the old layout is still in place when it
    // returns.
    EXPECT_EQ(installed_layout(), nullptr);
    run_queued_calls();
    ASSERT_NE(installed_layout(), nullptr);

    // contentsChanged serves as the count of installs: three setters in one turn must give one
    // signal, not three.
    QSignalSpy installs(&document(), &QTextDocument::contentsChanged);
    path_document.set_paths({"/a"});
    path_document.set_detect_paths(true);
    path_document.set_path_syntax(Path_document::WINDOWS);
    run_queued_calls();
    EXPECT_EQ(installs.count(), 1);
}

TEST_F(Path_document_fixture, a_second_path_document_reuses_the_layout)
{
    Path_document first;
    first.set_document(text_document);
    run_queued_calls();
    Path_document_layout* layout = installed_layout();
    ASSERT_NE(layout, nullptr);
    const QString text = "see /usr/local/share/sorvane-log/plug-ins/x-y";
    document().setPlainText(text);

    Path_document second;
    second.set_detect_paths(true);
    second.set_document(text_document);
    run_queued_calls();
    // The same pointer shows that the second object took over the layout it found, with its own
    // options, instead of replacing it.
    EXPECT_EQ(installed_layout(), layout);
    // The detected path now breaks only after its slashes.
    document().setTextWidth(110);
    const QTextLayout* block_layout = document().begin().layout();
    // With fewer lines the loop below would check next to nothing.
    ASSERT_GT(block_layout->lineCount(), 2);
    for (int i = 1; i < block_layout->lineCount(); ++i) {
        // "see " fills positions 0 to 3, so a line may start at 4, where the path begins, or right
        // after a slash. The hyphens in "sorvane-log" and "plug-ins" would be ordinary break
        // places and must not be used.
        const int start = block_layout->lineAt(i).textStart();
        EXPECT_TRUE(start == 4 || text[start - 1] == '/') << text.mid(start).toStdString();
    }
}

TEST_F(Path_document_fixture, held_options_mark_nothing_dirty)
{
    auto* layout = new Path_document_layout(&document(), {"/a"}, Path_syntax::POSIX, true);
    // The document takes ownership of the layout and deletes the one it replaces.
    document().setDocumentLayout(layout);
    QSignalSpy passes(layout, &QAbstractTextDocumentLayout::update);
    // These are the values the constructor received, so no update may be requested; below, the
    // changed detection flag alone must request exactly one.
    layout->set_path_options({"/a"}, Path_syntax::POSIX, true);
    EXPECT_EQ(passes.count(), 0);
    layout->set_path_options({"/a"}, Path_syntax::POSIX, false);
    EXPECT_EQ(passes.count(), 1);
}

TEST_F(Path_document_fixture, margins_between_blocks_collapse_and_empty_blocks_are_one_line_high)
{
    document().setDocumentLayout(new Path_document_layout(&document(), {}, Path_syntax::NATIVE, false));
    // Three blocks, the middle one empty. The cursor starts in the first.
    document().setPlainText("first\n\nthird");
    QTextCursor cursor(&document());
    QTextBlockFormat first;
    first.setBottomMargin(10);
    cursor.setBlockFormat(first);
    cursor.movePosition(QTextCursor::NextBlock);
    QTextBlockFormat second;
    second.setTopMargin(4);
    cursor.setBlockFormat(second);

    auto* layout = document().documentLayout();
    const QTextBlock block_1 = document().begin();
    const QTextBlock block_2 = block_1.next();
    const QRectF rect_1 = layout->blockBoundingRect(block_1);
    const QRectF rect_2 = layout->blockBoundingRect(block_2);
    // The margins are 10 below the first block and 4 above the second; the gap is the larger of
    // them, 10, and not their sum, 14.
    EXPECT_DOUBLE_EQ(rect_2.top() - rect_1.bottom(), 10);
    EXPECT_DOUBLE_EQ(rect_2.height(), rect_1.height());
    EXPECT_EQ(layout->frameBoundingRect(document().rootFrame()).size(), layout->documentSize());
}

TEST_F(Path_document_fixture, hit_tests_stay_inside_the_text)
{
    document().setDocumentLayout(new Path_document_layout(&document(), {}, Path_syntax::NATIVE, false));
    document().setPlainText("short\nsecond line");
    auto* layout = document().documentLayout();
    const QTextBlock first = document().begin();
    const QRectF rect = layout->blockBoundingRect(first);
    // 190 is within the text width of 200 but well past the end of "short", so an exact hit fails
    // and a fuzzy one settles on the end of the line.
    const QPointF right_of_text(rect.left() + 190, rect.center().y());
    EXPECT_EQ(layout->hitTest(right_of_text, Qt::ExactHit), -1);
    // A block's length counts its separator: "short" has length 6, so the last cursor position is
    // 0 + 6 - 1 = 5.
    EXPECT_EQ(layout->hitTest(right_of_text, Qt::FuzzyHit), first.position() + first.length() - 1);
    EXPECT_EQ(layout->hitTest(QPointF(rect.left() + 1, rect.center().y()), Qt::ExactHit), 0);
    const QTextBlock second = first.next();
    // A point below and to the right of everything lands at the end of the last block: 6 + 12 - 1
    // = 17.
    EXPECT_EQ(layout->hitTest(QPointF(500, 1000), Qt::FuzzyHit), second.position() + second.length() - 1);
}

TEST_F(Path_document_fixture, without_a_live_document_nothing_is_installed)
{
    Path_document path_document;
    // No document has been set, so this call must do nothing.
    path_document.install_document();
    run_queued_calls();
    EXPECT_EQ(installed_layout(), nullptr);

    path_document.set_document(text_document);
    // The document dies while an installation is still queued. The queued call then has to find no
    // document, and the fixture's document() must not be used from here on.
    edit.reset();
    EXPECT_EQ(path_document.document(), nullptr);
    run_queued_calls();
}

}
