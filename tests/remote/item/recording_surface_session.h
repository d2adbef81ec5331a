/*
 * Lets a test play the remote side of an item without a connection. What the item asks is answered
 * from public fields, what it sends is recorded, and small helpers emit the signals the item
 * listens to. Writing a field emits nothing, so a test sets the state first and then calls the
 * helper that announces it.
 */
#pragma once

#include "remote/qvx_remote_surface_session.h"

#include <string>
#include <vector>

namespace qvx::remote_test {

// A surface session that keeps every call the item makes as one line of text ("press 10 20 1 1 0"), so that
// a test compares what went out with a list. Its surface, connection and capabilities are set by the test.
class Recording_surface_session : public QVX_Remote_surface_session {
public:
    QString framebuffer_path() const override { return path; }
    std::uint64_t store_generation() const override { return generation; }
    bool connected() const override { return is_connected; }
    std::uint64_t producer_process_id() const override { return process_id; }
    bool touch_input_supported() const override { return touch; }
    bool render_scale_supported() const override { return render_scale; }
    bool file_drop_supported() const override { return file_drop; }
    bool send_touch_input(const Remote_ui_touch_event& event) override;
    bool send_file_drop(const Remote_ui_file_drop_event& event) override;
    bool send_mouse_move(int x, int y, int buttons, int modifiers, std::uint64_t timestamp) override;
    bool send_mouse_press(int x, int y, int button, int buttons, int modifiers, std::uint64_t timestamp) override;
    bool send_mouse_release(int x, int y, int button, int buttons, int modifiers,
                            std::uint64_t timestamp) override;
    bool send_mouse_double_click(int x, int y, int button, int buttons, int modifiers,
                                 std::uint64_t timestamp) override;
    bool send_mouse_scroll(int x, int y, float delta_x, float delta_y, int modifiers,
                           std::uint64_t timestamp) override;
    bool send_pointer_cancel(std::uint64_t timestamp) override;
    void send_key_press(const Remote_key_event& event) override;
    void send_key_release(const Remote_key_event& event) override;
    void send_text_input(const QString& text) override;
    bool send_enter(int x, int y, std::uint64_t timestamp) override;
    bool send_leave(int x, int y, std::uint64_t timestamp) override;
    void send_resize(int width, int height) override;
    void send_focus(bool focused) override;
    void send_visible(bool visible) override;
    void send_scale_factor(float ratio) override;
    bool send_render_scale_factor(float scale, int input_width, int input_height) override;
    void send_presentation_cadence(float frames_per_second) override;
    void send_dark_mode(bool dark) override;

    // The lines that start with one of these words, in order.
    std::vector<std::string> sent_of(std::initializer_list<std::string> kinds) const;

    // Set path and generation before this call: a directly connected slot runs inside the emit and
    // reads them as they are then.
    void create_surface() { Q_EMIT surface_created(); }
    void destroy_surface() { Q_EMIT surface_destroyed(); }
    void set_connected(bool connected)
    {
        // Stored before the signal, so a slot that asks connected() gets the same answer as the
        // argument. The signal goes out even if the value did not change.
        is_connected = connected;
        Q_EMIT connected_changed(connected);
    }
    // Leaves is_connected as it was: connected() still answers true until set_connected(false).
    void end(Disconnect_reason reason) { Q_EMIT disconnected(reason); }
    // Only announces a frame; it writes no pixels and changes no field.
    void publish() { Q_EMIT frame_ready(); }

    QString path;
    std::uint64_t generation = 0;
    bool is_connected = true;
    std::uint64_t process_id = 0;
    bool touch = false;
    bool render_scale = false;
    bool file_drop = false;
    // The answer to a render scale request, independent of render_scale, which is what the session
    // claims to support.
    bool accept_render_scale = true;
    // Grows until the test clears it, usually after binding, so that only later calls are
    // compared.
    std::vector<std::string> sent;
    std::vector<Remote_ui_file_drop_event> drops;
    // Presses and releases share this list in call order; the matching lines in sent tell them
    // apart.
    std::vector<Remote_key_event> keys;
};

}
