#pragma once

#include "hosted_worker/qvx_hosted_worker_session.h"

#include <QStringList>

namespace hosted_worker_test {

// Appends "phase N", "stopped", "start_finished OUTCOME" and "close_finished OUTCOME" to the trace as the
// session emits them; the trace must outlive the session's connections.
void trace_lifecycle(qvx::QVX_Hosted_worker_session& session, QStringList& trace);

}
