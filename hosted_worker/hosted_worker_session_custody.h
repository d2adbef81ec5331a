#pragma once

// How the session's start and close take a custody lease for a host, and how the session reaps a host whose
// cleanup it holds.

#include "remote/qvx_remote_runtime.h"

#include <corvix/detail/process/child_custody.h>

#include <functional>
#include <memory>

namespace qvx {

// A lease whose cleanup, run by the runtime for a lease still armed at its shutdown, reaps the host. Empty
// when the runtime refuses it; for a start also once the recovery's start-up is sealed.
std::shared_ptr<QVX_RemoteRuntime::detail::Hosted_worker_custody_lease>
reserve_hosted_worker_custody_cleanup(const QVX_RemoteRuntime::Hosted_worker_native_recovery* recovery,
                                      bool for_start);

// Ends the host (its lifeline closed, then SIGTERM with SIGCONT, then SIGKILL) and waits for its release, all
// within 3000 ms; true once it is gone.
bool reap_hosted_worker_host(const corvix::Managed_child_custody& custody);

#if defined(HOSTED_WORKER_TEST_HOOKS)
// In the test-hooks build only: what reap_hosted_worker_host does instead, so that a reap can fail or time
// out at once; an empty function puts the runtime's reap back.
using Hosted_worker_host_reap = std::function<bool(const corvix::Managed_child_custody&)>;
void replace_hosted_worker_host_reap(Hosted_worker_host_reap reap);
#endif

}
