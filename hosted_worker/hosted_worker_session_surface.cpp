// The worker's remote UI surface as a remote surface item sees it: the session forwards every operation to
// the adapter it owns for its current session id, re-emits the adapter's signals as its own, and hands out
// the numbers of pointer cancellations.

#include "hosted_worker/hosted_worker_owner_delivery.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "remote/qvx_corvix_remote_surface_adapter.h"
#include "remote/qvx_remote_runtime.h"

#include <QPointer>
#include <QThread>

#include <limits>

namespace qvx {
namespace {

using Adapter = QVX_Corvix_remote_surface_adapter;
using Session = QVX_Hosted_worker_session;
using Surface = QVX_Remote_surface_session;

// The counter stops at this value. One more increment would wrap to 0, which send_pointer_cancel
// takes as a request for a new number and the reserving method returns as a refusal.
constexpr std::uint64_t last_sequence = std::numeric_limits<std::uint64_t>::max();

// The same member pointer serves as signal and as slot, because the session inherits these signals
// from the surface class. Emitting on the adapter thus emits the same signal, with its arguments,
// on the session.
template <typename Signal> void forward(Adapter* adapter, Session* session, Signal signal)
{
    QObject::connect(adapter, signal, session, signal);
}

}

// The outward boundary is entered around the disconnect because the adapter's signals can run
// application code. Enter and leave must stay paired, so the catch block leaves the boundary
// before it passes the exception on.
void disconnect_remote_surface_adapter(Adapter& adapter, Surface::Disconnect_reason reason)
{
    QVX_RemoteRuntime::detail::enter_hosted_worker_outward_boundary();
    try {
        adapter.disconnect(reason);
    } catch (...) {
        QVX_RemoteRuntime::detail::leave_hosted_worker_outward_boundary();
        throw;
    }
    QVX_RemoteRuntime::detail::leave_hosted_worker_outward_boundary();
}

// An adapter belongs to one session id. If the id is unchanged the existing adapter is kept with
// its connections; otherwise it is disconnected, deleted and replaced. Both paths return true.
bool QVX_Hosted_worker_session::ensure_adapter()
{
    if (d->adapter && d->adapter->session_id() == session_id())
        return true;
    // The member is set to null before the old adapter is disconnected, so a slot reached from its
    // signals finds no adapter instead of one about to be deleted.
    if (Adapter* previous = std::exchange(d->adapter, nullptr)) {
        previous->disconnect(Disconnect_reason::closed);
        delete previous;
    }
    auto* adapter = new Adapter(session_id(), this);
    // One signal of the adapter becomes two of the session, always created before ready. The other
    // signals pass through one to one.
    connect(adapter, &Surface::surface_created, this, [this] {
        Q_EMIT surface_created();
        Q_EMIT surface_ready();
    });
    forward(adapter, this, &Surface::surface_destroyed);
    forward(adapter, this, &Surface::producer_process_id_changed);
    forward(adapter, this, &Surface::cursor_changed);
    forward(adapter, this, &Surface::disconnected);
    forward(adapter, this, &Surface::connected_changed);
    forward(adapter, this, &Surface::touch_input_supported_changed);
    forward(adapter, this, &Surface::render_scale_supported_changed);
    forward(adapter, this, &Surface::file_drop_supported_changed);
    forward(adapter, this, &Surface::frame_ready);
    forward(adapter, this, &Surface::attachment_event);
    forward(adapter, this, &Surface::input_rejected);
    // The adapter is stored only after its signals are connected, so no operation forwarded
    // through the member can reach it before the session relays what it emits.
    d->adapter = adapter;
    return true;
}

// The adapter is disconnected but neither deleted nor cleared. The getters keep asking it, and
// ensure_adapter keeps it as long as the session id stays the same.
void QVX_Hosted_worker_session::detach_remote_surface()
{
    if (d->adapter)
        disconnect_remote_surface_adapter(*d->adapter, Surface::Disconnect_reason::closed);
}

// Returns true only if the caller may go on using the session on this thread. False covers a
// detach already in progress, a registry that no longer names this session, and a session
// destroyed, moved or given another epoch by a slot.
bool QVX_Hosted_worker_session::detach_remote_surface_for_cleanup()
{
    // This copy of the shared pointer keeps the registry alive if a slot destroys the session,
    // since the flag in it still has to be cleared afterwards.
    const std::shared_ptr<Hosted_worker_provider_request_registry> registry = d->delivery_registry;
    {
        const std::lock_guard lock(registry->mutex);
        if (registry->session != this || registry->cleanup_detach_in_progress)
            return false;
        // The flag is set under the lock but the disconnect runs without it. stop() locks the same
        // mutex, so a slot calling it would deadlock if the lock were still held.
        registry->cleanup_detach_in_progress = true;
    }
    const unsigned long long epoch = owner_epoch();
    const QPointer<QVX_Hosted_worker_session> guard(this);
    // The adapter's signals may run application code that moves or destroys the session.
    struct Detach_done {
        // Clearing the flag in a destructor covers the exception path too. It refers to the
        // registry and not to the session, which may be gone by then.
        Hosted_worker_provider_request_registry& registry;
        ~Detach_done()
        {
            const std::lock_guard lock(registry.mutex);
            registry.cleanup_detach_in_progress = false;
        }
    } done{*registry};
    if (d->adapter)
        disconnect_remote_surface_adapter(*d->adapter, Surface::Disconnect_reason::closed);
    // The guard has to be tested first, because the epoch and the thread can be asked only of a
    // session that still exists.
    return guard && owner_epoch() == epoch && QThread::currentThread() == thread();
}

// Without an adapter the getters give neutral values: an empty path, generation and process id 0,
// and false for the connection and the supported features.
QString QVX_Hosted_worker_session::framebuffer_path() const
{
    return d->adapter ? d->adapter->framebuffer_path() : QString();
}

std::uint64_t QVX_Hosted_worker_session::store_generation() const
{
    return d->adapter ? d->adapter->store_generation() : 0;
}

bool QVX_Hosted_worker_session::connected() const
{
    return d->adapter && d->adapter->connected();
}

std::uint64_t QVX_Hosted_worker_session::producer_process_id() const
{
    return d->adapter ? d->adapter->producer_process_id() : 0;
}

bool QVX_Hosted_worker_session::touch_input_supported() const
{
    return d->adapter && d->adapter->touch_input_supported();
}

bool QVX_Hosted_worker_session::render_scale_supported() const
{
    return d->adapter && d->adapter->render_scale_supported();
}

// The senders that return bool give false both when there is no adapter and when the adapter
// itself returns false, so a caller cannot tell the two apart.
bool QVX_Hosted_worker_session::send_touch_input(const Remote_ui_touch_event& event)
{
    return d->adapter && d->adapter->send_touch_input(event);
}

bool QVX_Hosted_worker_session::file_drop_supported() const
{
    return d->adapter && d->adapter->file_drop_supported();
}

bool QVX_Hosted_worker_session::send_file_drop(const Remote_ui_file_drop_event& event)
{
    return d->adapter && d->adapter->send_file_drop(event);
}

bool QVX_Hosted_worker_session::send_mouse_move(int x, int y, int buttons, int modifiers, std::uint64_t timestamp)
{
    return d->adapter && d->adapter->send_mouse_move(x, y, buttons, modifiers, timestamp);
}

bool QVX_Hosted_worker_session::send_mouse_press(int x, int y, int button, int buttons, int modifiers,
                                                 std::uint64_t timestamp)
{
    return d->adapter && d->adapter->send_mouse_press(x, y, button, buttons, modifiers, timestamp);
}

bool QVX_Hosted_worker_session::send_mouse_release(int x, int y, int button, int buttons, int modifiers,
                                                   std::uint64_t timestamp)
{
    return d->adapter && d->adapter->send_mouse_release(x, y, button, buttons, modifiers, timestamp);
}

bool QVX_Hosted_worker_session::send_mouse_double_click(int x, int y, int button, int buttons, int modifiers,
                                                        std::uint64_t timestamp)
{
    return d->adapter && d->adapter->send_mouse_double_click(x, y, button, buttons, modifiers, timestamp);
}

bool QVX_Hosted_worker_session::send_mouse_scroll(int x, int y, float delta_x, float delta_y, int modifiers,
                                                  std::uint64_t timestamp)
{
    return d->adapter && d->adapter->send_mouse_scroll(x, y, delta_x, delta_y, modifiers, timestamp);
}

// Sequence 0 asks for a new number; any other value sends a cancellation whose number was handed
// out before. With the counter at 4, sequence 0 sends 5, sequence 3 is passed on, and sequence 6
// is refused because it was never issued.
bool QVX_Hosted_worker_session::send_pointer_cancel(std::uint64_t sequence)
{
    if (sequence != 0)
        return sequence <= d->pointer_cancel_sequence && d->adapter && d->adapter->send_pointer_cancel(sequence);
    const std::uint64_t id = session_id();
    const std::uint64_t generation = start_generation();
    // A new number is issued only for a started session whose adapter carries the same session id,
    // and only while the counter can still grow.
    if (id == 0 || generation == 0 || !d->adapter || id != session_id() || generation != start_generation()
        || d->adapter->session_id() != id || d->pointer_cancel_sequence == last_sequence)
        return false;
    // The counter advances before the adapter is called, so a number is used up even if sending it
    // fails, and it is not handed out a second time.
    return d->adapter->send_pointer_cancel(++d->pointer_cancel_sequence);
}

// The senders without a result drop their input silently when there is no adapter. Nothing is kept
// for an adapter created later.
void QVX_Hosted_worker_session::send_key_press(const Remote_key_event& event)
{
    if (d->adapter)
        d->adapter->send_key_press(event);
}

void QVX_Hosted_worker_session::send_key_release(const Remote_key_event& event)
{
    if (d->adapter)
        d->adapter->send_key_release(event);
}

void QVX_Hosted_worker_session::send_text_input(const QString& text)
{
    if (d->adapter)
        d->adapter->send_text_input(text);
}

bool QVX_Hosted_worker_session::send_enter(int x, int y, std::uint64_t timestamp)
{
    return d->adapter && d->adapter->send_enter(x, y, timestamp);
}

bool QVX_Hosted_worker_session::send_leave(int x, int y, std::uint64_t timestamp)
{
    return d->adapter && d->adapter->send_leave(x, y, timestamp);
}

void QVX_Hosted_worker_session::send_resize(int width, int height)
{
    if (d->adapter)
        d->adapter->send_resize(width, height);
}

void QVX_Hosted_worker_session::send_focus(bool focused)
{
    if (d->adapter)
        d->adapter->send_focus(focused);
}

void QVX_Hosted_worker_session::send_visible(bool visible)
{
    if (d->adapter)
        d->adapter->send_visible(visible);
}

void QVX_Hosted_worker_session::send_scale_factor(float device_pixel_ratio)
{
    if (d->adapter)
        d->adapter->send_scale_factor(device_pixel_ratio);
}

bool QVX_Hosted_worker_session::send_render_scale_factor(float render_scale, int input_width, int input_height)
{
    return d->adapter && d->adapter->send_render_scale_factor(render_scale, input_width, input_height);
}

bool QVX_Hosted_worker_session::release_render_scale()
{
    return d->adapter && d->adapter->release_render_scale();
}

void QVX_Hosted_worker_session::send_presentation_cadence(float frames_per_second)
{
    if (d->adapter)
        d->adapter->send_presentation_cadence(frames_per_second);
}

void QVX_Hosted_worker_session::send_dark_mode(bool dark)
{
    if (d->adapter)
        d->adapter->send_dark_mode(dark);
}

// Without an adapter the caller gets a default-constructed attachment.
QVX_Remote_surface_attachment QVX_Hosted_worker_session::remote_surface_attachment() const
{
    return d->adapter ? d->adapter->remote_surface_attachment() : QVX_Remote_surface_attachment{};
}

// Takes a number without sending it, for the session id and start generation the caller saw
// earlier. If either has changed since, or the counter is exhausted, it returns 0 and the counter
// stays put. With the counter at 7, a matching call returns 8, which
// send_pointer_cancel_if_attachment then accepts.
unsigned long long QVX_Hosted_worker_session::reserve_pointer_cancel_sequence_if_attachment(
    unsigned long long session_id_now, unsigned long long start_generation_now)
{
    if (session_id_now == 0 || start_generation_now == 0 || !d->adapter || session_id_now != session_id()
        || start_generation_now != start_generation() || d->adapter->session_id() != session_id_now
        || d->pointer_cancel_sequence == last_sequence)
        return 0;
    return ++d->pointer_cancel_sequence;
}

// Second half of the reservation. The identity is checked again because the session may have
// restarted in between. Unlike in send_pointer_cancel, 0 is refused here and never allots a
// number.
bool QVX_Hosted_worker_session::send_pointer_cancel_if_attachment(unsigned long long session_id_now,
                                                                  unsigned long long start_generation_now,
                                                                  unsigned long long sequence)
{
    if (sequence == 0 || sequence > d->pointer_cancel_sequence || !d->adapter || session_id_now != session_id()
        || start_generation_now != start_generation() || d->adapter->session_id() != session_id_now)
        return false;
    return d->adapter->send_pointer_cancel_for_attachment(session_id_now, start_generation_now, sequence);
}

}
