// The surface session interface's defaults: a session that implements only what it must takes no optional
// input, and its disconnect reasons reach the surface item unchanged.

#include "remote/qvx_remote_surface_item.h"
#include "remote/qvx_remote_surface_session.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

// Answers true from the sends it has to implement, so a false seen in the tests below comes from a
// default of the base class. It claims to be connected but names no framebuffer.
class Bare_session : public QVX_Remote_surface_session {
public:
    QString framebuffer_path() const override { return {}; }
    std::uint64_t store_generation() const override { return 0; }
    bool connected() const override { return true; }
    bool send_mouse_move(int, int, int, int, std::uint64_t) override { return true; }
    bool send_mouse_press(int, int, int, int, int, std::uint64_t) override { return true; }
    bool send_mouse_release(int, int, int, int, int, std::uint64_t) override { return true; }
    bool send_mouse_double_click(int, int, int, int, int, std::uint64_t) override { return true; }
    bool send_mouse_scroll(int, int, float, float, int, std::uint64_t) override { return true; }
    void send_key_press(const Remote_key_event&) override {}
    void send_key_release(const Remote_key_event&) override {}
    void send_text_input(const QString&) override {}
    bool send_enter(int, int, std::uint64_t) override { return true; }
    bool send_leave(int, int, std::uint64_t) override { return true; }
    void send_resize(int, int) override {}
    void send_focus(bool) override {}
    void send_visible(bool) override {}
    void send_scale_factor(float) override {}
    void send_dark_mode(bool) override {}

    // Lets a test choose the moment and the reason of the disconnect.
    void end(Disconnect_reason reason) { Q_EMIT disconnected(reason); }
};

TEST(remote_ui_bridge_session, a_session_that_overrides_no_optional_operation_takes_no_optional_input)
{
    Bare_session session;
    // Goes through the interface, as code that knows just the base class would.
    QVX_Remote_surface_session& base = session;
    EXPECT_EQ(base.producer_process_id(), 0u);
    EXPECT_FALSE(base.touch_input_supported());
    EXPECT_FALSE(base.render_scale_supported());
    EXPECT_FALSE(base.file_drop_supported());

    // The event is filled in with a point, so that the refusal does not merely reflect an empty
    // event.
    Remote_ui_touch_event touch;
    touch.kind = 1;
    touch.gesture_id = 1;
    touch.points.push_back({0, 1, 4.0, 5.0, 0.5});
    EXPECT_FALSE(base.send_touch_input(touch));
    EXPECT_FALSE(base.send_file_drop(Remote_ui_file_drop_event{1, {"/tmp/x"}}));
    EXPECT_FALSE(base.send_pointer_cancel(0));
    EXPECT_FALSE(base.send_render_scale_factor(2.0f, 16384, 16384));
    EXPECT_FALSE(base.release_render_scale());
    // Returns nothing to check; the call just has to be possible without an override.
    base.send_presentation_cadence(60.0f);
}

TEST(remote_ui_bridge_session, disconnect_reasons_reach_the_item_unchanged)
{
    // Two different reasons, so an item that reported one fixed value would fail in one of the
    // rounds.
    const QVX_Remote_surface_session::Disconnect_reason reasons[] = {
        QVX_Remote_surface_session::Disconnect_reason::host_ended,
        QVX_Remote_surface_session::Disconnect_reason::closed,
    };
    for (const auto reason : reasons) {
        SCOPED_TRACE(int(reason));
        // A fresh pair for each reason, so nothing carries over from the round before. The item is
        // declared after the session and therefore destroyed first, while the session it is bound
        // to still exists.
        Bare_session session;
        QVX_Remote_surface_item item;
        // Has to come before end(): a signal emitted with nothing connected is lost. The checks
        // follow without an event loop running, so the reason must arrive during the emit itself.
        item.bind_session(&session);
        session.end(reason);
        EXPECT_EQ(int(item.disconnect_reason()), int(reason));
        // Reads the same value through the meta-object, the way QML does, where a misspelt or
        // undeclared property would read as 0.
        EXPECT_EQ(item.property("disconnect_reason").toInt(), int(reason));
    }
}

}
}
