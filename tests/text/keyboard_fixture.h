/*
 * Puts an editor item into an active window and lets a test type into it. SetUp creates the item
 * without a session; a test then calls `bind`, which opens a file, binds its session and chooses
 * the key scheme, and from there `key` sends keys through the window. The item is a
 * `Counting_item`, so tests can also see which undo and replace messages a command sent.
 */
#pragma once

#include "tests/text/session_fixture.h"
#include "text/qvx_text_document_item.h"
#include "text/qvx_text_editor_input.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace text_test {

// Counts the undo brackets that reach the editor.
class Counting_item : public QVX_text_document_item {
public:
    using QVX_text_document_item::QVX_text_document_item;
    // Counts before passing the message on, whatever the engine makes of it. The method is const,
    // hence the mutable counters.
    sptr_t send(unsigned int message, uptr_t wParam = 0, sptr_t lParam = 0) const override
    {
        if (message == SCI_BEGINUNDOACTION)
            ++begins;
        else if (message == SCI_ENDUNDOACTION)
            ++ends;
        else if (message == SCI_REPLACETARGET)
            ++replacements;
        return QVX_text_document_item::send(message, wParam, lParam);
    }
    mutable int begins = 0;
    mutable int ends = 0;
    mutable int replacements = 0;
};

// An editor item bound to a file's session in an active window, keys sent to the window.
class Keyboard_fixture : public Session_fixture {
protected:
    void SetUp() override
    {
        Session_fixture::SetUp();
        // On macOS Qt otherwise reports Command as Control; with this, Qt::ControlModifier means
        // the Control key there too.
        QCoreApplication::setAttribute(Qt::AA_MacDontSwapCtrlAndMeta);
        window.resize(640, 480);
        item = new Counting_item(window.contentItem());
        item->setSize(window.size());
        window.show();
        window.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        item->forceActiveFocus();
        QGuiApplication::clipboard()->clear();
    }

    void TearDown() override
    {
        // The item goes before the session it is bound to. It may be null after a test deleted it,
        // which delete accepts.
        delete item;
        session.reset();
    }

    // Destroys the session of an earlier call, so unbind the item before binding again. A failed
    // assertion leaves only this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void bind(const QString& name, const QByteArray& bytes, const QString& scheme)
    {
        session = open(write(name, bytes));
        session->add_view(QStringLiteral("view-1"));
        item->set_view_id(QStringLiteral("view-1"));
        item->set_session(session.get());
        item->set_editor_keybindings(scheme);
        ASSERT_EQ(item->editor_keybindings(), scheme);
    }

    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&window, Qt::Key(key), modifiers);
    }

    void select(long anchor, long caret) { item->send(SCI_SETSEL, uptr_t(anchor), caret); }
    long caret() const { return item->send(SCI_GETCURRENTPOS); }
    QByteArray text() const { return item->text().toUtf8(); }
    QVX_text_editor_input& layer() const { return item->keyboard_layer(); }
    static QString clipboard_text() { return QGuiApplication::clipboard()->text(); }
    static bool clipboard_tagged()
    {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasFormat(QStringLiteral("VisualStudioEditorOperationsLineCutCopyClipboardTag"));
    }

    QQuickWindow window;
    Counting_item* item = nullptr;
    std::unique_ptr<QVX_text_document_session> session;
};

}
