#pragma once

// The session's state as the crash tests see it, and a crash delivery that has come as far as its signals.

#include "hosted_worker/hosted_worker_owner_delivery.h"
#include "hosted_worker/qvx_hosted_worker_session.h"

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

// A crash of the session's idle host with no start to end: taken on the owner thread, it emits crashed and
// terminal_crash with the exit and ends there. Not yet offered to the registry.
std::shared_ptr<qvx::Hosted_worker_crash_delivery>
crash_signals_delivery(qvx::QVX_Hosted_worker_session& session, qvx::process_exit_t exit);

}
