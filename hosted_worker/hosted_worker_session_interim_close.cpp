// Stand-ins for members the start path defines, as small as the close and stop need them.

#include "hosted_worker/hosted_worker_session_private.h"

namespace qvx {

void unsubscribe_start_state_exit(const std::shared_ptr<Hosted_worker_start_state>& state)
{
    if (!state)
        return;
    corvix::Managed_child_exit_subscription subscription;
    {
        const std::lock_guard lock(state->crash_mutex);
        subscription = std::move(state->exit_subscription);
    }
}

bool QVX_Hosted_worker_session::cleanup_existing_host_before_start()
{
    return !d->host_custody.record();
}

}
