#include "tests/hosted_worker/support/crash_test_access.h"

#include "hosted_worker/hosted_worker_session_private.h"

namespace hosted_worker_test {

std::shared_ptr<qvx::Hosted_worker_crash_delivery>
crash_signals_delivery(qvx::QVX_Hosted_worker_session& session, qvx::process_exit_t exit)
{
    std::shared_ptr<qvx::Hosted_worker_crash_delivery> delivery = qvx::reserve_crash_delivery();
    qvx::QVX_Hosted_worker_session::Private& state = qvx::Hosted_worker_crash_test_access::state(session);
    delivery->exit = exit;
    delivery->registry = state.delivery_registry;
    delivery->owner_affinity = state.owner_affinity;
    // The stage of an idle crash's `crashed`, after its error text.
    delivery->stage = 2;
    return delivery;
}

}
