#pragma once

// The remote surface session of one hosted worker session: it follows the starts of the worker host (start
// generations), carries the remote UI bridge's calls for them to its owner thread, keeps a versioned snapshot
// of the surface (the attachment), sends input and state to the worker's input receiver, replays recorded
// state when a worker becomes ready, and after a host crash removes the framebuffer file the host left.

#include "remote/qvx_corvix_remote_surface_recorded_state.h"
#include "remote/qvx_remote_surface_attachment.h"
#include "remote/qvx_remote_surface_session.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qvx {

struct Remote_surface_adapter_access;

class QVX_Corvix_remote_surface_adapter : public QVX_Remote_surface_session {
    Q_OBJECT

public:
    using Input_request_handler = std::function<void(std::uint64_t session_id, std::uint64_t start_generation,
                                                     const qvx_ui_input_message_t& message)>;
    using State_request_handler = std::function<void(std::uint64_t session_id, std::uint64_t start_generation,
                                                     const qvx_ui_state_message_t& message)>;

    // Lives on the parent's thread, the owner thread of every signal and callback.
    explicit QVX_Corvix_remote_surface_adapter(std::uint64_t session_id, QObject* parent = nullptr);
    // Emits nothing and removes no file; from inside one of its own callbacks it does not wait for the drain.
    ~QVX_Corvix_remote_surface_adapter() override;

    std::uint64_t session_id() const;

    // Owner thread. Each result tells whether the operation is still in force after its signals.
    bool arm_start_generation(std::uint64_t start_generation);
    bool set_transport_ready(std::uint64_t start_generation, std::uint64_t input_receiver_instance);
    bool disconnect(Disconnect_reason reason);
    bool retire_start_generation(std::uint64_t start_generation, Disconnect_reason reason);
    bool reset_for_destruction();
    QVX_Remote_surface_attachment remote_surface_attachment() const;

    // Any thread.
    QString framebuffer_path() const override;
    std::uint64_t store_generation() const override;
    bool connected() const override;
    std::uint64_t producer_process_id() const override;
    bool has_surface() const;
    bool touch_input_supported() const override;
    bool render_scale_supported() const override;
    bool file_drop_supported() const override;

    bool send_touch_input(const Remote_ui_touch_event& event) override;
    bool send_file_drop(const Remote_ui_file_drop_event& event) override;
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
    void send_key_press(const Remote_key_event& event) override;
    void send_key_release(const Remote_key_event& event) override;
    void send_text_input(const QString& text) override;
    bool send_enter(int x, int y, std::uint64_t timestamp) override;
    bool send_leave(int x, int y, std::uint64_t timestamp) override;
    void send_resize(int width, int height) override;
    void send_focus(bool focused) override;
    void send_visible(bool visible) override;
    void send_scale_factor(float device_pixel_ratio) override;
    bool send_render_scale_factor(float render_scale, int input_width, int input_height) override;
    bool release_render_scale() override;
    void send_presentation_cadence(float frames_per_second) override;
    void send_dark_mode(bool dark) override;

    // A pointer cancel for exactly this session and start, while connected.
    bool send_pointer_cancel_for_attachment(std::uint64_t session_id, std::uint64_t start_generation,
                                            std::uint64_t timestamp);

    // The recorded size and scale, for a worker's start; the snapshotter may be called on any thread, also
    // after the adapter is gone.
    qvx_ui_initial_state_t initial_state() const;
    std::function<qvx_ui_initial_state_t()> make_initial_state_snapshotter() const;

    // Following another adapter's attachment: its snapshots and events are applied here, and this adapter's
    // own input and state go to the handlers instead of the bridge (for good, once set).
    void set_attachment_request_handlers(Input_request_handler input_handler,
                                         State_request_handler state_handler);
    bool accept_attachment_state(const QVX_Remote_surface_attachment& snapshot);
    bool accept_attachment_state_and_notify(const QVX_Remote_surface_attachment& snapshot);
    bool apply_attachment_snapshot(const QVX_Remote_surface_attachment& snapshot);
    bool apply_attachment_event(const QVX_Remote_surface_attachment_event& event);

    // Callback delivery: closed for good; after the shutdown close only the owner's drain (or the explicit
    // notification) reports it drained.
    bool close_callback_delivery();
    bool close_callback_delivery_for_shutdown();
    bool drain_callback_delivery_for_shutdown();
    bool callback_delivery_is_drained() const;
    void notify_callback_delivery_drained();

    // Opaque; shared by the adapter's sources.
    struct Private;

Q_SIGNALS:
    void callback_delivery_drained();

protected:
    bool event(QEvent* event) override;

private:
    friend struct Remote_surface_adapter_access;

    // Owner thread, reached only through the callback delivery for the current registration.
    void on_surface_created(const std::string& framebuffer_path, std::uint64_t store_generation,
                            std::uint64_t producer_process_id);
    void on_surface_destroyed();
    void on_cursor_changed(std::int32_t shape);
    void on_frame_ready(std::uint64_t store_generation);
    void on_touch_input_supported(bool supported);
    void on_file_drop_supported(bool supported);
    void on_render_scale_supported(bool supported);

    bool disconnect_impl(std::uint64_t expected_generation, bool only_if_current, Disconnect_reason reason,
                         bool notify);
    bool close_callback_delivery_impl(bool for_shutdown);
    // Before the runtime ends the UI bridge: a call held for this thread is refused instead of waited for.
    void drain_callback_delivery_for_runtime_end();
    void register_bridge_handlers();
    void deactivate_bridge_handlers();

    bool send_input(const qvx_ui_input_message_t& message, std::uint64_t expected_generation);
    bool send_logical_input(const qvx_ui_input_message_t& message, std::uint64_t expected_generation);
    void send_state(const qvx_ui_state_message_t& message);
    bool send_render_scale_state(const qvx_ui_state_message_t& message);

    std::unique_ptr<Private> d;
};

}
