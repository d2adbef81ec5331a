// The adapter's outgoing side: input and state to the worker's input receiver, or to the request handlers of
// a mirroring adapter, with the state recorded for the next ready transport.

#include "remote/qvx_corvix_ui_bridge.h"
#include "remote/remote_surface_adapter_private.h"

#include <QDebug>

#include <cmath>

namespace qvx {

using Adapter = QVX_Corvix_remote_surface_adapter;

namespace {

// The casts give button, buttons and modifiers the message's unsigned type, so a negative int
// would wrap around. Fields not assigned here, such as the scroll deltas, keep what default
// construction gives them.
qvx_ui_input_message_t pointer_message(Remote_ui_input_kind kind, int x, int y, int button, int buttons,
                                       int modifiers, std::uint64_t timestamp)
{
    qvx_ui_input_message_t message;
    message.kind = static_cast<std::uint32_t>(kind);
    message.x = x;
    message.y = y;
    message.button = static_cast<std::uint32_t>(button);
    message.buttons = static_cast<std::uint32_t>(buttons);
    message.modifiers = static_cast<std::uint32_t>(modifiers);
    message.timestamp = timestamp;
    return message;
}

qvx_ui_input_message_t key_message(Remote_ui_input_kind kind, const Remote_key_event& event)
{
    qvx_ui_input_message_t message;
    message.kind = static_cast<std::uint32_t>(kind);
    message.key = event.key;
    message.modifiers = event.modifiers;
    message.text = event.text;
    message.scan_code = event.scan_code;
    message.native_virtual_key = event.native_virtual_key;
    message.native_modifiers = event.native_modifiers;
    message.auto_repeat = event.auto_repeat;
    message.repeat_count = event.repeat_count;
    message.timestamp = event.timestamp;
    return message;
}

} // namespace

// The pointer senders come through here, while keys, text, touch and file drops go straight to
// send_logical_input. An expected generation of 0 means whichever start is current.
bool Adapter::send_input(const qvx_ui_input_message_t& message, std::uint64_t expected_generation)
{
    if (!connected())
        return false;
    return send_logical_input(message, expected_generation);
}

// Validates first, then picks the route under delivery_mutex: the request handler or the bridge.
// True from the handler route says only that a handler was called; the bridge route returns the
// bridge's own answer.
bool Adapter::send_logical_input(const qvx_ui_input_message_t& message, std::uint64_t expected_generation)
{
    if (!connected())
        return false;
    // Done before delivery_mutex is taken: input_rejected runs directly connected slots on the
    // spot, and one that sends again would otherwise lock the same non-recursive mutex twice.
    const Remote_ui_input_status status = validate_remote_ui_input_payload(message);
    if (status != Remote_ui_input_status::ok) {
        const QString text = status == Remote_ui_input_status::too_large
                                 ? QStringLiteral("Remote UI input exceeds the 64 KiB text budget")
                                 : QStringLiteral("Invalid remote UI input");
        qWarning().noquote() << text;
        Q_EMIT input_rejected(text);
        return false;
    }
    std::unique_lock delivery(d->delivery_mutex);
    const std::uint64_t generation = d->start_generation.load();
    // Tested again under the lock, since the connection can end during validation.
    if (!connected() || generation == 0)
        return false;
    // An input bound to start generation 4 is refused once 5 is current.
    if (expected_generation != 0 && expected_generation != generation)
        return false;
    if (d->attachment_routed.load()) {
        Input_request_handler handler;
        {
            const std::lock_guard state(d->state_mutex);
            handler = d->input_request_handler;
        }
        // The handler may call back into this adapter, so the lock goes first. The start can
        // change from here on; the handler gets the generation that was checked.
        delivery.unlock();
        if (!handler)
            return false;
        handler(d->session_id, generation, message);
        return true;
    }
    // Sent with delivery_mutex still held, so the receiver instance and the generation belong
    // together.
    return qvx_corvix_send_ui_input(d->input_receiver_instance, d->session_id, generation, message);
}

void Adapter::send_state(const qvx_ui_state_message_t& message)
{
    // Recording comes before the connection test, so a state sent while disconnected still reaches
    // the record behind initial_state. Holding delivery_mutex over both keeps the recorded order
    // and the bridge's order the same when two threads send.
    std::unique_lock delivery(d->delivery_mutex);
    d->recorded_state->record(message);
    const std::uint64_t generation = d->start_generation.load();
    if (!connected() || generation == 0)
        return;
    if (d->attachment_routed.load()) {
        State_request_handler handler;
        {
            const std::lock_guard state(d->state_mutex);
            handler = d->state_request_handler;
        }
        delivery.unlock();
        if (handler)
            handler(d->session_id, generation, message);
        return;
    }
    qvx_corvix_send_ui_state(d->input_receiver_instance, d->session_id, generation, message);
}

// Unlike send_state, this tells the caller whether the request was passed on, and it depends on
// the attachment's render scale support.
bool Adapter::send_render_scale_state(const qvx_ui_state_message_t& message)
{
    std::unique_lock delivery(d->delivery_mutex);
    const std::uint64_t generation = d->start_generation.load();
    if (!connected() || generation == 0)
        return false;
    State_request_handler handler;
    {
        // One lock covers the support flag and the handler, so both come from the same state.
        const std::lock_guard state(d->state_mutex);
        if (!d->attachment.render_scale_supported)
            return false;
        handler = d->state_request_handler;
    }
    if (d->attachment_routed.load()) {
        delivery.unlock();
        if (!handler)
            return false;
        handler(d->session_id, generation, message);
        return true;
    }
    // Sent whatever the bridge makes of it: the request is not recorded, so nothing is lost for a replay.
    qvx_corvix_send_ui_state(d->input_receiver_instance, d->session_id, generation, message);
    return true;
}

bool Adapter::send_mouse_move(int x, int y, int buttons, int modifiers, std::uint64_t timestamp)
{
    return send_input(pointer_message(Remote_ui_input_kind::move, x, y, 0, buttons, modifiers, timestamp), 0);
}

bool Adapter::send_mouse_press(int x, int y, int button, int buttons, int modifiers, std::uint64_t timestamp)
{
    return send_input(pointer_message(Remote_ui_input_kind::press, x, y, button, buttons, modifiers, timestamp),
                      0);
}

bool Adapter::send_mouse_release(int x, int y, int button, int buttons, int modifiers, std::uint64_t timestamp)
{
    return send_input(
        pointer_message(Remote_ui_input_kind::release, x, y, button, buttons, modifiers, timestamp), 0);
}

bool Adapter::send_mouse_double_click(int x, int y, int button, int buttons, int modifiers,
                                      std::uint64_t timestamp)
{
    return send_input(
        pointer_message(Remote_ui_input_kind::double_click, x, y, button, buttons, modifiers, timestamp), 0);
}

// Starts from a pointer message without buttons and adds the deltas, which pointer_message does
// not take.
bool Adapter::send_mouse_scroll(int x, int y, float delta_x, float delta_y, int modifiers,
                                std::uint64_t timestamp)
{
    qvx_ui_input_message_t message =
        pointer_message(Remote_ui_input_kind::scroll, x, y, 0, 0, modifiers, timestamp);
    message.delta_x = delta_x;
    message.delta_y = delta_y;
    return send_input(message, 0);
}

bool Adapter::send_pointer_cancel(std::uint64_t timestamp)
{
    return send_input(pointer_message(Remote_ui_input_kind::pointer_cancel, 0, 0, 0, 0, 0, timestamp), 0);
}

bool Adapter::send_enter(int x, int y, std::uint64_t timestamp)
{
    return send_input(pointer_message(Remote_ui_input_kind::enter, x, y, 0, 0, 0, timestamp), 0);
}

bool Adapter::send_leave(int x, int y, std::uint64_t timestamp)
{
    return send_input(pointer_message(Remote_ui_input_kind::leave, x, y, 0, 0, 0, timestamp), 0);
}

// Cancels only for the start the caller names. Generation 0 is refused because send_logical_input
// would read it as no restriction; a caller holding 7 while 8 is current gets false from the
// comparison there.
bool Adapter::send_pointer_cancel_for_attachment(std::uint64_t session_id, std::uint64_t start_generation,
                                                 std::uint64_t timestamp)
{
    if (start_generation == 0 || session_id != d->session_id)
        return false;
    return send_input(pointer_message(Remote_ui_input_kind::pointer_cancel, 0, 0, 0, 0, 0, timestamp),
                      start_generation);
}

// The generation is read without the lock and passed as the expected one, so a restart before
// delivery drops the key instead of sending it to the new start. The result is discarded; a
// payload that fails validation shows up through input_rejected.
void Adapter::send_key_press(const Remote_key_event& event)
{
    if (const std::uint64_t generation = d->start_generation.load())
        send_logical_input(key_message(Remote_ui_input_kind::key_press, event), generation);
}

// Bound to the start current when it is called, not to the one that got the press.
void Adapter::send_key_release(const Remote_key_event& event)
{
    if (const std::uint64_t generation = d->start_generation.load())
        send_logical_input(key_message(Remote_ui_input_kind::key_release, event), generation);
}

// Empty text and an adapter without a start are silently ignored. The text becomes UTF-8 before
// validation, so the budget is applied to the converted string, not to the QString's UTF-16 units.
void Adapter::send_text_input(const QString& text)
{
    if (text.isEmpty())
        return;
    const std::uint64_t generation = d->start_generation.load();
    if (generation == 0)
        return;
    qvx_ui_input_message_t message;
    message.kind = static_cast<std::uint32_t>(Remote_ui_input_kind::text);
    message.text = text.toStdString();
    send_logical_input(message, generation);
}

bool Adapter::send_touch_input(const Remote_ui_touch_event& event)
{
    const std::uint64_t generation = d->start_generation.load();
    // Kind 0 is the adapter's own capability probe.
    if (generation == 0 || event.kind == 0 || !touch_input_supported())
        return false;
    // message.kind keeps its default, as the touch event carries a kind of its own.
    qvx_ui_input_message_t message;
    message.touch = event;
    return send_logical_input(message, generation);
}

bool Adapter::send_file_drop(const Remote_ui_file_drop_event& event)
{
    const std::uint64_t generation = d->start_generation.load();
    // Kind 1 is the one file drop kind let through.
    if (generation == 0 || event.kind != 1 || !file_drop_supported())
        return false;
    qvx_ui_input_message_t message;
    message.file_drop = event;
    return send_logical_input(message, generation);
}

// Like the other senders built on send_state, this works before there is a connection: a resize to
// 800 by 600 is recorded even if it cannot be sent yet.
void Adapter::send_resize(int width, int height)
{
    send_state(make_ui_state_message(Remote_ui_state_kind::resize, width, height, 0.0f, false));
}

void Adapter::send_focus(bool focused)
{
    send_state(make_ui_state_message(Remote_ui_state_kind::focus, 0, 0, 0.0f, focused));
}

void Adapter::send_visible(bool visible)
{
    send_state(make_ui_state_message(Remote_ui_state_kind::visible, 0, 0, 0.0f, visible));
}

void Adapter::send_scale_factor(float device_pixel_ratio)
{
    send_state(make_ui_state_message(Remote_ui_state_kind::scale_factor, 0, 0, device_pixel_ratio, false));
}

void Adapter::send_dark_mode(bool dark)
{
    send_state(make_ui_state_message(Remote_ui_state_kind::dark_mode, 0, 0, 0.0f, dark));
}

void Adapter::send_presentation_cadence(float frames_per_second)
{
    // A NaN, infinite or negative rate becomes 0 instead of being refused: 59.94 passes unchanged,
    // -1 is sent as 0.
    const float cadence = std::isfinite(frames_per_second) && frames_per_second >= 0.0f ? frames_per_second : 0.0f;
    send_state(make_ui_state_message(Remote_ui_state_kind::presentation_cadence, 0, 0, cadence, true));
}

bool Adapter::send_render_scale_factor(float render_scale, int input_width, int input_height)
{
    // NaN has to be caught by isfinite, since both comparisons are false for it. The limits 0 and
    // 16384 are themselves allowed.
    if (!std::isfinite(render_scale) || render_scale < 0.0f || render_scale > 16384.0f)
        return false;
    // A size is optional but must be complete: 2.0 with 0 by 0 passes, 2.0 with 800 by 0 fails,
    // and 0.0 with 800 by 600 fails because a size needs a positive scale.
    if ((input_width != 0 || input_height != 0) &&
        (!(render_scale > 0.0f) || input_width < 1 || input_height < 1))
        return false;
    return send_render_scale_state(
        make_ui_state_message(Remote_ui_state_kind::render_scale, input_width, input_height, render_scale, false));
}

// The flag set to true tells a release apart from send_render_scale_factor with 0 and no size,
// which otherwise builds the same message.
bool Adapter::release_render_scale()
{
    return send_render_scale_state(make_ui_state_message(Remote_ui_state_kind::render_scale, 0, 0, 0.0f, true));
}

qvx_ui_initial_state_t Adapter::initial_state() const
{
    return d->recorded_state->initial_state();
}

// The closure shares ownership of the record and does not hold the adapter, so it can outlive it.
// It reads the record when called, so states recorded after its creation are included.
std::function<qvx_ui_initial_state_t()> Adapter::make_initial_state_snapshotter() const
{
    return [record = d->recorded_state] { return record->initial_state(); };
}

}
