#pragma once

// The session's state as the crash tests see it, its current host, and a crash delivery that has come as far
// as its signals.

#include "hosted_worker/hosted_worker_owner_delivery.h"
#include "hosted_worker/qvx_hosted_worker_session.h"

#include <QString>

#include <sys/types.h>

#include <memory>

namespace qvx {

struct Hosted_worker_crash_test_access {
    static QVX_Hosted_worker_session::Private& state(QVX_Hosted_worker_session& session)
    {
        return *session.d;
    }
};

}

namespace hosted_worker_test {

// What names the session's current host and start.
struct Host_identity {
    unsigned long long instance_id = 0;
    unsigned long long request_id = 0;
    unsigned long long generation = 0;
    QString name;
    // Of the host's live process; -1 when it has none.
    pid_t pid = -1;
};

Host_identity current_host(qvx::QVX_Hosted_worker_session& session);

// A crash of the session's idle host with no start to end: taken on the owner thread, it emits crashed and
// terminal_crash with the exit and ends there. Not yet offered to the registry.
std::shared_ptr<qvx::Hosted_worker_crash_delivery>
crash_signals_delivery(qvx::QVX_Hosted_worker_session& session, qvx::process_exit_t exit);

}
