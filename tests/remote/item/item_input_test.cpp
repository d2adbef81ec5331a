// Input from Qt to the session in the remote side's units and codes: buttons, cancellations, wheel notches,
// the render-scale input space, touch, hover, focus, keys with both flavours of Control and Meta, committed
// text, and file drops.

#include "remote/remote_input_codes.h"
#include "tests/corvix/support/test_seed.h"
#include "tests/remote/item/item_fixture.h"

#include <QMimeData>
#include <QPointingDevice>
#include <QTest>
#include <QtGui/private/qeventpoint_p.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

namespace qvx::remote_test {
namespace {

using Lines = std::vector<std::string>;

// A 256 × 256 item showing a 256 × 256 frame: item and frame pixels coincide.
class Input_fixture : public Item_fixture {
public:
    // Ends with a painted frame, because pointer positions are mapped through the frame on screen,
    // and then drops the lines recorded on the way, so a test compares only what its own events
    // sent.
    Input_fixture()
    {
        make_store(256, 256);
        bind();
        publish(256, 256);
        item->paint();
        session.sent.clear();
    }

    // `held` is the button set after the event, as Qt reports it: a press includes its own button,
    // a release leaves it out.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QMouseEvent event(type, at, at, button, held, modifiers);
        if (type == QEvent::MouseButtonPress)
            item->mousePressEvent(&event);
        else
            item->mouseReleaseEvent(&event);
    }
};

TEST(remote_item_input, buttons_travel_as_the_held_set_and_a_lost_frame_cancels)
{
    Input_fixture fixture;
    fixture.mouse(QEvent::MouseButtonPress, {10, 20}, Qt::LeftButton, Qt::LeftButton);
    fixture.mouse(QEvent::MouseButtonPress, {11, 20}, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    fixture.mouse(QEvent::MouseButtonRelease, {12, 21}, Qt::LeftButton, Qt::RightButton);
    // No line is expected for the back button, neither a press nor a change of the held set.
    fixture.mouse(QEvent::MouseButtonPress, {13, 22}, Qt::BackButton, Qt::RightButton | Qt::BackButton);
    // The frame goes away while the right button is held: its release has nowhere to land.
    fixture.session.destroy_surface();
    fixture.mouse(QEvent::MouseButtonRelease, {12, 21}, Qt::RightButton, Qt::NoButton);
    // A press or release reads x, y, button, held set: the right button is 2 and with the left
    // makes 3, and the left's release leaves 2. The last release appears only as a cancel, since
    // the lost frame gives it no position.
    EXPECT_EQ(fixture.session.sent_of({"press", "release", "cancel"}),
              (Lines{"press 10 20 1 1 0", "press 11 20 2 3 0", "release 12 21 1 2 0", "cancel 0"}));
}

TEST(remote_item_input, a_still_pointer_is_not_reported_again_until_something_made_it_stale)
{
    Input_fixture fixture;
    const auto hover = [&](QPointF at, std::uint64_t timestamp) {
        QHoverEvent event(QEvent::HoverMove, at, at, at);
        event.setTimestamp(timestamp);
        fixture.item->hoverMoveEvent(&event);
    };
    hover({40, 50}, 100);
    hover({40, 50}, 0);
    // A key press does not make the hover stale; a wheel message does.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    fixture.item->keyPressEvent(&key);
    hover({40, 50}, 0);
    QWheelEvent wheel(QPointF(40, 50), QPointF(40, 50), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    fixture.item->wheelEvent(&wheel);
    hover({40, 50}, 0);
    hover({41, 50}, 0);
    // Three of the five hovers are recorded: the first, the one after the wheel and the one that
    // moved to 41. The second hover and the one after the key press are swallowed as repeats.
    EXPECT_EQ(fixture.session.sent_of({"move"}), (Lines{"move 40 50 0 0", "move 40 50 0 0", "move 41 50 0 0"}));
}

TEST(remote_item_input, a_new_input_space_waits_for_the_held_button)
{
    Input_fixture fixture;
    fixture.session.render_scale = true;
    fixture.item->set_session_resize_enabled(false);
    fixture.session.sent.clear();
    {
        // Zero extents and an unsent scale put the item back before any new input space was
        // announced, so the press below is still measured in frame pixels.
        std::lock_guard lock(fixture.internals().mutex);
        fixture.internals().input_extent_width = fixture.internals().input_extent_height = 0;
    }
    fixture.internals().render_scale_sent = false;
    fixture.mouse(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton, Qt::LeftButton);
    // Announcing the new space now would leave the press in one space and its release in another,
    // so the message has to wait.
    fixture.internals().send_render_scale_factor_state(false);
    EXPECT_EQ(fixture.session.sent_of({"render_scale"}), Lines{}) << "coordinates of the press keep their space";
    fixture.mouse(QEvent::MouseButtonRelease, {10, 10}, Qt::LeftButton, Qt::NoButton);
    // The release still goes out as 10 10, and the announcement follows it. Had the order been
    // reversed, the same point would have read 640 640: 10 of 256 pixels in a space 16384 wide.
    EXPECT_EQ(fixture.session.sent_of({"release", "render_scale"}),
              (Lines{"release 10 10 1 0 0", "render_scale 1 16384 16384"}));
}

TEST(remote_item_input, wheel_notches_and_the_render_scale_input_space)
{
    struct Case {
        const char* name;
        bool render_scale;
        int frame_width;
        QPointF at;
        QPoint angle;
        std::string sent;
    };
    // Qt counts 120 to a wheel notch: -60 becomes -0.5 and 240 becomes 2, the horizontal amount
    // standing before the vertical one. In the render scale row y follows like x: 64 of 256 item
    // pixels is 4096 of 16384.
    const Case cases[] = {
        {"half a notch down", false, 256, {30, 40}, {0, -60}, "scroll 30 40 0 -0.5 0"},
        {"two notches right", false, 256, {30, 40}, {240, 0}, "scroll 30 40 2 0 0"},
        // A 1024-pixel frame fitted into 256 item pixels: item 128 is frame 512, input 8192 of 16384.
        {"render scale", true, 1024, {128, 64}, {0, 120}, "scroll 8192 4096 0 1 0"},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Input_fixture would not do here: its constructor already binds and publishes 256 × 256,
        // while these cases choose the frame size and turn session resize off before the binding.
        Item_fixture fixture;
        fixture.make_store(entry.frame_width, entry.frame_width);
        if (entry.render_scale)
            fixture.item->set_session_resize_enabled(false);
        fixture.bind();
        fixture.publish(entry.frame_width, entry.frame_width);
        fixture.item->paint();
        QWheelEvent wheel(entry.at, entry.at, QPoint(), entry.angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        fixture.item->wheelEvent(&wheel);
        EXPECT_EQ(fixture.session.sent_of({"scroll"}), Lines{entry.sent});
    }
}

TEST(remote_item_input, modifiers_name_the_physical_keys_in_both_flavours)
{
    struct Case {
        Qt::KeyboardModifiers qt;
        int linux_bits;
        int mac_bits;
    };
    // A macOS Qt reports Command as Control and Control as Meta; elsewhere the names are the keys.
    const Case cases[] = {
        {Qt::NoModifier, 0, 0},
        {Qt::ShiftModifier, 1, 1},
        {Qt::ControlModifier, 2, 32},
        {Qt::AltModifier, 4, 4},
        {Qt::KeypadModifier, 8, 8},
        {Qt::GroupSwitchModifier, 16, 16},
        {Qt::MetaModifier, 32, 2},
        {Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier, 35, 35},
    };
    // Shift, Control and Meta together give 1 + 2 + 32 = 35 in both columns, because exchanging 2
    // and 32 leaves the sum as it was; the single Control and Meta rows are what tell the flavours
    // apart.
    for (const Case& entry : cases) {
        SCOPED_TRACE(int(entry.qt));
        EXPECT_EQ(map_qt_modifiers(entry.qt, false), entry.linux_bits);
        EXPECT_EQ(map_qt_modifiers(entry.qt, true), entry.mac_bits);
    }
    // The one-argument form takes the flavour from the platform, so this expectation holds only
    // where Qt leaves Control and Meta in place.
    EXPECT_EQ(map_qt_modifiers(Qt::ControlModifier), 2) << "this platform's Qt does not swap";
    // The key code has to be exchanged like the modifier bit; otherwise a pressed Command would
    // arrive as the Control key with Meta's bit.
    const QKeyEvent control(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(remote_key_from_qt(control, false).key, Qt::Key_Control);
    EXPECT_EQ(remote_key_from_qt(control, true).key, Qt::Key_Meta);
}

TEST(remote_item_input, a_key_with_control_reaches_the_session_as_the_key_and_control)
{
    Input_fixture fixture;
    // With Control held the text is the control character 1, not a letter; the session must get
    // 65, Qt's code for A, and 2 for Control instead.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    fixture.item->keyPressEvent(&key);
    EXPECT_TRUE(key.isAccepted());
    EXPECT_EQ(fixture.session.sent_of({"key_press"}), Lines{"key_press 65 2"});
}

TEST(remote_item_input, touch_gestures_and_their_cancellation)
{
    Input_fixture fixture;
    // The session's answer changes first and the signal follows, so an item that asks again on the
    // signal reads the new value.
    fixture.session.touch = true;
    Q_EMIT fixture.session.touch_input_supported_changed();
    // Each test's own device, gone with it (the window system forgets it then).
    const std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    const auto touch = [&](QEvent::Type type, int points, QEventPoint::State state) {
        QList<QEventPoint> list;
        for (int i = 0; i < points; ++i)
            list.append(QMutableEventPoint::withTimeStamp(1, i, state, QPointF(10 + i, 20), QPointF(10 + i, 20),
                                                          QPointF(10 + i, 20)));
        QTouchEvent event(type, device.get(), Qt::NoModifier, list);
        fixture.item->touchEvent(&event);
        return event.isAccepted();
    };
    EXPECT_TRUE(touch(QEvent::TouchUpdate, 1, QEventPoint::State::Updated)) << "no gesture: taken and dropped";
    touch(QEvent::TouchBegin, 2, QEventPoint::State::Pressed);
    // Twenty-one contacts end the gesture: the item sends a cancellation without points, and the
    // next update, back to one contact, finds no gesture and sends nothing.
    touch(QEvent::TouchUpdate, 21, QEventPoint::State::Updated);
    touch(QEvent::TouchUpdate, 1, QEventPoint::State::Updated);
    EXPECT_EQ(fixture.session.sent_of({"touch"}), (Lines{"touch 1 2 10,20 11,20", "touch 4 0"}));
}

TEST(remote_item_input, hover_enter_and_leave_carry_the_last_remembered_position)
{
    Input_fixture fixture;
    const auto hover = [&](QEvent::Type type, QPointF at, std::uint64_t timestamp = 100) {
        QHoverEvent event(type, at, at, at);
        event.setTimestamp(timestamp);
        if (type == QEvent::HoverEnter)
            fixture.item->hoverEnterEvent(&event);
        else if (type == QEvent::HoverMove)
            fixture.item->hoverMoveEvent(&event);
        else
            fixture.item->hoverLeaveEvent(&event);
    };
    hover(QEvent::HoverEnter, {30, 40});
    hover(QEvent::HoverMove, {35, 45});
    // Qt reports the leave where the pointer went, outside the item: the remote side gets where it left.
    hover(QEvent::HoverLeave, {300, 45});
    // The first leave used up the remembered position, so the second has none to send.
    hover(QEvent::HoverLeave, {300, 45});
    // The leave forgot the position: the same still pointer is reported again.
    hover(QEvent::HoverMove, {35, 45}, 0);
    EXPECT_EQ(fixture.session.sent_of({"enter", "move", "leave"}),
              (Lines{"enter 30 40", "move 35 45 0 0", "leave 35 45", "move 35 45 0 0"}));

    // Without a frame there is no position to enter at, and so none to leave from.
    fixture.session.sent.clear();
    hover(QEvent::HoverLeave, {300, 45});
    fixture.session.destroy_surface();
    hover(QEvent::HoverEnter, {30, 40});
    hover(QEvent::HoverLeave, {300, 40});
    // The single line comes from the leave sent while the frame still existed, at the position of
    // the last move; the enter after the surface is destroyed remembers nothing, so its leave is
    // silent.
    EXPECT_EQ(fixture.session.sent_of({"enter", "move", "leave"}), (Lines{"leave 35 45"}));
}

TEST(remote_item_input, focus_goes_to_an_active_session_and_its_loss_ends_the_touch_gesture)
{
    Input_fixture fixture;
    fixture.session.touch = true;
    Q_EMIT fixture.session.touch_input_supported_changed();
    QList<QEventPoint> points{
        QMutableEventPoint::withTimeStamp(1, 0, QEventPoint::State::Pressed, {10, 20}, {10, 20}, {10, 20})};
    const std::unique_ptr<QPointingDevice> device(QTest::createTouchDevice());
    QTouchEvent begin(QEvent::TouchBegin, device.get(), Qt::NoModifier, points);
    fixture.item->touchEvent(&begin);
    QHoverEvent still(QEvent::HoverMove, {40, 50}, {40, 50}, {40, 50});
    fixture.item->hoverMoveEvent(&still);
    fixture.session.sent.clear();

    QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
    QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
    fixture.item->focusInEvent(&in);
    fixture.item->focusOutEvent(&out);
    // After the loss of focus the still pointer is reported again.
    fixture.item->hoverMoveEvent(&still);
    // The gesture is cancelled before the session hears that focus is gone, so the order of the
    // lines matters here.
    EXPECT_EQ(fixture.session.sent_of({"focus", "touch", "move"}),
              (Lines{"focus 1", "touch 4 0", "focus 0", "move 40 50 0 0"}));

    // A dead surface hears of no focus.
    fixture.session.end(QVX_Remote_surface_session::Disconnect_reason::host_ended);
    fixture.session.sent.clear();
    fixture.item->focusInEvent(&in);
    fixture.item->focusOutEvent(&out);
    EXPECT_EQ(fixture.session.sent_of({"focus"}), Lines{});
}

TEST(remote_item_input, focus_presents_an_item_still_waiting_to_be_told_visible)
{
    Input_fixture fixture;
    // As an item queued in an exposed window waits for its tick.
    fixture.internals().session_visible = false;
    // The fixture's window is never shown and its item counts as visible at once, so the waiting
    // state has to be set by hand.
    fixture.internals().catch_up_pending = true;
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    fixture.item->focusInEvent(&in);
    // Visibility must reach the session before focus does; the pending mark is then cleared, as
    // nothing is left for the tick to tell.
    EXPECT_EQ(fixture.session.sent_of({"visible", "focus"}), (Lines{"visible 1", "focus 1"}));
    EXPECT_FALSE(fixture.internals().catch_up_pending);
}

struct Text_case {
    const char* name;
    std::function<void(Input_fixture&)> before;
    QString commit;
    QString preedit;
    bool accepted;
    Lines sent;
};

TEST(remote_item_input, committed_text_goes_out_and_pre_edit_text_stays)
{
    const auto nothing = [](Input_fixture&) {};
    const auto hide = [](Input_fixture& f) { f.item->setVisible(false); };
    const auto disable = [](Input_fixture& f) { f.item->setEnabled(false); };
    const auto end = [](Input_fixture& f) {
        f.session.end(QVX_Remote_surface_session::Disconnect_reason::host_ended);
    };
    const auto unbind = [](Input_fixture& f) { f.item->unbind_session(); };
    const QString x = QStringLiteral("x");
    // Text is recorded as UTF-8: U+00E9 is the bytes C3 A9 and U+4F60 the bytes E4 BD A0. The last
    // four cases leave the event unaccepted, while a pre-edit alone is accepted and sends nothing.
    const Text_case cases[] = {
        {"committed", nothing, QStringLiteral("h\u00e9llo"), QString(), true, {"text h\xC3\xA9llo"}},
        {"pre-edit only", nothing, QString(), QStringLiteral("ni"), true, {}},
        {"committed with a new pre-edit", nothing, QStringLiteral("\u4f60"), QStringLiteral("h"), true,
         {"text \xE4\xBD\xA0"}},
        {"hidden", hide, x, QString(), false, {}},
        {"disabled", disable, x, QString(), false, {}},
        {"dead", end, x, QString(), false, {}},
        {"unbound", unbind, x, QString(), false, {}},
    };
    for (const Text_case& entry : cases) {
        SCOPED_TRACE(entry.name);
        Input_fixture fixture;
        entry.before(fixture);
        fixture.session.sent.clear();
        QInputMethodEvent event(entry.preedit, {});
        event.setCommitString(entry.commit);
        // Starting from the opposite of the expected answer proves that the handler decides
        // acceptance itself, whatever a new event starts with.
        event.setAccepted(!entry.accepted);
        fixture.item->inputMethodEvent(&event);
        EXPECT_EQ(event.isAccepted(), entry.accepted);
        EXPECT_EQ(fixture.session.sent_of({"text"}), entry.sent);
    }
}

struct Drop_case {
    const char* name;
    QList<QUrl> urls;
    std::vector<std::string> paths;
};

TEST(remote_item_input, file_drops_send_clean_absolute_paths_or_nothing)
{
    // One unusable URL refuses the whole list: the remote host row starts with a good /tmp/a, yet
    // nothing of it is sent.
    const Drop_case cases[] = {
        {"plain", {QUrl("file:///tmp/a.txt")}, {"/tmp/a.txt"}},
        {"localhost in any case", {QUrl("file://LocalHost/tmp/b"), QUrl("file://localhost/tmp/c")},
         {"/tmp/b", "/tmp/c"}},
        // Qt calls it a local file, "//server/share/x"; the worker would read /server/share/x.
        {"a remote host", {QUrl("file:///tmp/a"), QUrl("file://server/share/x")}, {}},
        {"not a file", {QUrl("https://example.org/x")}, {}},
        {"relative", {QUrl::fromLocalFile("relative/x")}, {}},
        {"line feed", {QUrl::fromLocalFile("/tmp/a\nb")}, {}},
        {"line separator", {QUrl::fromLocalFile(QString("/tmp/a") + QChar(0x2028))}, {}},
    };
    // Each path here is as plain as the first case's, so it is the size of the list alone that
    // gets it refused.
    QList<QUrl> too_many;
    for (int i = 0; i < 13105; ++i)
        too_many.append(QUrl::fromLocalFile(QStringLiteral("/tmp/f%1").arg(i)));
    std::vector<Drop_case> all(std::begin(cases), std::end(cases));
    all.push_back({"13105 files", too_many, {}});
    for (const Drop_case& entry : all) {
        SCOPED_TRACE(entry.name);
        Input_fixture fixture;
        fixture.session.file_drop = true;
        QMimeData data;
        data.setUrls(entry.urls);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        fixture.item->dropEvent(&drop);
        EXPECT_EQ(drop.isAccepted(), !entry.paths.empty());
        if (entry.paths.empty()) {
            // A refused drop must not reach the session at all, not even as an event with no
            // paths.
            EXPECT_TRUE(fixture.session.drops.empty());
        } else {
            ASSERT_EQ(fixture.session.drops.size(), 1u);
            EXPECT_EQ(fixture.session.drops[0].paths, entry.paths);
        }
    }
}

TEST(remote_item_input, random_url_lists_never_send_an_unclean_path)
{
    std::mt19937 random(corvix::test::announced_test_seed());
    // The pieces mix separators with C0 and C1 control characters and a paragraph separator.
    // setPath takes its argument as already decoded, so "%0A" stays three ordinary characters and
    // is no line feed.
    const QString pieces[] = {"a", "/", "..", " ", "\n", "\t", QString(QChar(0x85)), QString(QChar(0x2029)),
                              "é", "%0A", "?", "#", "~"};
    const QString hosts[] = {"", "localhost", "LOCALHOST", "elsewhere"};
    Input_fixture fixture;
    fixture.session.file_drop = true;
    for (int round = 0; round < 300; ++round) {
        QList<QUrl> urls;
        const int count = 1 + int(random() % 4);
        for (int i = 0; i < count; ++i) {
            // About one path in five starts without the leading slash, and up to five pieces
            // follow. With the foreign host and the http scheme in one URL of eight, this mixes
            // refusable URLs into lists of one to four.
            QString path = random() % 5 == 0 ? QString() : QStringLiteral("/");
            for (int p = int(random() % 6); p > 0; --p)
                path += pieces[random() % std::size(pieces)];
            QUrl url;
            url.setScheme(random() % 8 == 0 ? "http" : "file");
            url.setHost(hosts[random() % std::size(hosts)]);
            url.setPath(path);
            urls.append(url);
        }
        QMimeData data;
        data.setUrls(urls);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        fixture.item->dropEvent(&drop);
    }
    for (const Remote_ui_file_drop_event& drop : fixture.session.drops) {
        for (const std::string& path : drop.paths) {
            SCOPED_TRACE(path);
            ASSERT_FALSE(path.empty());
            EXPECT_EQ(path.front(), '/');
            // Decoding first lets the ranges be tested by character: U+0085 and U+2029 take
            // several bytes in UTF-8.
            const QString text = QString::fromStdString(path);
            for (const QChar c : text) {
                const char16_t u = c.unicode();
                EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029);
            }
        }
    }
    // If each drop were refused, the loops above would check nothing and still pass.
    EXPECT_FALSE(fixture.session.drops.empty()) << "some lists were clean";
}

}
}
