#include "tests/hosted_worker/support/host_exit_relay.h"

#include "hosted_worker/hosted_worker_session_private.h"
#include "remote/qvx_remote_runtime.h"

#include <signal.h>

namespace hosted_worker_test {
namespace {

using Runtime = qvx::QVX_RemoteRuntime;
using Access = qvx::Hosted_worker_crash_test_access;

constexpr int host_cleanup_ms = 3000;

// As the start path converts the managed child's exit.
qvx::process_exit_t process_exit_of(const corvix::Managed_child_exit& exit)
{
    if (exit.kind == 1 || exit.kind == 2)
        return {static_cast<std::int32_t>(exit.kind), static_cast<std::int32_t>(exit.code)};
    return {};
}

pid_t live_pid(const corvix::Managed_child_custody& custody)
{
    if (!custody.record())
        return -1;
    const std::lock_guard lock(custody.record()->mutex);
    pid_t pid = -1;
    for (const corvix::Managed_child_native_status& status :
         corvix::detail::child_native_snapshot_locked(*custody.record()))
        if (status.state == 2)
            pid = status.pid;
    return pid;
}

}

Host_identity current_host(qvx::QVX_Hosted_worker_session& session)
{
    qvx::QVX_Hosted_worker_session::Private& state = Access::state(session);
    return {state.host_instance_id, state.start_request_id, state.start_generation.load(), state.host_name,
            live_pid(state.host_custody)};
}

Host_exit_relay::Host_exit_relay(qvx::QVX_Hosted_worker_session& session) : session(session)
{
    started = QObject::connect(&session, &qvx::QVX_Hosted_worker_session::started, &session,
                               [this] { observe_started_host(); });
    // A host let go by a close did not crash.
    stopping = QObject::connect(&session, &qvx::QVX_Hosted_worker_session::phase_changed, &session,
                                [this](qvx::QVX_Hosted_worker_session_phase phase) {
                                    if (phase == qvx::QVX_Hosted_worker_session_phase::stopping)
                                        observation = {};
                                });
}

Host_exit_relay::~Host_exit_relay()
{
    QObject::disconnect(started);
    QObject::disconnect(stopping);
}

bool Host_exit_relay::signal_host(int signal_number) const
{
    const pid_t pid = current_host(session).pid;
    return pid > 0 && ::kill(pid, signal_number) == 0;
}

void Host_exit_relay::observe_started_host()
{
    qvx::QVX_Hosted_worker_session::Private& state = Access::state(session);
    const corvix::Managed_child_custody custody = state.host_custody;
    if (!state.host_custody_lease) {
        state.host_custody_lease = Runtime::detail::reserve_hosted_worker_custody_cleanup(
            [](const corvix::Managed_child_custody& held) {
                return Runtime::cleanup_hosted_worker_host(held, host_cleanup_ms);
            });
        Runtime::detail::arm_hosted_worker_custody_cleanup(state.host_custody_lease, custody);
    }
    const Host_identity host = current_host(session);
    qvx::QVX_Hosted_worker_session* target = &session;
    observation = custody.observe_latest_created_exit([target, host](const corvix::Managed_child_exit& exit) {
        QMetaObject::invokeMethod(
            target,
            [target, host, crash = process_exit_of(exit)] {
                target->on_host_crashed(host.instance_id, host.request_id, host.generation, crash, false);
            },
            Qt::QueuedConnection);
    });
}

}
