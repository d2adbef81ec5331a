#include "lifecycle_trace.h"

namespace hosted_worker_test {

void trace_lifecycle(qvx::QVX_Hosted_worker_session& session, QStringList& trace)
{
    using Session = qvx::QVX_Hosted_worker_session;
    QObject::connect(&session, &Session::phase_changed, &session,
                     [&trace](qvx::QVX_Hosted_worker_session_phase p) { trace << QStringLiteral("phase %1").arg(int(p)); });
    QObject::connect(&session, &Session::stopped, &session, [&trace] { trace << QStringLiteral("stopped"); });
    QObject::connect(&session, &Session::start_finished, &session,
                     [&trace](const qvx::QVX_Hosted_worker_start_result& r) {
                         trace << QStringLiteral("start_finished %1").arg(int(r.outcome));
                     });
    QObject::connect(&session, &Session::close_finished, &session,
                     [&trace](const qvx::QVX_Hosted_worker_close_result& r) {
                         trace << QStringLiteral("close_finished %1").arg(int(r.outcome));
                     });
}

}
