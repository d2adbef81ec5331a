/*
 * Checks that a managed text input listens to the clipboard only while it can be seen and used,
 * and that it never shows a stale paste state once it is back. The tests watch two things: the
 * number of receivers on the clipboard's change signal, which drops by one when a managed input
 * goes out of view, and the input's canPaste property, which tells whether it has heard of a
 * change. The fixture builds inputs in a shown window and attaches a notifications object to one
 * of them in the order a QML engine would use.
 */
#include "qvx_qml_chrome/qvx_text_input_clipboard_notifications.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// How many connections the clipboard's change signal has, read without touching them (taking them off and
// back would leave the object under test holding handles to connections that no longer exist).
class Clipboard_receivers : public QObject {
public:
    static int count()
    {
        // receivers() is a protected member of QObject, so it has to be called from a derived
        // class and through a pointer of that class's type.
        QObject* clipboard = QGuiApplication::clipboard();
        return static_cast<Clipboard_receivers*>(clipboard)->receivers(SIGNAL(dataChanged()));
    }
};

bool can_paste(QQuickItem* input)
{
    return input->property("canPaste").toBool();
}

class Clipboard_notifications : public testing::Test {
protected:
    void SetUp() override
    {
        // With an empty clipboard a new input starts out unable to paste, so a later setText()
        // flips canPaste and shows whether the input heard it.
        QGuiApplication::clipboard()->clear();
        window.resize(200, 100);
        window.show();
        first = make_input();
        second = make_input();
    }

    QQuickItem* make_input()
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nTextInput { width: 50; height: 20 }", QUrl());
        auto* item = qobject_cast<QQuickItem*>(component.create());
        // The QObject parent gives the item an owner that deletes it with the window; the visual
        // parent set next puts it in the scene, from which it takes its visibility and enabled
        // state.
        item->setParent(window.contentItem());
        item->setParentItem(window.contentItem());
        // Read once, so the input holds a paste state that a missed change would leave stale.
        can_paste(item);
        return item;
    }

    // The target is set between classBegin() and componentComplete(), as for a property written in
    // QML, so the input is bound only when componentComplete() runs.
    std::unique_ptr<QVX_Text_input_clipboard_notifications> manage(QQuickItem* input)
    {
        auto notifications = std::make_unique<QVX_Text_input_clipboard_notifications>();
        notifications->classBegin();
        notifications->set_target(input);
        notifications->componentComplete();
        return notifications;
    }

    // Declared before the window so that it is destroyed after it: the inputs belong to the
    // window's content item and go while their engine still exists.
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* first = nullptr;
    QQuickItem* second = nullptr;
};

TEST_F(Clipboard_notifications, an_input_out_of_view_misses_changes_and_catches_up_once_shown_again)
{
    struct Case {
        const char* name;
        std::function<void(QQuickItem*, QVX_Text_input_clipboard_notifications&, bool)> set_presented;
    };
    const Case cases[] = {
        {"hidden", [](QQuickItem* input, auto&, bool on) { input->setVisible(on); }},
        {"disabled", [](QQuickItem* input, auto&, bool on) { input->setEnabled(on); }},
        {"not presented by its owner", [](QQuickItem*, QVX_Text_input_clipboard_notifications& n,
                                          bool on) { n.set_presentation_active(on); }},
        {"window hidden", [](QQuickItem* input, auto&, bool on) { input->window()->setVisible(on); }},
    };
    // Inputs of earlier rounds live on under the window and keep their own connections, so the
    // baseline is counted anew in each round, after the round's input is made.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->clear();
        QQuickItem* input = make_input();
        const int unmanaged = Clipboard_receivers::count();
        auto notifications = manage(input);
        ASSERT_TRUE(notifications->supported());
        EXPECT_EQ(Clipboard_receivers::count(), unmanaged);

        // Only the managed input gives up its connection, hence minus one. Even when the whole
        // window is hidden, the unmanaged inputs stay connected.
        c.set_presented(input, *notifications, false);
        EXPECT_EQ(Clipboard_receivers::count(), unmanaged - 1);
        QGuiApplication::clipboard()->setText(QStringLiteral("copied"));
        // The clipboard holds text by now, so false here is the outdated answer of an input that
        // was not told.
        EXPECT_FALSE(can_paste(input));

        c.set_presented(input, *notifications, true);
        EXPECT_EQ(Clipboard_receivers::count(), unmanaged);
        // No clipboard change follows the return to view, so the input can only be up to date if
        // its paste state was refreshed on reconnecting.
        EXPECT_TRUE(can_paste(input));
        // Presenting it again changes nothing: there is never a second connection.
        notifications->set_presentation_active(false);
        notifications->set_presentation_active(true);
        EXPECT_EQ(Clipboard_receivers::count(), unmanaged);
    }
}

TEST_F(Clipboard_notifications, switching_the_target_gives_the_first_input_its_own_connection_back)
{
    const int unmanaged = Clipboard_receivers::count();
    auto notifications = manage(first);
    first->setVisible(false);
    ASSERT_EQ(Clipboard_receivers::count(), unmanaged - 1);

    // The first input's connection comes back and the visible second one keeps its own, so the
    // count returns to the baseline.
    notifications->set_target(second);
    EXPECT_TRUE(notifications->supported());
    EXPECT_EQ(notifications->target(), second);
    EXPECT_EQ(Clipboard_receivers::count(), unmanaged);
    // The first input hears the clipboard again even while hidden, as it would unmanaged.
    QGuiApplication::clipboard()->setText(QStringLiteral("copied"));
    EXPECT_TRUE(can_paste(first));

    second->setVisible(false);
    EXPECT_EQ(Clipboard_receivers::count(), unmanaged - 1);
}

TEST_F(Clipboard_notifications, releasing_a_live_input_restores_it_and_a_destroyed_one_leaves_no_target)
{
    const int unmanaged = Clipboard_receivers::count();
    {
        auto notifications = manage(first);
        first->setEnabled(false);
        // The input is still disabled when the scope ends, so the count checked after it can only
        // recover if destroying the notifications object restores the connection.
        ASSERT_EQ(Clipboard_receivers::count(), unmanaged - 1);
    }
    EXPECT_EQ(Clipboard_receivers::count(), unmanaged);

    auto notifications = manage(second);
    int supported_changes = 0;
    int target_changes = 0;
    QObject::connect(notifications.get(), &QVX_Text_input_clipboard_notifications::supported_changed,
                     [&] { ++supported_changes; });
    QObject::connect(notifications.get(), &QVX_Text_input_clipboard_notifications::target_changed,
                     [&] { ++target_changes; });
    // The target is destroyed while still managed; both properties change, and each must be
    // announced exactly once.
    delete second;
    EXPECT_FALSE(notifications->supported());
    EXPECT_EQ(notifications->target(), nullptr);
    EXPECT_EQ(supported_changes, 1);
    EXPECT_EQ(target_changes, 1);
}

TEST_F(Clipboard_notifications, an_item_without_a_paste_state_stays_unsupported)
{
    // Declared before the notifications object, so it outlives it and the release at the end of
    // the test still finds a live item.
    QQuickItem plain(window.contentItem());
    auto notifications = manage(&plain);
    EXPECT_FALSE(notifications->supported());
    EXPECT_EQ(notifications->target(), &plain);
}

TEST_F(Clipboard_notifications, binding_waits_for_the_component_to_complete)
{
    QVX_Text_input_clipboard_notifications notifications;
    notifications.classBegin();
    notifications.set_target(first);
    EXPECT_FALSE(notifications.supported());
    // Counted after set_target() but before completion, while the input still has its own
    // connection.
    const int unmanaged = Clipboard_receivers::count();
    notifications.componentComplete();
    EXPECT_TRUE(notifications.supported());
    first->setVisible(false);
    EXPECT_EQ(Clipboard_receivers::count(), unmanaged - 1);
}

}
