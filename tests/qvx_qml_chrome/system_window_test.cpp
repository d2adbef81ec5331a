/*
 * Checks the helper that gives QML its window operations: live resizing, stay-on-top flags, window
 * state, chrome font, Alt key and application font. Mouse input is injected through Qt's platform
 * interface, so it passes through the application like real input and updates its button state.
 * The resize tests follow a fixed order of press, start, drag and release, because a resize starts
 * only from a held press on the same window.
 */
#include "qvx_qml_chrome/qvx_system_window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

namespace {

using qvx_qml_chrome::System_window;

// Delivery is synchronous, so the event has been handled when this returns and the caller can
// check the geometry at once. buttons is the state after the event, button the one that caused it;
// a move therefore passes NoButton.
void mouse(QWindow& window, QEvent::Type type, QPointF global, Qt::MouseButtons buttons,
           Qt::MouseButton button)
{
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::SynchronousDelivery>(
        &window, window.mapFromGlobal(global), global, buttons, button, type);
}

void press(QWindow& window, QPointF global)
{
    mouse(window, QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton);
}

void drag(QWindow& window, QPointF global)
{
    mouse(window, QEvent::MouseMove, global, Qt::LeftButton, Qt::NoButton);
}

void release(QWindow& window, QPointF global)
{
    mouse(window, QEvent::MouseButtonRelease, global, Qt::NoButton, Qt::LeftButton);
}

// The window system refuses every resize here, so the chrome's own live resize runs once the
// platform reads as the macOS one.
class Live_resize : public testing::Test {
protected:
    // The two windows lie apart, with x from 200 to 499 and from 700 to 799, so a position belongs
    // to one of them at most.
    void SetUp() override
    {
        window.setGeometry(200, 200, 300, 200);
        window.show();
        other.setGeometry(700, 200, 100, 100);
        other.show();
    }

    // The button state belongs to the application. A test that stops at a failed ASSERT would
    // otherwise leave the button held for the next one.
    void TearDown() override
    {
        if (QGuiApplication::mouseButtons() != Qt::NoButton)
            release(other, QPointF(750, 250));
    }

    // One pixel inside the left edge, halfway down the window.
    const QPointF left_edge{201, 300};
    QWindow window;
    QWindow other;
    System_window cocoa{QStringLiteral("cocoa"), nullptr};
};

// Moves are measured from the press, not from the previous move, and the right edge stays at 500.
TEST_F(Live_resize, dragging_the_left_edge_widens_the_window_and_moves_its_left_edge)
{
    press(window, left_edge);
    ASSERT_TRUE(cocoa.start_system_resize(&window, Qt::LeftEdge));
    drag(window, left_edge - QPointF(40, 0));
    EXPECT_EQ(window.geometry(), QRect(160, 200, 340, 200));
    // Moving 20.5 to the left puts the edge at 179 and the width at 321, which again add up to
    // 500. The 7 pixels upwards are ignored, as only the left edge was asked for.
    drag(window, left_edge - QPointF(20.5, 7));
    EXPECT_EQ(window.geometry(), QRect(179, 200, 321, 200));
    // The position of the release is applied too: the geometry goes from 179 to 160 without
    // another move.
    release(window, left_edge - QPointF(40, 0));
    EXPECT_EQ(window.geometry(), QRect(160, 200, 340, 200));
    // The move still reports a held button, but the resize has ended and nothing follows.
    drag(window, left_edge - QPointF(90, 0));
    EXPECT_EQ(window.geometry(), QRect(160, 200, 340, 200));
}

TEST_F(Live_resize, the_minimum_size_holds_and_the_opposite_edge_stays)
{
    // Equal to the starting width, so dragging the left edge inward cannot move it.
    window.setMinimumWidth(300);
    press(window, left_edge);
    ASSERT_TRUE(cocoa.start_system_resize(&window, Qt::LeftEdge));
    drag(window, left_edge + QPointF(40, 0));
    EXPECT_EQ(window.geometry(), QRect(200, 200, 300, 200));

    release(window, left_edge);
    const QPointF corner(201, 399);
    press(window, corner);
    ASSERT_TRUE(cocoa.start_system_resize(&window, Qt::LeftEdge | Qt::BottomEdge));
    drag(window, corner + QPointF(-40, 30));
    EXPECT_EQ(window.geometry(), QRect(160, 200, 340, 230));
    // The height would be 200 - 500; without a minimum height it stops at 1, and the top edge
    // stays at 200.
    drag(window, corner + QPointF(0, -500));
    EXPECT_EQ(window.geometry(), QRect(200, 200, 300, 1));
}

TEST_F(Live_resize, a_release_over_another_window_ends_it)
{
    press(window, left_edge);
    ASSERT_TRUE(cocoa.start_system_resize(&window, Qt::LeftEdge));
    release(other, QPointF(750, 250));
    // Reports the left button as held, so only the end of the resize can keep the geometry
    // unchanged.
    mouse(window, QEvent::MouseMove, left_edge - QPointF(40, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(window.geometry(), QRect(200, 200, 300, 200));
}

TEST_F(Live_resize, is_refused_without_a_held_press_on_a_plain_window_or_on_another_platform)
{
    EXPECT_FALSE(cocoa.start_system_resize(&window, Qt::LeftEdge)) << "no press";
    press(other, QPointF(750, 250));
    EXPECT_FALSE(cocoa.start_system_resize(&window, Qt::LeftEdge)) << "press on another window";
    release(other, QPointF(750, 250));
    // A press that has already been released does not count, even on the right window.
    press(window, left_edge);
    release(window, left_edge);
    EXPECT_FALSE(cocoa.start_system_resize(&window, Qt::LeftEdge)) << "button released";

    System_window offscreen(QStringLiteral("offscreen"), nullptr);
    press(window, left_edge);
    EXPECT_FALSE(offscreen.start_system_resize(&window, Qt::LeftEdge)) << "not cocoa";
    release(window, left_edge);

    // A maximized window is refused although press and platform are right.
    window.showMaximized();
    press(window, left_edge);
    EXPECT_FALSE(cocoa.start_system_resize(&window, Qt::LeftEdge)) << "maximised";
    release(window, left_edge);
}

TEST_F(Live_resize, only_single_edges_and_corners_are_accepted)
{
    // The values are bits of Qt::Edges: top 1, left 2, right 4, bottom 8. So 6 and 9 join opposite
    // edges, 7, 11, 13, 14 and 15 hold three or four edges, and 16, 17 and the negative numbers
    // contain bits that are no edge.
    for (int edges : {0, 6, 7, 9, 11, 13, 14, 15, 16, 17, -1, -8}) {
        press(window, left_edge);
        EXPECT_FALSE(cocoa.start_system_resize(&window, edges)) << edges;
        // A refused start must not leave a resize behind that this drag would drive.
        drag(window, left_edge - QPointF(40, 40));
        EXPECT_EQ(window.geometry(), QRect(200, 200, 300, 200)) << edges;
        release(window, left_edge);
    }
    // The four single edges and the corners 3, 5, 10 and 12, each made of two adjacent edges.
    for (int edges : {1, 2, 3, 4, 5, 8, 10, 12}) {
        press(window, left_edge);
        EXPECT_TRUE(cocoa.start_system_resize(&window, edges)) << edges;
        release(window, left_edge);
    }
    EXPECT_FALSE(cocoa.start_system_resize(nullptr, Qt::LeftEdge));
}

TEST(System_window, stays_on_top_replaces_stays_on_bottom)
{
    System_window system;
    QWindow window;
    window.setFlags(Qt::Window | Qt::WindowStaysOnBottomHint);
    EXPECT_TRUE(system.set_window_stays_on_top(&window, true));
    EXPECT_EQ(window.flags(), Qt::Window | Qt::WindowStaysOnTopHint);
    // True means that the window has the wanted state, not that something changed.
    EXPECT_TRUE(system.set_window_stays_on_top(&window, true));
    EXPECT_TRUE(system.set_window_stays_on_top(&window, false));
    // Turning the flag off does not bring back the stay-on-bottom hint it replaced.
    EXPECT_EQ(window.flags(), Qt::Window);
    EXPECT_FALSE(system.set_window_stays_on_top(nullptr, true));
}

// Bindings on the stay-on-top state learn of a change only through the revision.
TEST(System_window, flag_changes_raise_the_revision_once_each)
{
    System_window system;
    QWindow window;
    QSignalSpy revisions(&system, &System_window::window_flags_revision_changed);
    EXPECT_FALSE(system.window_stays_on_top(&window));
    EXPECT_TRUE(system.set_window_stays_on_top(&window, true));
    EXPECT_TRUE(system.window_stays_on_top(&window));
    EXPECT_TRUE(system.set_window_stays_on_top(&window, true));
    EXPECT_EQ(revisions.count(), 1) << "an unchanged request announces nothing";
    EXPECT_TRUE(system.set_window_stays_on_top(&window, false));
    EXPECT_EQ(revisions.count(), 2);
    // The revision starts at 0 and grows by one per real change; the repeated request above did
    // not count.
    EXPECT_EQ(system.window_flags_revision(), 2);
    EXPECT_FALSE(system.window_stays_on_top(&window));
    EXPECT_FALSE(system.window_stays_on_top(nullptr));
    EXPECT_FALSE(system.set_window_stays_on_top(nullptr, true));
    EXPECT_EQ(revisions.count(), 2);
}

TEST(System_window, window_queries_answer_for_null_and_plain_windows)
{
    System_window system;
    QWindow window;
    EXPECT_FALSE(system.is_windowed(nullptr));
    EXPECT_FALSE(system.is_windowed(&window)) << "hidden";
    window.show();
    EXPECT_TRUE(system.is_windowed(&window));
    EXPECT_FALSE(system.start_system_move(nullptr));
    // A negative size is no valid QSize, so a caller can tell it from a measurement.
    EXPECT_EQ(system.native_window_physical_size(&window, 100, 100, 2), QSize(-1, -1));
    EXPECT_EQ(system.process_id(), QCoreApplication::applicationPid());
}

TEST(System_window, chrome_font_grows_by_a_nineteenth_from_the_default_font)
{
    System_window system;
    QFont twelve_pixels(QStringLiteral("Some Family"));
    twelve_pixels.setPixelSize(12);
    // The size is multiplied by 19/18 and the family comes from the default font, not from the
    // argument. In whole pixels 12 gives 12.67 and so 13, 13 gives 13.72 and so 14, while 1 stays
    // 1.
    const QFont chrome = system.chrome_font(twelve_pixels);
    EXPECT_EQ(chrome.pixelSize(), 13);
    EXPECT_EQ(chrome.family(), QFont().family());
    QFont thirteen_pixels;
    thirteen_pixels.setPixelSize(13);
    EXPECT_EQ(system.chrome_font(thirteen_pixels).pixelSize(), 14);
    QFont one_pixel;
    one_pixel.setPixelSize(1);
    EXPECT_EQ(system.chrome_font(one_pixel).pixelSize(), 1);
    QFont thirteen_points;
    thirteen_points.setPointSizeF(13);
    // Point sizes are not rounded.
    EXPECT_DOUBLE_EQ(system.chrome_font(thirteen_points).pointSizeF(), 13.0 * 19.0 / 18.0);
}

TEST(System_window, alt_key_presses_and_releases_toggle_the_flag_once_each)
{
    System_window system;
    QWindow window;
    QSignalSpy changed(&system, &System_window::alt_modifier_active_changed);
    QKeyEvent alt_press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QKeyEvent alt_release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    // The event is sent to a window that system was never given, so it has to notice key events
    // across the application.
    QCoreApplication::sendEvent(&window, &alt_press);
    EXPECT_TRUE(system.alt_modifier_active());
    // A repeated press, as a held key produces, must not signal again.
    QCoreApplication::sendEvent(&window, &alt_press);
    EXPECT_EQ(changed.count(), 1);
    QCoreApplication::sendEvent(&window, &alt_release);
    EXPECT_FALSE(system.alt_modifier_active());
    EXPECT_EQ(changed.count(), 2);
}

TEST(System_window, an_application_font_change_is_reported_once)
{
    System_window system;
    QSignalSpy changed(&system, &System_window::application_font_changed);
    const QFont original = QGuiApplication::font();
    QFont larger = original;
    larger.setPointSizeF(original.pointSizeF() + 3);
    QGuiApplication::setFont(larger);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(system.application_font(), larger);
    // The font belongs to the application and is put back for the tests that follow; this also
    // serves as the second change.
    QGuiApplication::setFont(original);
    EXPECT_EQ(changed.count(), 2);
}

}
