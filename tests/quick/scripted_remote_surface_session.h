#pragma once

#include "hosted_worker/framebuffer_store.h"
#include "remote/qvx_remote_surface_session.h"

#include <QTemporaryDir>
#include <QVariantList>

#include <memory>

namespace sorvane::test {

// A remote surface session driven by the test: it connects, ends for a reason, creates its surface or shows
// a frame on request, and keeps every pointer message the item sends it, in order.
class Scripted_remote_surface_session : public qvx::QVX_Remote_surface_session {
    Q_OBJECT
    // Each message as {"kind", "x", "y", "button", "buttons", "modifiers", "delta_x", "delta_y"}; the fields
    // a message does not carry are left out.
    Q_PROPERTY(QVariantList sent READ sent NOTIFY sent_changed)

public:
    using QVX_Remote_surface_session::QVX_Remote_surface_session;

    QString framebuffer_path() const override;
    std::uint64_t store_generation() const override;
    bool connected() const override { return connected_; }
    QVariantList sent() const { return sent_; }

    // The producer comes or goes without saying why.
    Q_INVOKABLE void set_connected(bool connected);
    // The surface goes away: 0 host ended, 1 closed.
    Q_INVOKABLE void end(int reason);
    Q_INVOKABLE void create_surface();
    // A framebuffer file with one frame of this size in a single colour, as a worker host would write it.
    Q_INVOKABLE void show_frame(int width, int height);
    Q_INVOKABLE void clear_sent();

    bool send_mouse_move(int x, int y, int buttons, int modifiers, std::uint64_t timestamp) override;
    bool send_mouse_press(int x, int y, int button, int buttons, int modifiers,
                          std::uint64_t timestamp) override;
    bool send_mouse_release(int x, int y, int button, int buttons, int modifiers,
                            std::uint64_t timestamp) override;
    bool send_mouse_double_click(int x, int y, int button, int buttons, int modifiers,
                                 std::uint64_t timestamp) override;
    bool send_mouse_scroll(int x, int y, float delta_x, float delta_y, int modifiers,
                           std::uint64_t timestamp) override;
    bool send_pointer_cancel(std::uint64_t timestamp) override;
    // Not kept: the item tests look at pointer messages only.
    void send_key_press(const qvx::Remote_key_event&) override {}
    void send_key_release(const qvx::Remote_key_event&) override {}
    void send_text_input(const QString&) override {}
    bool send_enter(int, int, std::uint64_t) override { return false; }
    bool send_leave(int, int, std::uint64_t) override { return false; }
    void send_resize(int, int) override {}
    void send_focus(bool) override {}
    void send_visible(bool) override {}
    void send_scale_factor(float) override {}
    void send_dark_mode(bool) override {}

Q_SIGNALS:
    void sent_changed();

private:
    void record(QVariantMap message);

    bool connected_ = true;
    QTemporaryDir directory_;
    std::unique_ptr<qvx::Framebuffer_store> store_;
    QVariantList sent_;
};

}
