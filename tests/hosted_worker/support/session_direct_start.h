#pragma once

// Stands in for the session's start path: a worker host spawned here through the interprocess runtime becomes
// the session's running host, with the identity, bridges, envelope and generation a start would give it.

#include "hosted_worker/qvx_hosted_worker_session.h"
#include "remote/qvx_remote_runtime.h"

#include <corvix/detail/process/child_custody.h>

#include <QString>

#include <string>

namespace qvx {

struct Hosted_worker_session_direct_start {
    // Takes the next generation for the host and prepares the provider bridge and the worker event handlers
    // as a start request does; false with the reason in last_error.
    static bool prepare(QVX_Hosted_worker_session& session, unsigned long long host_instance_id,
                        const QString& host_name, const QString& worker_library_path);
    // The started host is the live one: calls go to its RPC endpoint, the session runs and admits provider
    // requests.
    static void mark_running(QVX_Hosted_worker_session& session, unsigned long long host_rpc_target);
    static QVX_Hosted_worker_session::Private& state(QVX_Hosted_worker_session& session) { return *session.d; }
};

}

namespace hosted_worker_test {

// One host spawned for the session, loaded and started with the session's envelope. The runtime must be
// initialized; the host is reaped on destruction.
class Direct_start {
public:
    Direct_start() = default;
    Direct_start(const Direct_start&) = delete;
    Direct_start& operator=(const Direct_start&) = delete;
    ~Direct_start();

    // Spawns the host the session's paths name. Empty on success, else what failed.
    QString start(qvx::QVX_Hosted_worker_session& session);
    corvix::Managed_child_custody& host() { return custody; }
    unsigned long long target() const { return rpc_target; }
    // The envelope the worker was started with.
    const QString& envelope() const { return start_envelope; }

private:
    corvix::Managed_child_custody custody;
    unsigned long long rpc_target = 0;
    QString start_envelope;
};

}
