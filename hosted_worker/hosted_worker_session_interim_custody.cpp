// Stand-ins for members the custody cleanup calls, until their own definitions land.

#include "hosted_worker/hosted_worker_session_private.h"

namespace qvx {

void QVX_Hosted_worker_session::deactivate_exit_observation()
{
    const std::shared_ptr<Hosted_worker_start_state> state = d->start_state;
    if (!state)
        return;
    state->exit_observation_armed.store(false, std::memory_order_release);
    corvix::Managed_child_exit_subscription subscription;
    {
        const std::lock_guard lock(state->crash_mutex);
        subscription = std::move(state->exit_subscription);
    }
    state->crash_signal.notify_all();
}

}
