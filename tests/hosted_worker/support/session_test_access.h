#pragma once

// The session's state behind its interface, for tests that arrange what no request would.

#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/qvx_hosted_worker_session.h"

namespace qvx {

struct Hosted_worker_session_test_access {
    static QVX_Hosted_worker_session::Private& state(QVX_Hosted_worker_session& session) { return *session.d; }
};

}
