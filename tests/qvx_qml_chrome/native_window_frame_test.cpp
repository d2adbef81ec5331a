/*
 * Checks the frame object's properties through its setters and change signals, counted by
 * QSignalSpy. Values are cleaned before they are compared with the stored ones, so a signal means
 * that the stored value really changed. The last test covers the window pointer, which the frame
 * does not own and has to drop when the window is destroyed.
 */
#include "qvx_qml_chrome/qvx_native_window_frame.h"

#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Native_window_frame, widths_and_margins_that_are_not_positive_are_stored_as_zero)
{
    QVX_NativeWindowFrame frame;
    QSignalSpy width_changed(&frame, &QVX_NativeWindowFrame::frame_width_changed);
    // No signal follows, which shows that 1.0 is the default width.
    frame.set_frame_width(1.0);
    EXPECT_EQ(width_changed.count(), 0);
    for (double width : {-2.0, nan, std::numeric_limits<double>::infinity()}) {
        // Starts each round from a valid width, so that the 0 read below comes from the bad value
        // and not from the round before.
        frame.set_frame_width(3.0);
        frame.set_frame_width(width);
        EXPECT_EQ(frame.frame_width(), 0.0) << width;
    }
    width_changed.clear();
    // The stored width is 0 by now, and a difference this small counts as no change.
    frame.set_frame_width(1e-14);
    EXPECT_EQ(width_changed.count(), 0) << "a change far below the width's precision";

    QSignalSpy margins_changed(&frame, &QVX_NativeWindowFrame::resize_outward_margins_changed);
    // Each side is cleaned on its own: the two bad sides become 0 while the 8s stay. The next call
    // passes the cleaned values and so emits nothing.
    frame.set_resize_outward_margins(QMarginsF(-1, 8, nan, 8));
    EXPECT_EQ(frame.resize_outward_margins(), QMarginsF(0, 8, 0, 8));
    frame.set_resize_outward_margins(QMarginsF(0, 8, 0, 8));
    EXPECT_EQ(margins_changed.count(), 1);
    // QML's way in, by the four sides, is cleaned the same.
    ASSERT_TRUE(QMetaObject::invokeMethod(&frame, "set_resize_outward_margins", Q_ARG(double, 7.25),
                                          Q_ARG(double, nan), Q_ARG(double, 7.25), Q_ARG(double, -3.0)));
    EXPECT_EQ(frame.resize_outward_margins(), QMarginsF(7.25, 0, 7.25, 0));
    EXPECT_EQ(margins_changed.count(), 2);
}

TEST(Native_window_frame, setters_emit_only_on_change)
{
    QVX_NativeWindowFrame frame;
    QSignalSpy visible_changed(&frame, &QVX_NativeWindowFrame::frame_visible_changed);
    QSignalSpy color_changed(&frame, &QVX_NativeWindowFrame::frame_color_changed);
    QSignalSpy resize_changed(&frame, &QVX_NativeWindowFrame::resize_enabled_changed);
    // These three calls repeat the defaults and must stay silent. The three after them change each
    // value, which accounts for the single signal per property.
    frame.set_frame_visible(true);
    frame.set_frame_color(Qt::black);
    frame.set_resize_enabled(false);
    frame.set_frame_visible(false);
    frame.set_frame_color(QColor("#35363a"));
    frame.set_resize_enabled(true);
    EXPECT_EQ(visible_changed.count(), 1);
    EXPECT_EQ(color_changed.count(), 1);
    EXPECT_EQ(resize_changed.count(), 1);
    EXPECT_EQ(frame.frame_color(), QColor("#35363a"));
}

TEST(Native_window_frame, follows_its_window_until_the_window_dies_and_never_becomes_active)
{
    QVX_NativeWindowFrame frame;
    QSignalSpy window_changed(&frame, &QVX_NativeWindowFrame::window_changed);
    QSignalSpy active_changed(&frame, &QVX_NativeWindowFrame::active_changed);
    // Held by pointer so that the window can die while the frame lives.
    auto window = std::make_unique<QWindow>();
    frame.set_window(window.get());
    frame.set_window(window.get());
    EXPECT_EQ(window_changed.count(), 1);
    window->setGeometry(10, 10, 200, 100);
    window->show();
    // Changes the width while the window is shown, so the frame is in use when the window goes
    // away.
    frame.set_frame_width(4);
    // Destroying the window counts as a window change, the second one, and leaves the frame with a
    // null window.
    window.reset();
    EXPECT_EQ(window_changed.count(), 2);
    EXPECT_EQ(frame.window(), nullptr);
    EXPECT_FALSE(frame.active());
    EXPECT_EQ(active_changed.count(), 0);
}

}
