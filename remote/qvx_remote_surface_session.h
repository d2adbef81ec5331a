#pragma once

#include "remote/qvx_remote_surface_attachment.h"
#include "remote/qvx_remote_ui_messages.h"

#include <QObject>
#include <QString>

#include <cstdint>

namespace qvx {

// A remote UI surface as the surface item sees it: where its framebuffer file lies and which generation it
// has, whether its producer is connected, which optional input it takes, and one operation per input or state
// message the item sends back. Every operation is called on the item's thread and must not block for long; a
// call may unbind or delete the session or the item. Implementations may emit from any thread: the item
// connects automatically and handles the signals on its own thread.
class QVX_Remote_surface_session : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY connected_changed)

public:
    enum class Disconnect_reason {
        host_ended = 0,
        closed = 1,
    };
    Q_ENUM(Disconnect_reason)

    explicit QVX_Remote_surface_session(QObject* parent = nullptr);
    ~QVX_Remote_surface_session() override;

    // Empty when there is no framebuffer file.
    virtual QString framebuffer_path() const = 0;
    // The file is read only while its header carries this generation.
    virtual std::uint64_t store_generation() const = 0;
    virtual bool connected() const = 0;
    // 0 when unknown.
    virtual std::uint64_t producer_process_id() const;
    virtual bool touch_input_supported() const;
    virtual bool render_scale_supported() const;
    virtual bool send_touch_input(const Remote_ui_touch_event& event);
    virtual bool file_drop_supported() const;
    virtual bool send_file_drop(const Remote_ui_file_drop_event& event);

    // Coordinates in framebuffer pixels, or input-space units under a render scale with an input size.
    // Buttons: 1 left, 2 right, 4 middle; modifiers: 1 shift, 2 control, 4 alt, 8 keypad, 16 group switch,
    // 32 meta; timestamps in milliseconds, 0 when unknown.
    virtual bool send_mouse_move(int x, int y, int buttons, int modifiers, std::uint64_t timestamp) = 0;
    virtual bool send_mouse_press(int x, int y, int button, int buttons, int modifiers,
                                  std::uint64_t timestamp) = 0;
    virtual bool send_mouse_release(int x, int y, int button, int buttons, int modifiers,
                                    std::uint64_t timestamp) = 0;
    virtual bool send_mouse_double_click(int x, int y, int button, int buttons, int modifiers,
                                         std::uint64_t timestamp) = 0;
    // One wheel notch is a delta of 1.0.
    virtual bool send_mouse_scroll(int x, int y, float delta_x, float delta_y, int modifiers,
                                   std::uint64_t timestamp) = 0;
    virtual bool send_pointer_cancel(std::uint64_t timestamp);
    virtual void send_key_press(const Remote_key_event& event) = 0;
    virtual void send_key_release(const Remote_key_event& event) = 0;
    virtual void send_text_input(const QString& text) = 0;
    virtual bool send_enter(int x, int y, std::uint64_t timestamp) = 0;
    virtual bool send_leave(int x, int y, std::uint64_t timestamp) = 0;
    // Logical pixels.
    virtual void send_resize(int width, int height) = 0;
    virtual void send_focus(bool focused) = 0;
    virtual void send_visible(bool visible) = 0;
    virtual void send_scale_factor(float device_pixel_ratio) = 0;
    // (0, 0, 0) withdraws the render scale; an input size of 16384 × 16384 declares normalised coordinates.
    virtual bool send_render_scale_factor(float render_scale, int input_width, int input_height);
    virtual bool release_render_scale();
    // 0 means no cadence.
    virtual void send_presentation_cadence(float frames_per_second);
    virtual void send_dark_mode(bool dark) = 0;

Q_SIGNALS:
    void touch_input_supported_changed();
    void render_scale_supported_changed();
    void file_drop_supported_changed();
    void input_rejected(const QString& reason);
    void pointer_input_status_changed(const QString& reason);
    void attachment_event(const qvx::QVX_Remote_surface_attachment_event& event);
    void producer_process_id_changed(std::uint64_t process_id);
    void surface_created();
    void surface_destroyed();
    // A remote cursor index, 0 to 9.
    void cursor_changed(int cursor_shape);
    void disconnected(qvx::QVX_Remote_surface_session::Disconnect_reason reason);
    void connected_changed(bool connected);
    void frame_ready();
};

}
