/*
 * Polls the admission state until it reads finalized and gives up after the wait limit the test
 * support sets.
 */
#include "runtime_finalization.h"

#include "remote/qvx_remote_runtime.h"
#include "tests/support/event_wait.h"

namespace hosted_worker_test {

bool runtime_finalized()
{
    using Runtime = qvx::QVX_RemoteRuntime;
    return sorvane::test::wait_until(
        [] { return Runtime::detail::admission_state() == Runtime::detail::Runtime_admission_state::finalized; },
        sorvane::test::k_finalization_wait_ms);
}

}
