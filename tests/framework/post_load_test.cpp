/*
 * Runs qvx_post_load_init() on small QML scenes and checks the status it returns and the state in
 * which a window opens. The call reports an engine without a root object and a root that is not a
 * window by separate codes. For a window it returns before anything is visible, and the event loop
 * then shows it.
 */
#include "framework/qvx_app_startup.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Post_load, refuses_a_missing_root_and_leaves_a_non_window_root_unshown)
{
    // Nothing was loaded, so the engine has no root objects.
    QQmlApplicationEngine empty;
    EXPECT_EQ(qvx_post_load_init(&empty, qApp, nullptr, false, true), qvx_post_load_no_root);

    QQmlApplicationEngine item;
    item.loadData("import QtQuick\nItem {}\n");
    ASSERT_EQ(item.rootObjects().size(), 1);
    EXPECT_EQ(qvx_post_load_init(&item, qApp, nullptr, false, true), qvx_post_load_root_not_window);
}

TEST(Post_load, stated_visibility_mode_four_opens_maximized_and_others_normally)
{
    // Only mode 4 may maximize; 2 and 5 stand for the other values.
    for (const auto& [mode, maximized] :
         std::vector<std::pair<int, bool>>{{4, true}, {2, false}, {5, false}}) {
        SCOPED_TRACE(mode);
        // A new engine for each mode, so every window starts out without the state of the one
        // before.
        QQmlApplicationEngine engine;
        engine.loadData(
            QStringLiteral("import QtQuick\nWindow { property int initial_visibility_mode: %1 }\n")
                .arg(mode)
                .toUtf8());
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        ASSERT_TRUE(window);
        // Set up before the call so that the signal cannot be missed.
        QSignalSpy shown(window, &QWindow::visibleChanged);
        ASSERT_EQ(qvx_post_load_init(&engine, qApp, nullptr, false, true), qvx_post_load_done);
        EXPECT_FALSE(window->isVisible());
        // The window state is read only after this wait, because it is settled when the window is
        // shown.
        ASSERT_TRUE(shown.wait());
        EXPECT_EQ(window->windowStates().testFlag(Qt::WindowMaximized), maximized);
    }
}

}
