#pragma once

#include "remote/framebuffer_reader.h"
#include "remote/qvx_foreground_ui_process_group.h"
#include "remote/qvx_remote_surface_item.h"
#include "remote/surface_item_presentation.h"

#include <QMetaObject>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvx {

// The item's state and the work shared by its binding, frame, viewport and input files. Fields under `mutex`
// are read by the render thread; all others belong to the item's thread.
class QVX_Remote_surface_item_private {
public:
    using State = QVX_Remote_surface_item::Surface_state;
    using Reason = QVX_Remote_surface_session::Disconnect_reason;

    struct Pixel_precise_snapshot {
        double width = -1;
        double height = -1;
        double scene_x = 0;
        double scene_y = 0;
        float ratio = 1.0f;
        bool transform_supported = false;
    };

    explicit QVX_Remote_surface_item_private(QVX_Remote_surface_item& item);

    // Binding, state and reader.
    void bind_typed_session(QVX_Remote_surface_session* session);
    void reset_session_state();
    void set_state(State state);
    void open_reader();
    void close_reader(bool keep_frame);
    void close_reader_locked(bool keep_frame);
    void clear_texture();
    void update_foreground_ui_process_group();
    void clear_foreground_ui_process_group();
    void update_touch_input_acceptance();
    void update_file_drop_acceptance();
    bool viewport_frame_ready_locked() const;
    bool current_frame_is_displayable_locked() const;
    // Frames wider or taller than `texture_size_limit` are refused before anything is read or staged.
    void read_newest_frame_locked(int texture_size_limit);
    void notify_viewport_frame_ready_changed();
    void notify_present_flags_changed();
    void notify_if_readiness_changed(bool before);

    // Viewport, visibility and cadence.
    void sync_pixel_precise_viewport(bool send_to_session, bool scale_changed, bool force);
    bool pixel_precise_transform_supported(QPointF* scene_position) const;
    void update_pixel_precise_mapping_locked(const Pixel_precise_snapshot& snapshot);
    void send_pixel_precise_request(const Pixel_precise_snapshot& snapshot, bool force);
    void send_default_resize_state(bool skip_if_unchanged);
    void set_requested_frame_size(int width, int height);
    void send_render_scale_factor_state(bool force);
    void on_render_scale_supported_changed();
    float current_window_scale_factor() const;
    void schedule_pixel_precise_viewport_resync(bool window_changed);
    void refresh_pixel_precise_scene_observers();
    void clear_pixel_precise_scene_observers();
    void refresh_presentation_screen_observers();
    void observe_presentation_screen(QScreen* screen);
    void send_initial_state();
    void sync_session_visibility();
    void request_session_catch_up();
    void present_to_session();
    void send_presentation_cadence_state(bool force);
    void send_scale_factor(float ratio);

    // Input.
    QPointF map_to_framebuffer(QPointF point, bool unclamped) const;
    QPointF framebuffer_to_remote_input_locked(QPointF point) const;
    QPointF map_to_remote_input(QPointF point) const;
    bool forwarding_allowed() const;
    bool can_forward_keyboard_input() const;
    // The event's remote position when it may go out now; the event is accepted exactly then.
    std::optional<QPointF> take_pointer_event(QSinglePointEvent& event);
    void cancel_forwarded_mouse_buttons();
    void cancel_forwarded_touch();
    void post_render_scale_retry();
    void handle_file_drop(QDropEvent& event, bool is_drop);
    void forward_press(QMouseEvent& event, bool double_click);

    QVX_Remote_surface_item& item;
    QPointer<QVX_Remote_surface_session> session;
    std::uint64_t touch_gesture_id = 0;
    QPointer<QVX_Foreground_ui_process_group> foreground_group;

    mutable std::mutex mutex;
    std::unique_ptr<Framebuffer_reader> reader;
    std::uint64_t reader_generation = 0;
    std::string reader_path;
    std::uint64_t last_consumed_sequence = 0;
    std::uint64_t last_accepted_sequence = 0;
    std::uint64_t frame_ready_count = 0;
    std::uint64_t presented_frame_count = 0;
    std::uint64_t invalid_frame_count = 0;
    std::uint64_t reader_open_failures = 0;
    std::uint64_t logged_generation = 0;
    std::uint64_t logged_cached_generation = 0;
    std::string logged_path;
    std::string logged_cached_path;
    bool mismatch_logged = false;
    // The reader's file announces frames larger than any texture; told once per reader.
    bool oversized_file_logged = false;
    bool frame_uploaded = false;
    Surface_item_presentation presentation;
    std::uint32_t present_flags = 0;
    std::uint32_t required_present_flags = 0;
    State state = State::no_session;
    Reason reason = Reason::closed;
    QSizeF source_logical_size{-1, -1};

    bool dark_mode = false;
    bool session_resize_enabled = true;
    bool presentation_cadence_enabled = false;

    bool cadence_sent = false;
    bool cadence_message_sent = false;
    float last_cadence = 0;
    QPointer<QScreen> presentation_screen;
    QMetaObject::Connection window_screen_connection;
    QMetaObject::Connection refresh_rate_connection;
    // The screen's refresh rate and the window's device pixel ratio; replaceable so that a test can stand in
    // for screens it cannot attach.
    std::function<double(const QScreen&)> refresh_rate = [](const QScreen& screen) { return screen.refreshRate(); };
    std::function<float(const QQuickWindow&)> window_ratio = [](const QQuickWindow& window) {
        return float(window.effectiveDevicePixelRatio());
    };

    bool snapshot_valid = false;
    Pixel_precise_snapshot snapshot;
    bool logical_request_sent = false;
    int last_logical_width = 0;
    int last_logical_height = 0;
    bool scale_sent = false;
    float last_scale = 1.0f;
    bool render_scale_sent = false;
    float last_render_scale = 0;
    int input_extent_width = 0;
    int input_extent_height = 0;
    bool resize_sent = false;
    int last_resize_width = 0;
    int last_resize_height = 0;
    bool requested_frame_size_set = false;
    int requested_frame_width = 0;
    int requested_frame_height = 0;
    std::uint64_t request_generation = 0;
    std::uint64_t uploaded_generation = 0;
    bool resync_scheduled = false;
    bool resync_window_changed = false;
    std::vector<QMetaObject::Connection> scene_observers;

    bool session_visible = false;
    bool catch_up_pending = false;
    bool has_framebuffer_path = false;
    std::uint64_t registered_process_id = 0;

    int hover_x = -1;
    int hover_y = -1;
    int hover_modifiers = 0;
    bool hover_message_current = false;
    int forwarded_buttons = 0;
};

// Items of one window told visible a few per animation tick, so that many surfaces appearing at once do not
// all start producing in the same frame.
class Visibility_catch_up_queue : public QObject {
    Q_OBJECT

public:
    static constexpr int items_per_tick = 4;

    static Visibility_catch_up_queue* for_window(QQuickWindow* window);
    explicit Visibility_catch_up_queue(QQuickWindow* window);

    void append(QVX_Remote_surface_item* item);
    void catch_up(int count);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickWindow> m_window;
    std::vector<QPointer<QVX_Remote_surface_item>> m_queue;
};

// Remote key code and fields of a Qt key event; qt_swaps_control_and_meta says whether this Qt reports
// Command as Control (macOS), so that the physical keys are sent.
Remote_key_event remote_key_from_qt(const QKeyEvent& event, bool qt_swaps_control_and_meta);

}
