// An adapter that follows another adapter's attachment: the source's snapshots and events are applied here,
// and this adapter's requests go back through the handlers.

#include "remote/remote_surface_adapter_private.h"

#include <QPointer>

namespace qvx {

using Adapter = QVX_Corvix_remote_surface_adapter;

namespace {

// A surface is either wholly there or wholly gone: absent goes with an empty path and store
// generation 0, present with both filled in. A path with store generation 0 is refused.
bool consistent(const QVX_Remote_surface_attachment& snapshot)
{
    if (snapshot.surface_absent)
        return snapshot.framebuffer_path.isEmpty() && snapshot.store_generation == 0;
    return !snapshot.framebuffer_path.isEmpty() && snapshot.store_generation != 0;
}

// Narrower than consistent: for events that cannot carry a surface.
bool absent(const QVX_Remote_surface_attachment& snapshot)
{
    return snapshot.surface_absent && snapshot.framebuffer_path.isEmpty() && snapshot.store_generation == 0;
}

bool present(const QVX_Remote_surface_attachment& snapshot)
{
    return !snapshot.surface_absent && !snapshot.framebuffer_path.isEmpty() && snapshot.store_generation != 0;
}

// Whether the event's snapshot is one its kind can carry; other kinds are not checked.
bool fits_kind(const QVX_Remote_surface_attachment_event& event)
{
    const QVX_Remote_surface_attachment& a = event.attachment;
    // 0 means not set in all three, and accept_attachment_state would refuse such a snapshot as
    // well.
    if (a.session_id == 0 || a.start_generation == 0 || a.revision == 0)
        return false;
    switch (static_cast<Attachment_event_kind>(event.kind)) {
    case Attachment_event_kind::armed:
        return absent(a) && !a.connected;
    // These kinds say nothing about the surface, so it may be there or not, as long as the
    // snapshot is consistent.
    case Attachment_event_kind::transport_ready:
    case Attachment_event_kind::cursor_changed:
    case Attachment_event_kind::input_capability_changed:
        return consistent(a) && a.connected;
    case Attachment_event_kind::surface_created:
    case Attachment_event_kind::frame_ready:
        return present(a) && a.connected;
    // The surface goes while the transport stays up, unlike in the disconnected kinds below.
    case Attachment_event_kind::surface_destroyed:
        return absent(a) && a.connected;
    case Attachment_event_kind::disconnected_closed:
    case Attachment_event_kind::disconnected_host_ended:
        return absent(a) && !a.connected;
    }
    return true;
}

}

void Adapter::set_attachment_request_handlers(Input_request_handler input_handler,
                                              State_request_handler state_handler)
{
    // The flag is set under the lock that guards the handlers, so a sender that sees it and then
    // takes state_mutex finds them in place. A sender that has already copied the previous handler
    // may still call it after this returns.
    const std::lock_guard lock(d->state_mutex);
    d->input_request_handler = std::move(input_handler);
    d->state_request_handler = std::move(state_handler);
    d->attachment_routed = true;
}

bool Adapter::accept_attachment_state(const QVX_Remote_surface_attachment& snapshot)
{
    if (snapshot.session_id == 0 || snapshot.start_generation == 0 || snapshot.revision == 0 ||
        !consistent(snapshot) || snapshot.session_id != d->session_id)
        return false;
    // Both locks are held over the whole update, so a sender under delivery_mutex meets the old
    // attachment or the new one, not a mix.
    const std::lock_guard delivery(d->delivery_mutex);
    const std::lock_guard state(d->state_mutex);
    const QVX_Remote_surface_attachment& own = d->attachment;
    // The first snapshot fixes the start generation; later ones must match it and raise the
    // revision. With start 3 at revision 5 held, start 3 revision 6 is taken, while a repeated
    // revision 5 or any revision of start 4 is refused.
    if ((own.start_generation != 0 && own.start_generation != snapshot.start_generation) ||
        own.revision >= snapshot.revision)
        return false;
    d->attachment = snapshot;
    d->framebuffer_path_utf8 = snapshot.framebuffer_path.toStdString();
    d->store_generation = snapshot.store_generation;
    d->producer_process_id = snapshot.producer_process_id;
    d->transport_connected = snapshot.connected;
    d->surface_present = !snapshot.surface_absent;
    // 0 while disconnected makes the senders refuse, although d->attachment keeps the real
    // generation for the comparison above.
    d->start_generation = snapshot.connected ? snapshot.start_generation : 0;
    // From here on requests go to the handlers instead of the bridge, even if none have been set.
    d->attachment_routed = true;
    return true;
}

bool Adapter::accept_attachment_state_and_notify(const QVX_Remote_surface_attachment& snapshot)
{
    const bool was_connected = connected();
    const bool had_touch = touch_input_supported();
    const bool had_render_scale = render_scale_supported();
    const bool had_file_drop = file_drop_supported();
    const std::uint64_t old_pid = producer_process_id();
    if (!accept_attachment_state(snapshot))
        return false;
    // A slot may delete the adapter or apply a newer snapshot. Either makes current() false, and
    // the remaining signals, which would describe outdated state, are left out.
    const QPointer<Adapter> self(this);
    const auto current = [&] {
        if (!self)
            return false;
        const std::lock_guard lock(d->state_mutex);
        return d->attachment.revision == snapshot.revision;
    };
    // The whole snapshot is already stored, so a slot here does not see a half-applied state.
    // Capability changes are announced before the connection change.
    if (touch_input_supported() != had_touch) {
        Q_EMIT touch_input_supported_changed();
        if (!current())
            return false;
    }
    if (render_scale_supported() != had_render_scale) {
        Q_EMIT render_scale_supported_changed();
        if (!current())
            return false;
    }
    if (file_drop_supported() != had_file_drop) {
        Q_EMIT file_drop_supported_changed();
        if (!current())
            return false;
    }
    if (const bool now_connected = connected(); now_connected != was_connected) {
        Q_EMIT connected_changed(now_connected);
        if (!current())
            return false;
    }
    if (const std::uint64_t pid = producer_process_id(); pid != old_pid) {
        Q_EMIT producer_process_id_changed(pid);
        if (!current())
            return false;
    }
    return true;
}

bool Adapter::apply_attachment_snapshot(const QVX_Remote_surface_attachment& snapshot)
{
    const bool had_surface = has_surface();
    QString old_path;
    std::uint64_t old_store_generation = 0;
    {
        const std::lock_guard lock(d->state_mutex);
        old_path = d->attachment.framebuffer_path;
        old_store_generation = d->attachment.store_generation;
    }
    if (!accept_attachment_state_and_notify(snapshot))
        return false;
    const QPointer<Adapter> self(this);
    if (!snapshot.surface_absent) {
        // A replaced surface is announced as a creation without a destruction first: the same path
        // going from store generation 4 to 5 emits surface_created.
        if (!had_surface || old_path != snapshot.framebuffer_path ||
            old_store_generation != snapshot.store_generation)
            Q_EMIT surface_created();
    } else if (had_surface) {
        Q_EMIT surface_destroyed();
    }
    if (!self)
        return false;
    // A slot may have applied a newer snapshot, so true means this one is still the latest.
    const std::lock_guard lock(d->state_mutex);
    return d->attachment.revision == snapshot.revision;
}

bool Adapter::apply_attachment_event(const QVX_Remote_surface_attachment_event& event)
{
    // Kinds outside 0 to 8 skip the check, but their attachment is still applied below.
    if (event.kind >= 0 && event.kind <= 8 && !fits_kind(event))
        return false;
    // State comes before the kind's own signal, so its slots read the new values. A stale or
    // superseded snapshot ends the event without that signal.
    if (!accept_attachment_state_and_notify(event.attachment))
        return false;
    switch (static_cast<Attachment_event_kind>(event.kind)) {
    case Attachment_event_kind::surface_created:
        Q_EMIT surface_created();
        break;
    case Attachment_event_kind::surface_destroyed:
        Q_EMIT surface_destroyed();
        break;
    case Attachment_event_kind::cursor_changed:
        Q_EMIT cursor_changed(event.cursor_shape);
        break;
    case Attachment_event_kind::frame_ready:
        Q_EMIT frame_ready();
        break;
    case Attachment_event_kind::disconnected_closed:
        Q_EMIT disconnected(Disconnect_reason::closed);
        break;
    case Attachment_event_kind::disconnected_host_ended:
        Q_EMIT disconnected(Disconnect_reason::host_ended);
        break;
    default:
        break;
    }
    // No member is touched after the signal, since a slot may have deleted the adapter.
    return true;
}

}
