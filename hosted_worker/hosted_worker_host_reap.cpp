// How the session reaps a host whose cleanup it holds. Built twice: for the product, and with the test hooks
// through which a test makes a reap fail or time out at once.
#include "hosted_worker/hosted_worker_session_custody.h"

#include <mutex>
#include <utility>

namespace qvx {
namespace {

constexpr int host_cleanup_ms = 3000;

#if defined(HOSTED_WORKER_TEST_HOOKS)
std::mutex& reap_mutex()
{
    static std::mutex mutex;
    return mutex;
}

Hosted_worker_host_reap& reap_replacement()
{
    static Hosted_worker_host_reap replacement;
    return replacement;
}
#endif

}

bool reap_hosted_worker_host(const corvix::Managed_child_custody& custody)
{
#if defined(HOSTED_WORKER_TEST_HOOKS)
    Hosted_worker_host_reap replacement;
    {
        const std::lock_guard lock(reap_mutex());
        replacement = reap_replacement();
    }
    if (replacement)
        return replacement(custody);
#endif
    return QVX_RemoteRuntime::cleanup_hosted_worker_host(custody, host_cleanup_ms);
}

#if defined(HOSTED_WORKER_TEST_HOOKS)
void replace_hosted_worker_host_reap(Hosted_worker_host_reap reap)
{
    const std::lock_guard lock(reap_mutex());
    reap_replacement() = std::move(reap);
}
#endif

}
