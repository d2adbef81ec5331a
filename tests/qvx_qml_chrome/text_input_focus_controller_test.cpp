#include "qvx_qml_chrome/qvx_text_input_focus_controller.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTemplates2/private/qquickcontrol_p.h>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Records the reason of the focus loss that reaches the watched item.
class Focus_out_reason : public QObject {
public:
    std::optional<Qt::FocusReason> reason;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut)
            reason = static_cast<QFocusEvent*>(event)->reason();
        return QObject::eventFilter(watched, event);
    }
};

// Qt keeps a window it resizes at least one pixel wide, so a window that the window system shrinks to
// nothing is only seen through the window system's own report.
TEST(Text_input_focus_controller, a_window_the_window_system_shrinks_to_nothing_clears_focus)
{
    QQmlEngine engine;
    QQuickWindow window;
    window.setGeometry(100, 100, 200, 100);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nTextInput { width: 50; height: 20 }", QUrl());
    auto* input = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(input, nullptr);
    input->setParent(window.contentItem());
    input->setParentItem(window.contentItem());
    input->forceActiveFocus();
    ASSERT_TRUE(input->hasActiveFocus());

    QVX_Text_input_focus_controller controller;
    controller.set_window(&window);
    Focus_out_reason focus_out;
    input->installEventFilter(&focus_out);
    ASSERT_TRUE(input->hasActiveFocus());

    QWindowSystemInterface::handleGeometryChange<QWindowSystemInterface::SynchronousDelivery>(
        &window, QRect(100, 100, 0, 100));
    ASSERT_EQ(window.geometry().width(), 0);
    EXPECT_FALSE(input->hasFocus());
    ASSERT_TRUE(focus_out.reason.has_value());
    EXPECT_EQ(*focus_out.reason, Qt::OtherFocusReason);
}

// A control that is a focus scope around its editor, as a spin box is.
class Focus_scope_control : public QQuickControl {
public:
    explicit Focus_scope_control(QQuickItem* parent) : QQuickControl(parent) { setFlag(ItemIsFocusScope); }
};

// The control is recorded on its own, then its editor with the control as boundary: the editor going out
// of view drops its record but not the focus the control's record still stands on.
TEST(Text_input_focus_controller, two_editors_sharing_one_boundary_keep_it_until_both_go)
{
    QQmlEngine engine;
    QQuickWindow window;
    window.setGeometry(100, 100, 200, 100);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    Focus_scope_control control(window.contentItem());
    control.setSize(QSizeF(100, 30));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nTextInput {}", QUrl());
    auto* input = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(input, nullptr);
    input->setParent(&control);
    control.setContentItem(input);

    QVX_Text_input_focus_controller controller;
    controller.set_include_controls(true);
    controller.set_window(&window);
    control.forceActiveFocus();
    ASSERT_EQ(window.activeFocusItem(), &control);
    input->forceActiveFocus();
    ASSERT_EQ(window.activeFocusItem(), input);

    input->setVisible(false);
    EXPECT_TRUE(input->hasFocus());
    EXPECT_TRUE(control.hasFocus());

    input->setVisible(true);
    control.setVisible(false);
    EXPECT_FALSE(control.hasFocus());
}

}
