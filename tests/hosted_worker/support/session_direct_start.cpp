/*
 * Brings up a worker host step by step and makes a session treat it as its own. The order is
 * resolve the paths, spawn, find the endpoint, prepare the session, load, start, and only then
 * mark it running. A step that fails ends the sequence with its reason, and the custody object
 * keeps a spawned host for cleanup on destruction.
 */
#include "session_direct_start.h"

#include "hosted_worker/hosted_worker_host_calls.h"
#include "hosted_worker/hosted_worker_session_private.h"

namespace qvx {

bool Hosted_worker_session_direct_start::prepare(QVX_Hosted_worker_session& session,
                                                 unsigned long long host_instance_id, const QString& host_name,
                                                 const QString& worker_library_path)
{
    auto& d = *session.d;
    d.host_instance_id = host_instance_id;
    d.host_name = host_name;
    d.start_generation.fetch_add(1, std::memory_order_acq_rel);
    d.phase.store(static_cast<int>(QVX_Hosted_worker_session_phase::starting), std::memory_order_release);
    // The event bridge is prepared only if the provider bridge was.
    return session.prepare_provider_bridge_for_start(worker_library_path)
           && session.prepare_worker_event_bridge_for_start();
}

void Hosted_worker_session_direct_start::mark_running(QVX_Hosted_worker_session& session,
                                                      unsigned long long host_rpc_target)
{
    auto& d = *session.d;
    d.host_rpc_target.store(host_rpc_target, std::memory_order_release);
    d.forwarding->set_host(session.rpc_gate_snapshot(), host_rpc_target);
    // Stored after the target and the forwarding host: a thread that reads running with acquire
    // order then also sees the target.
    d.phase.store(static_cast<int>(QVX_Hosted_worker_session_phase::running), std::memory_order_release);
    session.open_provider_request_admission(session.start_generation());
}

}

namespace hosted_worker_test {

using Runtime = qvx::QVX_RemoteRuntime;
using Access = qvx::Hosted_worker_session_direct_start;

Direct_start::~Direct_start()
{
    // No record means nothing was spawned, so there is nothing to clean up.
    if (custody.record())
        Runtime::cleanup_hosted_worker_host(custody, 3000);
}

QString Direct_start::start(qvx::QVX_Hosted_worker_session& session)
{
    QString host_path;
    QString library;
    if (!session.resolve_and_validate_paths(host_path, library))
        return session.last_error();
    const auto context = Runtime::make_hosted_worker_host_spawn_context();
    custody = Runtime::spawn_hosted_worker_host(context, host_path.toStdString(), {host_path.toStdString()}, 20000,
                                                qvx::environment_overrides_to_std_strings(
                                                    session.host_environment_overrides()));
    if (!custody.record())
        return QStringLiteral("the host did not spawn");
    const unsigned long long target = Runtime::resolve_hosted_worker_host_transceiver(context);
    if (target == 0)
        return QStringLiteral("the host's endpoint was not resolved");
    // Runs before the envelope is built and the load is requested, because it raises the
    // generation that the load then sends.
    if (!Access::prepare(session, context.process_instance_id, QString::fromStdString(context.host_instance_name),
                         library))
        return session.last_error();
    start_envelope = session.build_start_payload_json();
    qvx::QVX_hosted_worker_rpc_status status = qvx::QVX_hosted_worker_rpc_status::ok;
    std::string error = qvx::hosted_worker_host_calls::request_hosted_worker_load(
        target, library.toStdString(), session.session_id(), session.start_generation(), false, std::nullopt,
        nullptr, &status);
    // An empty text means success, so the start goes out only after a load that worked; both
    // report into the same variable.
    if (error.empty())
        error = qvx::hosted_worker_host_calls::request_hosted_worker_start(target, start_envelope.toStdString(), {},
                                                                          std::nullopt, &status);
    if (!error.empty())
        return QString::fromStdString(error);
    // Set only once the worker has started, so target() is still 0 after a failed first start.
    rpc_target = target;
    Access::mark_running(session, target);
    return QString();
}

}
