#include "hosted_worker/qvx_hosted_worker_session.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/qvx_hosted_worker_lifecycle.h"

#include "logging/log_stream.h"

#include <QMetaType>
#include <QThread>

namespace qvx {
namespace {

using Phase = QVX_Hosted_worker_session_phase;

// Compares, stores and emits: an equal write is silent.
template <typename Value, typename Signal>
void assign(QVX_Hosted_worker_session* session, Value& stored, const Value& value, Signal changed)
{
    if (stored == value)
        return;
    stored = value;
    Q_EMIT(session->*changed)();
}

// An override names a variable: text before its first "=", which must not be empty; the value may be.
bool names_a_variable(const QString& entry)
{
    return entry.indexOf(QLatin1Char('=')) > 0;
}

}

bool QVX_Hosted_worker_session::Private::identity_change_allowed()
{
    // Nothing of a start, a close or an earlier host may still act under the old identity.
    if (destroying.load(std::memory_order_acquire)
        || phase.load(std::memory_order_acquire) != static_cast<int>(Phase::idle) || start_state || close_state
        || close_continuation || start_operation || close_operation || host_custody.record() || host_custody_lease
        || !pending_custody_cleanups.empty() || !retained_host_leases.empty() || cleanup_authority_retained
        || adverse_cleanup_pending || host_rpc_target.load(std::memory_order_acquire) != 0
        || !runtime.supervision().spawn_threads().owner_transfer_quiescent())
        return false;
    const std::lock_guard lock(delivery_registry->mutex);
    return owner_delivery_idle_locked(*delivery_registry) && !provider_admission_open;
}

QVX_Hosted_worker_session::QVX_Hosted_worker_session(QObject* parent)
    : QVX_Remote_surface_session(parent), d(std::make_unique<Private>())
{
    d->rpc_gate = std::make_shared<QVX_Hosted_worker_rpc_gate>(4);
    qRegisterMetaType<QVX_Hosted_worker_session_phase>();
    ensure_adapter();
    qRegisterMetaType<QVX_Hosted_worker_start_result>();
    qRegisterMetaType<QVX_Hosted_worker_close_result>();
    qRegisterMetaType<QVX_Hosted_worker_provider_request_result>();
    const std::lock_guard lock(d->delivery_registry->mutex);
    d->delivery_registry->session = this;
    d->delivery_registry->retire_timeouts = [this](unsigned long long generation) {
        process_provider_timeout_retirement(generation);
    };
}

QString QVX_Hosted_worker_session::host_executable_path() const
{
    return d->host_executable_path;
}

QString QVX_Hosted_worker_session::worker_dll_path() const
{
    return d->worker_dll_path;
}

QString QVX_Hosted_worker_session::worker_start_payload() const
{
    return d->worker_start_payload;
}

QStringList QVX_Hosted_worker_session::host_environment_overrides() const
{
    return d->host_environment_overrides;
}

QString QVX_Hosted_worker_session::last_error() const
{
    return d->last_error;
}

bool QVX_Hosted_worker_session::auto_restart_enabled() const
{
    return d->auto_restart_enabled;
}

int QVX_Hosted_worker_session::max_auto_restarts() const
{
    return d->max_auto_restarts;
}

int QVX_Hosted_worker_session::restart_cooldown_ms() const
{
    return d->restart_cooldown_ms;
}

unsigned long long QVX_Hosted_worker_session::session_id() const
{
    return d->session_id.load(std::memory_order_acquire);
}

QVX_Hosted_worker_session_phase QVX_Hosted_worker_session::phase() const
{
    return static_cast<Phase>(d->phase.load(std::memory_order_acquire));
}

bool QVX_Hosted_worker_session::starting() const
{
    return phase() == Phase::starting;
}

bool QVX_Hosted_worker_session::running() const
{
    return phase() == Phase::running;
}

unsigned long long QVX_Hosted_worker_session::start_generation() const
{
    return d->start_generation.load(std::memory_order_acquire);
}

void QVX_Hosted_worker_session::set_host_executable_path(const QString& path)
{
    assign(this, d->host_executable_path, path, &QVX_Hosted_worker_session::host_executable_path_changed);
}

void QVX_Hosted_worker_session::set_worker_dll_path(const QString& path)
{
    assign(this, d->worker_dll_path, path, &QVX_Hosted_worker_session::worker_dll_path_changed);
}

void QVX_Hosted_worker_session::set_worker_start_payload(const QString& payload)
{
    assign(this, d->worker_start_payload, payload, &QVX_Hosted_worker_session::worker_start_payload_changed);
}

void QVX_Hosted_worker_session::set_auto_restart_enabled(bool enabled)
{
    assign(this, d->auto_restart_enabled, enabled, &QVX_Hosted_worker_session::auto_restart_enabled_changed);
}

void QVX_Hosted_worker_session::set_max_auto_restarts(int count)
{
    assign(this, d->max_auto_restarts, count, &QVX_Hosted_worker_session::max_auto_restarts_changed);
}

void QVX_Hosted_worker_session::set_restart_cooldown_ms(int milliseconds)
{
    assign(this, d->restart_cooldown_ms, milliseconds, &QVX_Hosted_worker_session::restart_cooldown_ms_changed);
}

void QVX_Hosted_worker_session::set_last_error(const QString& text)
{
    assign(this, d->last_error, text, &QVX_Hosted_worker_session::last_error_changed);
}

void QVX_Hosted_worker_session::set_session_id(unsigned long long id)
{
    if (id == session_id())
        return;
    if (QThread::currentThread() != thread() || !d->identity_change_allowed())
        return;
    d->session_id.store(id, std::memory_order_release);
    d->host_instance_id = 0;
    d->host_name.clear();
    ensure_adapter();
    Q_EMIT session_id_changed();
}

void QVX_Hosted_worker_session::set_host_environment_overrides(const QStringList& overrides)
{
    if (phase() != Phase::idle) {
        qz_warning() << "Ignoring hosted worker environment update after hosted worker start";
        return;
    }
    QStringList entries = overrides;
    entries.removeDuplicates();
    entries.removeAll(QString());
    QStringList kept;
    for (const QString& entry : entries) {
        if (names_a_variable(entry))
            kept.append(entry);
        else
            qz_warning() << "Ignoring invalid hosted worker environment override:" << entry;
    }
    assign(this, d->host_environment_overrides, kept,
           &QVX_Hosted_worker_session::host_environment_overrides_changed);
}

bool QVX_Hosted_worker_session::moveToThread(QThread* target)
{
    if (target == nullptr || d->destroying.load(std::memory_order_acquire) || QThread::currentThread() != thread())
        return false;
    if (target != thread() && lifecycle_operation_running())
        return false;
    return d->runtime.move_owner_thread(*this, target);
}

bool QVX_Hosted_worker_session::lifecycle_operation_running() const
{
    // A launched start or close delivers its result to the thread it was admitted on, and to no other.
    if (d->close_operation && !d->close_operation->settled())
        return true;
    if (!d->start_operation || d->start_operation->settled())
        return false;
    // Not yet launched, a start is admitted again on the thread the session moved to.
    const std::shared_ptr<Hosted_worker_lifecycle_terminal_state> terminal = start_terminal(d->start_request_id);
    return !terminal || !terminal->start_publication || !terminal->start_publication->launch_context;
}

}
