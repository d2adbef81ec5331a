#include "hosted_worker/hosted_worker_session_records.h"

#include "hosted_worker/qvx_hosted_worker_lifecycle.h"

namespace qvx {

Hosted_worker_start_launch_context::~Hosted_worker_start_launch_context()
{
    if (operation && !launched)
        operation->settle_unlaunched();
}

}
