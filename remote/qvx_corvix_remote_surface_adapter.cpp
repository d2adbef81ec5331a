#include "remote/qvx_corvix_remote_surface_adapter.h"

#include "remote/qvx_corvix_ui_bridge.h"
#include "remote/remote_framebuffer_file_removal.h"
#include "remote/remote_runtime_owner_drains.h"
#include "remote/remote_surface_adapter_private.h"

#include "logging/log_stream.h"

#include <QEvent>
#include <QPointer>

namespace qvx {

using Adapter = QVX_Corvix_remote_surface_adapter;

namespace {

const char* reason_name(QVX_Remote_surface_session::Disconnect_reason reason)
{
    switch (reason) {
    case QVX_Remote_surface_session::Disconnect_reason::host_ended:
        return "host_ended";
    case QVX_Remote_surface_session::Disconnect_reason::closed:
        return "closed";
    }
    return "unknown";
}

QVX_Remote_surface_attachment_event make_event(const QVX_Remote_surface_attachment& attachment,
                                               Attachment_event_kind kind, std::int32_t cursor_shape = 0)
{
    return {attachment, static_cast<std::int32_t>(kind), cursor_shape};
}

qvx_ui_input_message_t capability_probe(bool touch)
{
    qvx_ui_input_message_t message;
    if (touch)
        message.touch = Remote_ui_touch_event{};
    else
        message.file_drop = Remote_ui_file_drop_event{};
    return message;
}

} // namespace

Adapter::QVX_Corvix_remote_surface_adapter(std::uint64_t session_id, QObject* parent)
    : QVX_Remote_surface_session(parent), d(std::make_unique<Private>(session_id))
{
    d->attachment.session_id = session_id;
    d->attachment.surface_absent = true;
    auto* context = new QVX_Corvix_remote_surface_callback_context(this);
    d->callback_context = context;
    d->call_gate = std::make_shared<Owner_thread_call_gate>(
        *context, [context] { remote_surface_delivery::run_drained_action(context); });
    remote_runtime_owner_drains::add(this, [this] { drain_callback_delivery_for_runtime_end(); });
}

Adapter::~QVX_Corvix_remote_surface_adapter()
{
    remote_runtime_owner_drains::remove(this);
    QVX_Corvix_remote_surface_callback_context* context = d->callback_context;
    const int running = context->active_callbacks;
    const QPointer<QVX_Corvix_remote_surface_callback_context> alive(context);
    context->adapter = nullptr;
    context->detached = true;
    context->setParent(nullptr);
    context->delete_if_finished();
    if (running > 0) {
        // Deleted from inside one of its own callbacks: the drain would wait for this very call.
        close_callback_delivery();
        disconnect_impl(0, false, Disconnect_reason::closed, false);
        return;
    }
    close_callback_delivery_for_shutdown();
    disconnect_impl(0, false, Disconnect_reason::closed, false);
    if (alive && !d->call_gate->wait_until_drained() && alive)
        remote_surface_delivery::finish_drain(context);
}

std::uint64_t Adapter::session_id() const
{
    return d->session_id;
}

bool Adapter::event(QEvent* event)
{
    if (event->type() == QEvent::ThreadChange)
        d->thread_change_count->fetch_add(1);
    return QVX_Remote_surface_session::event(event);
}

bool Adapter::arm_start_generation(std::uint64_t generation)
{
    if (generation == 0)
        return false;
    bool was_connected = false;
    std::uint64_t epoch = 0;
    QVX_Remote_surface_attachment snapshot;
    {
        const std::lock_guard delivery(d->delivery_mutex);
        if (d->delivery_closed) {
            qz_warning() << "Remote surface adapter cannot arm callback delivery after closure: "
                         << "session=" << d->session_id << " start_generation=" << generation;
            return false;
        }
        deactivate_bridge_handlers();
        const std::lock_guard state(d->state_mutex);
        was_connected = d->transport_connected.exchange(false);
        d->start_generation = generation;
        d->input_receiver_instance = 0;
        epoch = ++d->delivery_epoch;
        d->framebuffer_path_utf8.clear();
        d->store_generation = 0;
        d->surface_present = false;
        d->producer_process_id = 0;
        QVX_Remote_surface_attachment& a = d->attachment;
        a.start_generation = generation;
        a.producer_process_id = 0;
        a.framebuffer_path.clear();
        a.store_generation = 0;
        a.connected = false;
        a.surface_absent = true;
        a.touch_input_supported = false;
        a.render_scale_supported = false;
        a.file_drop_supported = false;
        ++a.revision;
        snapshot = a;
        register_bridge_handlers();
    }
    const auto still_current = [&] { return d->armed_and_current(epoch, generation); };
    const QPointer<Adapter> self(this);
    Q_EMIT attachment_event(make_event(snapshot, Attachment_event_kind::armed));
    if (!self || !still_current())
        return false;
    if (was_connected)
        Q_EMIT connected_changed(false);
    return self && still_current();
}

bool Adapter::set_transport_ready(std::uint64_t generation, std::uint64_t receiver)
{
    if (generation == 0 || receiver == 0)
        return false;
    std::uint64_t epoch = 0;
    QVX_Remote_surface_attachment snapshot;
    {
        const std::lock_guard delivery(d->delivery_mutex);
        if (generation != d->start_generation.load() || d->delivery_closed)
            return false;
        if (d->transport_connected.load())
            return receiver == d->input_receiver_instance;
        d->input_receiver_instance = receiver;
        epoch = d->delivery_epoch;
        // Under delivery_mutex: no input or state of another thread overtakes the replay.
        for (const qvx_ui_state_message_t& state : d->recorded_state->ordered_state_messages())
            qvx_corvix_send_ui_state(receiver, d->session_id, generation, state);
        d->transport_connected = true;
        qvx_corvix_send_ui_input(receiver, d->session_id, generation, capability_probe(true));
        qvx_corvix_send_ui_input(receiver, d->session_id, generation, capability_probe(false));
        qvx_corvix_send_ui_state(receiver, d->session_id, generation,
                                 make_ui_state_message(Remote_ui_state_kind::transport_ready, 0, 0, 0.0f, false));
        const std::lock_guard state(d->state_mutex);
        d->attachment.connected = true;
        ++d->attachment.revision;
        snapshot = d->attachment;
    }
    const auto still_current = [&] { return d->armed_and_current(epoch, generation); };
    const QPointer<Adapter> self(this);
    Q_EMIT attachment_event(make_event(snapshot, Attachment_event_kind::transport_ready));
    if (!self || !still_current())
        return false;
    if (!d->transport_connected.load())
        return false;
    Q_EMIT connected_changed(true);
    return self && still_current() && d->transport_connected.load();
}

bool Adapter::disconnect(Disconnect_reason reason)
{
    return disconnect_impl(0, false, reason, true);
}

bool Adapter::retire_start_generation(std::uint64_t generation, Disconnect_reason reason)
{
    if (generation == 0)
        return false;
    return disconnect_impl(generation, true, reason, true);
}

bool Adapter::reset_for_destruction()
{
    return disconnect_impl(0, false, Disconnect_reason::closed, false);
}

bool Adapter::disconnect_impl(std::uint64_t expected_generation, bool only_if_current, Disconnect_reason reason,
                              bool notify)
{
    bool was_connected = false;
    std::uint64_t old_generation = 0;
    std::uint64_t epoch = 0;
    {
        const std::lock_guard delivery(d->delivery_mutex);
        if (only_if_current && d->start_generation.load() != expected_generation)
            return false;
        was_connected = d->transport_connected.exchange(false);
        old_generation = d->start_generation.exchange(0);
        d->input_receiver_instance = 0;
        epoch = ++d->delivery_epoch;
        deactivate_bridge_handlers();
    }
    const bool had_surface = d->surface_present.exchange(false);
    const std::uint64_t old_pid = d->producer_process_id.exchange(0);
    // Read only after the adapter was found alive.
    Private* state = d.get();
    const auto unchanged = [state, epoch] {
        const std::lock_guard delivery(state->delivery_mutex);
        return state->delivery_epoch == epoch && state->start_generation.load() == 0;
    };
    if (reason == Disconnect_reason::closed && old_generation == 0 && old_pid == 0 && !was_connected &&
        !had_surface)
        return unchanged();

    const std::uint64_t old_store_generation = d->store_generation.exchange(0);
    const std::uint64_t accepted = d->accepted_frame_ready_count.exchange(0);
    std::string path;
    QVX_Remote_surface_attachment snapshot;
    {
        const std::lock_guard lock(d->state_mutex);
        path = std::move(d->framebuffer_path_utf8);
        d->framebuffer_path_utf8.clear();
        QVX_Remote_surface_attachment& a = d->attachment;
        a.framebuffer_path.clear();
        a.producer_process_id = 0;
        a.store_generation = 0;
        a.connected = false;
        a.surface_absent = true;
        ++a.revision;
        snapshot = a;
    }
    qz_debug_info() << "Remote surface adapter: disconnect reason=" << reason_name(reason)
                    << " was_connected=" << (was_connected ? 1 : 0) << " had_surface=" << (had_surface ? 1 : 0)
                    << " session=" << d->session_id << " start_generation=" << old_generation << " path=" << path
                    << " generation=" << old_store_generation << " accepted_frame_ready_count=" << accepted;

    // The adapter may be gone after any emission below; the file's fate is decided now.
    const bool remove_file =
        reason == Disconnect_reason::host_ended && !d->attachment_routed.load() && !path.empty();
    const auto remove = [&] {
        if (remove_file)
            remove_left_framebuffer_file(path, old_pid, old_store_generation);
    };
    if (!notify) {
        remove();
        return true;
    }
    const std::shared_ptr<std::atomic<std::uint64_t>> thread_changes = d->thread_change_count;
    const std::uint64_t threads_before = thread_changes->load();
    const QPointer<Adapter> self(this);
    const auto still_here = [&] { return self && thread_changes->load() == threads_before; };
    const auto finish = [&](bool result) {
        remove();
        return result;
    };
    if (was_connected) {
        Q_EMIT connected_changed(false);
        if (!still_here() || !unchanged())
            return finish(false);
    }
    Q_EMIT attachment_event(make_event(snapshot, reason == Disconnect_reason::host_ended
                                                   ? Attachment_event_kind::disconnected_host_ended
                                                   : Attachment_event_kind::disconnected_closed));
    if (!still_here() || !unchanged())
        return finish(false);
    if (old_pid != 0) {
        Q_EMIT producer_process_id_changed(0);
        if (!still_here() || !unchanged())
            return finish(false);
    }
    Q_EMIT disconnected(reason);
    if (!still_here())
        return finish(false);
    return finish(unchanged());
}

QVX_Remote_surface_attachment Adapter::remote_surface_attachment() const
{
    const std::lock_guard lock(d->state_mutex);
    return d->attachment;
}

QString Adapter::framebuffer_path() const
{
    const std::lock_guard lock(d->state_mutex);
    return QString::fromStdString(d->framebuffer_path_utf8);
}

std::uint64_t Adapter::store_generation() const
{
    return d->store_generation.load();
}

bool Adapter::connected() const
{
    return d->transport_connected.load() && d->start_generation.load() != 0;
}

std::uint64_t Adapter::producer_process_id() const
{
    return d->producer_process_id.load();
}

bool Adapter::has_surface() const
{
    return d->surface_present.load();
}

bool Adapter::touch_input_supported() const
{
    const std::lock_guard lock(d->state_mutex);
    return d->attachment.connected && d->attachment.touch_input_supported;
}

bool Adapter::render_scale_supported() const
{
    const std::lock_guard lock(d->state_mutex);
    return d->attachment.connected && d->attachment.render_scale_supported;
}

bool Adapter::file_drop_supported() const
{
    const std::lock_guard lock(d->state_mutex);
    return d->attachment.connected && d->attachment.file_drop_supported;
}

void Adapter::on_surface_created(const std::string& path, std::uint64_t store_generation,
                                 std::uint64_t producer_process_id)
{
    const std::uint64_t old_pid = d->producer_process_id.exchange(producer_process_id);
    QVX_Remote_surface_attachment snapshot;
    {
        const std::lock_guard lock(d->state_mutex);
        d->framebuffer_path_utf8 = path;
        QVX_Remote_surface_attachment& a = d->attachment;
        a.framebuffer_path = QString::fromStdString(path);
        a.producer_process_id = producer_process_id;
        a.connected = d->transport_connected.load();
        a.surface_absent = false;
        a.store_generation = store_generation;
        ++a.revision;
        snapshot = a;
    }
    d->store_generation = store_generation;
    d->surface_present = true;
    d->accepted_frame_ready_count = 0;
    const QPointer<Adapter> self(this);
    Q_EMIT attachment_event(make_event(snapshot, Attachment_event_kind::surface_created));
    if (!self)
        return;
    if (producer_process_id != old_pid) {
        Q_EMIT producer_process_id_changed(producer_process_id);
        if (!self)
            return;
    }
    Q_EMIT surface_created();
}

void Adapter::on_surface_destroyed()
{
    const std::uint64_t old_pid = d->producer_process_id.exchange(0);
    d->surface_present = false;
    d->accepted_frame_ready_count = 0;
    QVX_Remote_surface_attachment snapshot;
    {
        const std::lock_guard lock(d->state_mutex);
        d->framebuffer_path_utf8.clear();
        d->store_generation = 0;
        QVX_Remote_surface_attachment& a = d->attachment;
        a.framebuffer_path.clear();
        a.producer_process_id = 0;
        a.connected = d->transport_connected.load();
        a.surface_absent = true;
        a.store_generation = 0;
        ++a.revision;
        snapshot = a;
    }
    const QPointer<Adapter> self(this);
    Q_EMIT attachment_event(make_event(snapshot, Attachment_event_kind::surface_destroyed));
    if (!self)
        return;
    if (old_pid != 0) {
        Q_EMIT producer_process_id_changed(0);
        if (!self)
            return;
    }
    Q_EMIT surface_destroyed();
}

void Adapter::on_cursor_changed(std::int32_t shape)
{
    QVX_Remote_surface_attachment snapshot;
    {
        const std::lock_guard lock(d->state_mutex);
        ++d->attachment.revision;
        snapshot = d->attachment;
    }
    const QPointer<Adapter> self(this);
    Q_EMIT attachment_event(make_event(snapshot, Attachment_event_kind::cursor_changed, shape));
    if (self)
        Q_EMIT cursor_changed(shape);
}

void Adapter::on_frame_ready(std::uint64_t store_generation)
{
    // A notice of a replaced store.
    if (store_generation != d->store_generation.load())
        return;
    ++d->accepted_frame_ready_count;
    QVX_Remote_surface_attachment snapshot;
    {
        const std::lock_guard lock(d->state_mutex);
        ++d->attachment.revision;
        snapshot = d->attachment;
    }
    const QPointer<Adapter> self(this);
    Q_EMIT attachment_event(make_event(snapshot, Attachment_event_kind::frame_ready));
    if (self)
        Q_EMIT frame_ready();
}

namespace {

template <typename Emit>
void change_capability(Adapter& adapter, std::mutex& state_mutex, QVX_Remote_surface_attachment& attachment,
                       bool QVX_Remote_surface_attachment::*flag, bool supported, Emit emit_changed)
{
    QVX_Remote_surface_attachment snapshot;
    {
        const std::lock_guard lock(state_mutex);
        if (!attachment.connected || attachment.*flag == supported)
            return;
        attachment.*flag = supported;
        ++attachment.revision;
        snapshot = attachment;
    }
    const QPointer<Adapter> self(&adapter);
    Q_EMIT adapter.attachment_event(make_event(snapshot, Attachment_event_kind::input_capability_changed));
    if (self)
        emit_changed();
}

}

void Adapter::on_touch_input_supported(bool supported)
{
    change_capability(*this, d->state_mutex, d->attachment, &QVX_Remote_surface_attachment::touch_input_supported,
                      supported, [this] { Q_EMIT touch_input_supported_changed(); });
}

void Adapter::on_file_drop_supported(bool supported)
{
    change_capability(*this, d->state_mutex, d->attachment, &QVX_Remote_surface_attachment::file_drop_supported,
                      supported, [this] { Q_EMIT file_drop_supported_changed(); });
}

void Adapter::on_render_scale_supported(bool supported)
{
    change_capability(*this, d->state_mutex, d->attachment,
                      &QVX_Remote_surface_attachment::render_scale_supported, supported,
                      [this] { Q_EMIT render_scale_supported_changed(); });
}

}
