// The session's one gate for the host process it runs: made before a start, closed and drained on the way to
// cleaning up a host, detached when the process state is reset.

#include "hosted_worker/hosted_worker_session_private.h"

#include <chrono>

namespace qvx {
namespace {

constexpr int gate_capacity = 4;
constexpr std::chrono::seconds drain_wait{2};

}

bool QVX_Hosted_worker_session::ensure_rpc_gate()
{
    {
        const std::lock_guard lock(d->rpc_gate_mutex);
        if (d->rpc_gate)
            return true;
    }
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> gate;
    try {
        gate = std::make_shared<QVX_Hosted_worker_rpc_gate>(gate_capacity);
    } catch (...) {
        return false;
    }
    const std::lock_guard lock(d->rpc_gate_mutex);
    if (!d->rpc_gate)
        d->rpc_gate = std::move(gate);
    return true;
}

void QVX_Hosted_worker_session::reset_rpc_gate()
{
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> gate;
    {
        const std::lock_guard lock(d->rpc_gate_mutex);
        gate = std::move(d->rpc_gate);
        if (gate)
            gate->close();
    }
    if (gate)
        gate->wait_until_idle(drain_wait);
}

void QVX_Hosted_worker_session::close_rpc_gate()
{
    std::shared_ptr<QVX_Hosted_worker_rpc_gate> gate;
    {
        const std::lock_guard lock(d->rpc_gate_mutex);
        gate = d->rpc_gate;
        if (gate)
            gate->close();
    }
    if (gate)
        gate->wait_until_idle(drain_wait);
}

std::shared_ptr<QVX_Hosted_worker_rpc_gate> QVX_Hosted_worker_session::rpc_gate_snapshot() const
{
    const std::lock_guard lock(d->rpc_gate_mutex);
    return d->rpc_gate;
}

}
