/*
 * Runs a local hosted surface session, alone and bound to an item, against real widgets. A test
 * gives the session a host widget, lets the event loop run where it needs a frame, since captures
 * happen there and not in the request, and then checks the latest frame. Input goes the other way:
 * it is forwarded in surface coordinates and checked by its effect on the widgets or by what an
 * event filter on them recorded. The session carries size, scale and host from one step to the
 * next, so the order of steps within a test matters.
 */
#include "remote/qvx_local_hosted_surface_item.h"
#include "remote/qvx_local_hosted_surface_session.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>

namespace qvx {

namespace {

// A host with a line edit at (10, 20) and a button at (100, 100).
struct Hosted {
    // Declared before the two widgets that take it as parent, since members are initialised in
    // this order. Deleting the host deletes them too.
    QWidget* host = new QWidget;
    QLineEdit* line_edit = new QLineEdit(host);
    QPushButton* button = new QPushButton(QStringLiteral("Press"), host);
    QVX_Local_hosted_surface_session session;
    int frames = 0;

    Hosted()
    {
        line_edit->setGeometry(10, 20, 120, 30);
        button->setGeometry(100, 100, 80, 30);
        // Makes the line edit the host's focus target; the key tests expect typed text to arrive
        // there.
        host->setFocusProxy(line_edit);
        QObject::connect(&session, &QVX_Local_hosted_surface_session::frame_ready, [this] { ++frames; });
    }
    // Handles what is pending and returns without waiting for later work, which is why some tests
    // call it several times in a row.
    void settle() { QCoreApplication::processEvents(); }
};

// What reached a widget: the last pointer event of each type, with its positions.
class Pointer_recorder : public QObject {
public:
    // The value -2 stands for "nothing seen": reading seen for a type that never arrived creates
    // this entry, and the comparison fails, because no test expects -2. It differs from the (-1,
    // -1) that a leave event really carries.
    struct Seen {
        QPointF position{-2, -2};
        QPointF old_position{-2, -2};
        QPointF global{-2, -2};
    };
    std::map<QEvent::Type, Seen> seen;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Mouse events have no old position. The explicit {} stores (0, 0) for it, not the -2
        // default.
        if (auto* hover = dynamic_cast<QHoverEvent*>(event))
            seen[event->type()] = {hover->position(), hover->oldPosF(), hover->globalPosition()};
        else if (auto* mouse = dynamic_cast<QMouseEvent*>(event))
            seen[event->type()] = {mouse->position(), {}, mouse->globalPosition()};
        // Returning false lets the event go on to the widget, so recording does not change what
        // the widget does.
        return false;
    }
};

// The same point serves as local, scene and global position. As in Qt's own events, the buttons
// held are those after the event: none on release, the left one on press. A move made here counts
// as a drag with the left button down.
std::unique_ptr<QMouseEvent> mouse(QEvent::Type type, QPointF at)
{
    return std::make_unique<QMouseEvent>(type, at, at, at, Qt::LeftButton,
                                         type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                                         Qt::NoModifier);
}

}

TEST(remote_local_session, captures_are_coalesced_sized_and_sequenced)
{
    QVX_Local_hosted_surface_session idle;
    QCoreApplication::processEvents();
    EXPECT_EQ(idle.acquire_latest_frame(), nullptr);

    Hosted hosted;
    hosted.session.set_host_widget(hosted.host);
    // The new host, this request and the focus change all come before the event loop runs, and
    // together they yield one frame with sequence 1.
    hosted.session.schedule_capture();
    hosted.session.set_surface_focused(true);
    hosted.settle();
    auto frame = hosted.session.acquire_latest_frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(hosted.frames, 1);
    EXPECT_EQ(frame->sequence, 1u);
    EXPECT_EQ(frame->full_frame, true);
    EXPECT_EQ(frame->width, 640);
    EXPECT_EQ(frame->height, 480);
    EXPECT_EQ(frame->stride, 640 * 4);
    // Once the widget's own pending updates are through, one capture asked for is one capture: the paint
    // that the capture's rendering causes schedules nothing.
    for (int i = 0; i < 5; ++i)
        hosted.settle();
    const int settled = hosted.frames;
    hosted.session.schedule_capture();
    for (int i = 0; i < 5; ++i)
        hosted.settle();
    EXPECT_EQ(hosted.frames, settled + 1);

    // At 1.5 the size is rounded: 333 gives 499.5 and so 500, 101 gives 151.5 and so 152. A scale
    // of 0.75 acts as 1; were it merely ignored, the 1.5 of the row before would give 500 again.
    // The last two rows have a width of 0 or less and keep the 333 x 101 set before them, so the
    // rows must stay in this order.
    const struct {
        QSize size;
        double scale;
        int width, height;
    } cases[] = {{{333, 101}, 1.5, 500, 152},
                 {{333, 101}, 0.75, 333, 101},
                 {{0, 100}, 0.75, 333, 101},
                 {{-5, 100}, 0.75, 333, 101}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " at " << c.scale);
        hosted.session.set_surface_size(c.size);
        hosted.session.set_surface_scale_factor(c.scale);
        hosted.session.schedule_capture();
        hosted.settle();
        frame = hosted.session.acquire_latest_frame();
        EXPECT_EQ(frame->width, c.width);
        EXPECT_EQ(frame->height, c.height);
    }
    const int frames = hosted.frames;
    hosted.session.set_surface_visible(false);
    hosted.session.schedule_capture();
    hosted.settle();
    EXPECT_EQ(hosted.frames, frames);
    // Showing the surface again brings one frame by itself, with no new request.
    hosted.session.set_surface_visible(true);
    hosted.settle();
    EXPECT_EQ(hosted.frames, frames + 1);
}

TEST(remote_local_session, input_reaches_the_widget_under_the_pointer_or_the_focus_chain)
{
    Hosted hosted;
    hosted.session.set_host_widget(hosted.host);
    hosted.settle();
    int clicks = 0;
    QObject::connect(hosted.button, &QPushButton::clicked, [&] { ++clicks; });
    // The point lies inside the button, which covers 100 to 180 across and 100 to 130 down. A
    // click needs both the press and the release to reach it.
    auto press = mouse(QEvent::MouseButtonPress, {110.4, 105.6});
    EXPECT_TRUE(hosted.session.forward_input(press.get()));
    EXPECT_TRUE(press->isAccepted());
    auto release = mouse(QEvent::MouseButtonRelease, {110.4, 105.6});
    hosted.session.forward_input(release.get());
    EXPECT_EQ(clicks, 1);

    QKeyEvent key(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
    EXPECT_TRUE(hosted.session.forward_input(&key));
    // Committed text goes in at the cursor, after the "s" typed before, hence "sorvane": keys and
    // input method events reach the same widget.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("orvane"));
    hosted.session.forward_input(&commit);
    EXPECT_EQ(hosted.line_edit->text(), QStringLiteral("sorvane"));

    // The line edit answers in its own coordinates and the session in those of the host, so the
    // two differ by the line edit's position, (10, 20), while the size stays.
    const QRect own = hosted.line_edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QRect mapped = hosted.session.input_method_query(Qt::ImCursorRectangle).toRect();
    EXPECT_EQ(mapped.topLeft() - own.topLeft(), QPoint(10, 20));
    EXPECT_EQ(mapped.size(), own.size());

    hosted.session.begin_teardown();
    auto late = mouse(QEvent::MouseButtonPress, {110, 105});
    EXPECT_FALSE(hosted.session.forward_input(late.get()));
    // The host is set again after teardown and then destroyed. The session must then have no frame
    // and refuse input instead of reaching for the deleted widget.
    hosted.session.set_host_widget(hosted.host);
    delete hosted.host;
    EXPECT_EQ(hosted.session.acquire_latest_frame(), nullptr);
    auto after = mouse(QEvent::MouseButtonPress, {110, 105});
    EXPECT_FALSE(hosted.session.forward_input(after.get()));
}

TEST(remote_local_session, a_widget_replaced_after_teardown_no_longer_speaks_for_the_host)
{
    Hosted hosted;
    hosted.session.set_host_widget(hosted.host);
    hosted.settle();
    hosted.session.begin_teardown();
    auto* replacement = new QPushButton(QStringLiteral("Replacement"));
    int clicks = 0;
    QObject::connect(replacement, &QPushButton::clicked, [&] { ++clicks; });
    hosted.session.set_host_widget(replacement);
    // Deleted only once the replacement is in place: the end of the old host must not clear the
    // new one, which still has to take the click and deliver a frame.
    delete hosted.host;
    hosted.settle();
    auto press = mouse(QEvent::MouseButtonPress, {20, 10});
    EXPECT_TRUE(hosted.session.forward_input(press.get()));
    auto release = mouse(QEvent::MouseButtonRelease, {20, 10});
    hosted.session.forward_input(release.get());
    EXPECT_EQ(clicks, 1);
    EXPECT_NE(hosted.session.acquire_latest_frame(), nullptr);
}

TEST(remote_local_session, positioned_input_is_local_to_its_target)
{
    Hosted hosted;
    hosted.session.set_host_widget(hosted.host);
    Pointer_recorder on_host;
    Pointer_recorder on_button;
    hosted.host->installEventFilter(&on_host);
    hosted.button->installEventFilter(&on_button);

    // The button sits at (100, 100), so the point becomes (10.4, 5.6) there and arrives as whole
    // pixels, (10, 6). When the host itself is the target, the fractions stay. Nothing is settled
    // first, as forwarding needs no frame.
    auto over_button = mouse(QEvent::MouseMove, {110.4, 105.6});
    hosted.session.forward_input(over_button.get());
    EXPECT_EQ(on_button.seen[QEvent::MouseMove].position, QPointF(10, 6));
    auto over_host = mouse(QEvent::MouseMove, {300.4, 300.6});
    hosted.session.forward_input(over_host.get());
    EXPECT_EQ(on_host.seen[QEvent::MouseMove].position, QPointF(300.4, 300.6));

    // A hover outside the host still goes to the host, and its global position is passed on, not
    // recomputed from the local one.
    QHoverEvent outside(QEvent::HoverMove, {-3.4, 5}, {777, 888}, {1, 1});
    hosted.session.forward_input(&outside);
    EXPECT_EQ(on_host.seen[QEvent::HoverMove].global, QPointF(777, 888));
    EXPECT_EQ(on_host.seen[QEvent::HoverMove].position, QPointF(-3.4, 5));
}

TEST(remote_local_item, hover_positions_and_cursor_shapes)
{
    Hosted hosted;
    hosted.session.set_host_widget(hosted.host);
    Pointer_recorder on_host;
    hosted.host->installEventFilter(&on_host);
    QVX_Local_hosted_surface_item item;
    item.setSize({400, 300});
    item.bind_session(&hosted.session);
    hosted.settle();

    QHoverEvent enter(QEvent::HoverEnter, {300, 250}, {300, 250}, {-1, -1});
    EXPECT_TRUE(item.forward_pointer_event(&enter));
    QHoverEvent move(QEvent::HoverMove, {310.5, 250}, {310.5, 250}, {300, 250});
    item.forward_pointer_event(&move);
    EXPECT_EQ(on_host.seen[QEvent::HoverMove].old_position, QPointF(300, 250));
    // The host sees the leave at (-1, -1), whatever point outside the item it carried. Its old
    // position comes from the last forwarded move, 310.5 rounded to 311, and not from the 310 in
    // this event.
    QHoverEvent leave(QEvent::HoverLeave, {-5, -5}, {-5, -5}, {310, 250});
    EXPECT_TRUE(item.forward_pointer_event(&leave));
    EXPECT_EQ(on_host.seen[QEvent::HoverLeave].position, QPointF(-1, -1));
    EXPECT_EQ(on_host.seen[QEvent::HoverLeave].old_position, QPointF(311, 250));
    QHoverEvent outside(QEvent::HoverMove, {-5, -5}, {-5, -5}, {-5, -5});
    EXPECT_FALSE(item.forward_pointer_event(&outside));

    // The accepted numbers are not one unbroken range: 10 falls back to the arrow although 21 is
    // passed through. Numbers past the known shapes and negative ones fall back too.
    const struct {
        int given;
        Qt::CursorShape shown;
    } shapes[] = {{int(Qt::IBeamCursor), Qt::IBeamCursor},
                  {10, Qt::ArrowCursor},
                  {21, Qt::DragLinkCursor},
                  {24, Qt::ArrowCursor},
                  {-1, Qt::ArrowCursor}};
    for (const auto& c : shapes) {
        SCOPED_TRACE(c.given);
        item.on_cursor_changed(c.given);
        EXPECT_EQ(item.cursor().shape(), c.shown);
    }
}

TEST(remote_local_item, binding_sends_the_state_and_keys_need_a_visible_enabled_bound_item)
{
    Hosted hosted;
    hosted.session.set_host_widget(hosted.host);
    QVX_Local_hosted_surface_item item;
    item.setSize({100.4, 50.2});
    item.bind_session(&hosted.session);
    hosted.settle();
    auto frame = hosted.session.acquire_latest_frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 101) << "binding rounds up";
    // The two widths tell the rules apart: 100.4 rounded to nearest would give 100, and 120.4
    // rounded up would give 121.
    item.setSize({120.4, 60.6});
    hosted.settle();
    EXPECT_EQ(hosted.session.acquire_latest_frame()->width, 120) << "resizing rounds to nearest";

    item.setVisible(false);
    // A Qt event starts out accepted, so finding it not accepted shows that the hidden item turned
    // it down. The line edit is checked as well, since the key must not get through to it.
    QKeyEvent hidden(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&item, &hidden);
    EXPECT_FALSE(hidden.isAccepted());
    EXPECT_TRUE(hosted.line_edit->text().isEmpty());
    item.setVisible(true);
    QKeyEvent shown(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&item, &shown);
    EXPECT_TRUE(shown.isAccepted());
    EXPECT_EQ(hosted.line_edit->text(), QStringLiteral("a"));
    // The first item lets go of the session before another one binds to it.
    item.unbind_session();
    QVX_Local_hosted_surface_item empty;
    empty.bind_session(&hosted.session);
    EXPECT_EQ(hosted.session.acquire_latest_frame()->width, 120) << "a 0 x 0 item sends no size";
}

}
