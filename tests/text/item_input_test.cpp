/*
 * Checks how the editor item answers keys, scroll requests and pointer positions once a file's
 * session is bound to it. The tests bind a small text, press keys on the window or call the item
 * directly, and read the result from the item's signals, from the engine's state through `send`,
 * or from the session's text. Keys go to the item with the active focus, so the test that has two
 * items in the window moves the focus itself.
 */
#include "tests/text/keyboard_fixture.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

namespace text_test {
namespace {

using Item_input = Keyboard_fixture;

TEST_F(Item_input, the_bookmark_keys_are_control_with_m_comma_and_period)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "abc\n", QStringLiteral("default")));
    EXPECT_TRUE(item->is_bookmark_key(Qt::Key_M, Qt::ControlModifier));
    EXPECT_TRUE(item->is_bookmark_key(Qt::Key_Comma, Qt::ControlModifier));
    EXPECT_TRUE(item->is_bookmark_key(Qt::Key_Period, Qt::ControlModifier));
    // The modifiers must match exactly: Shift added to Control+M, or Meta in its place, makes it
    // another key.
    EXPECT_FALSE(item->is_bookmark_key(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(item->is_bookmark_key(Qt::Key_M, Qt::MetaModifier));
    EXPECT_FALSE(item->is_bookmark_key(Qt::Key_N, Qt::ControlModifier));
}

TEST_F(Item_input, control_m_goes_to_the_layer_in_vim)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "abc\n", QStringLiteral("vim")));
    // Qt asks with ShortcutOverride before it looks for a shortcut, and accepting it makes the key
    // arrive as an ordinary key press. Otherwise a shortcut on Ctrl+M could take the key before
    // the layer sees it.
    QKeyEvent override_event(QEvent::ShortcutOverride, Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(QCoreApplication::sendEvent(item, &override_event));
    EXPECT_TRUE(override_event.isAccepted());
    EXPECT_EQ(layer().resolve(override_event).action, qvx::text_keybindings::Action::toggle_bookmark);
}

TEST_F(Item_input, control_keys_of_the_default_scheme)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "abc\n", QStringLiteral("default")));
    QSignalSpy save(item, &QVX_text_document_item::save_requested);
    QSignalSpy reload(item, &QVX_text_document_item::reload_requested);
    key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(save.count(), 1);
    key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(reload.count(), 1);
    key(Qt::Key_A, Qt::ControlModifier);
    // Select all includes the line break: "abc\n" is four bytes, so the selection ends at 4.
    EXPECT_EQ(item->send(SCI_GETSELECTIONEND), 4);
    EXPECT_EQ(text(), "abc\n");
}

// The engine's key handler reads the application's modifier state, not the event's. Delivery of a key
// event to the engine's widget sets that state from the event, so the engine still sees the modifiers of
// each event it is given, also of events sent without the modifier keys pressed first.
TEST_F(Item_input, the_editor_takes_modifiers_from_the_key_event)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), "abc\n", QStringLiteral("default")));
    // From 0, Shift+End extends to the end of the line: the anchor stays at 0 and the caret goes
    // to 3, before the line break.
    QTest::sendKeyEvent(QTest::Click, &window, Qt::Key_End, QString(), Qt::ShiftModifier);
    EXPECT_EQ(item->send(SCI_GETANCHOR), 0);
    EXPECT_EQ(caret(), 3);
    QTest::sendKeyEvent(QTest::Click, &window, Qt::Key_Left, QString(), Qt::ControlModifier);
    EXPECT_TRUE(item->send(SCI_GETSELECTIONEMPTY));
    EXPECT_EQ(caret(), 0);
}

TEST_F(Item_input, scrolling_to_a_line_needs_the_line_and_the_view)
{
    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("a.txt"), QByteArray(200, '\n'), QStringLiteral("default")));
    // Lines count from 1 here and 200 line breaks make 201 lines, so 0 and 202 are refused while 1
    // and 201 are the ends of the range. The engine's first visible line counts from 0.
    EXPECT_FALSE(item->scroll_to_line(202));
    EXPECT_FALSE(item->scroll_to_line(0));
    EXPECT_TRUE(item->scroll_to_line(1));
    EXPECT_EQ(item->send(SCI_GETFIRSTVISIBLELINE), 0);
    EXPECT_TRUE(item->scroll_to_line(201));
    EXPECT_FALSE(item->reveal_match(0, 0, 0));
    EXPECT_FALSE(item->reveal_match(1, -1, 0));
    item->set_view_id(QStringLiteral("other"));
    EXPECT_FALSE(item->scroll_to_line(1));
    EXPECT_FALSE(item->reveal_line(1));
}

// The pointer over a byte of "$el.$x": script files join dollar signs to their names.
TEST_F(Item_input, the_symbol_under_the_pointer)
{
    struct Case {
        QString file;
        long byte;
        QString symbol;
        QString start;
    };
    // The dollar signs are bytes 0 and 4. In a.js byte 1 gives "$el" from 0; in a.c it gives "el"
    // from 1, and the dollar sign at 4 belongs to no symbol, so nothing is found there.
    const Case cases[] = {
        {QStringLiteral("a.js"), 1, QStringLiteral("$el"), QStringLiteral("0")},
        {QStringLiteral("a.js"), 4, QStringLiteral("$x"), QStringLiteral("4")},
        {QStringLiteral("a.c"), 1, QStringLiteral("el"), QStringLiteral("1")},
        {QStringLiteral("a.c"), 4, QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString() + " " + std::to_string(c.byte));
        ASSERT_NO_FATAL_FAILURE(bind(c.file, "$el.$x\n", QStringLiteral("default")));
        // A little inside the character, so that the point does not fall on the edge shared with
        // its neighbour.
        const qreal x = item->send(SCI_POINTXFROMPOSITION, 0, c.byte) + 1;
        const qreal y = item->send(SCI_POINTYFROMPOSITION, 0, c.byte) + 2;
        const QVariantMap context = item->symbol_navigation_context_at(item->mapToGlobal(QPointF(x, y)));
        EXPECT_EQ(context.value(QStringLiteral("symbol")).toString(), c.symbol);
        EXPECT_EQ(context.value(QStringLiteral("symbol_start")).toString(), c.start);
        if (!context.isEmpty()) {
            EXPECT_EQ(context.value(QStringLiteral("line")).toLongLong(), 1);
            EXPECT_TRUE(item->symbol_navigation_context_is_current(context));
            // Typing changes the document, which makes a context taken before it stale.
            key(Qt::Key_Z);
            EXPECT_FALSE(item->symbol_navigation_context_is_current(context));
        }
        // The next `bind` destroys the session it replaces, so the item lets go of it first.
        item->set_session(nullptr);
    }
}

// A handler of a request signal may rebind or delete the item while the key is being handled.
TEST_F(Item_input, a_request_handler_that_rebinds_or_deletes_the_item_stops_the_command)
{
    QQmlEngine engine;
    qmlRegisterType<QVX_text_document_item>("QVX_Framework", 1, 0, "QVX_Text_document_item");
    QQmlComponent component(&engine);
    // The handler rebinds the item from within the signal: Ctrl+S emits save_requested, and
    // `session` is already `next` when the emitting code goes on.
    component.setData(
        "import QVX_Framework 1.0\n"
        "QVX_Text_document_item { property var next: null; onSave_requested: session = next }\n",
        QUrl());
    std::unique_ptr<QObject> created(component.create());
    ASSERT_TRUE(created) << component.errorString().toStdString();
    auto* qml_item = qobject_cast<QVX_text_document_item*>(created.get());
    qml_item->setParentItem(window.contentItem());
    session = open(write(QStringLiteral("a.txt"), "abc\n"));
    auto other = std::make_unique<QVX_text_document_session>(QStringLiteral("doc-2"));
    qml_item->set_session(session.get());
    qml_item->setProperty("next", QVariant::fromValue(other.get()));
    qml_item->set_editor_keybindings(QStringLiteral("vscode"));
    qml_item->forceActiveFocus();
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(qml_item->session(), other.get());
    // This key belongs to the new session; the first one must keep its text.
    key(Qt::Key_X);
    EXPECT_EQ(session->document_text(), QStringLiteral("abc\n"));
    // Deletes the item before `other`, the session it is bound to, which is declared later and
    // would otherwise be destroyed first.
    created.reset();

    ASSERT_NO_FATAL_FAILURE(bind(QStringLiteral("b.txt"), "abc\n", QStringLiteral("vscode")));
    // The QML item had taken the focus, and the fixture's item needs it back to receive Ctrl+W.
    item->forceActiveFocus();
    QObject::connect(item, &QVX_text_document_item::close_requested, item, [this] {
        delete item;
        item = nullptr;
    });
    // A click is a press and a release: the press deletes the item, and the release then comes to
    // a window without it. The handler also clears `item`, so TearDown does not delete it again.
    key(Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(item, nullptr);
}

}
}
