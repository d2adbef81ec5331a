/*
 * Defines the two functions through which the runtime reopens and drains hosted worker admission,
 * and has them record each call in one shared object that a test reads and scripts.
 */
#include "tests/remote/runtime/lifecycle_admission_double.h"

#include "remote/qvx_remote_runtime.h"

#include <stdexcept>

namespace remote_runtime_test {

Lifecycle_admission_double& lifecycle_admission()
{
    static Lifecycle_admission_double admission;
    return admission;
}

}

using remote_runtime_test::lifecycle_admission;

void qvx::QVX_RemoteRuntime::detail::reset_hosted_worker_lifecycle_admission(unsigned long long ticket)
{
    if (lifecycle_admission().throw_on_next_reset) {
        // Cleared before the throw, so that the following reset records its ticket again.
        lifecycle_admission().throw_on_next_reset = false;
        throw std::runtime_error("lifecycle admission unavailable");
    }
    lifecycle_admission().reset_tickets.push_back(ticket);
}

bool qvx::QVX_RemoteRuntime::detail::drain_hosted_worker_lifecycle_operations_for_shutdown()
{
    // Comes before the callback, which therefore runs with the drain already begun.
    begin_hosted_worker_lifecycle_runtime_drain();
    ++lifecycle_admission().drains;
    return !lifecycle_admission().drain || lifecycle_admission().drain();
}
