#include "session_hosts.h"

#include <QJsonObject>

#include <sys/wait.h>

namespace qvx::hosted_worker_probe {
namespace {

constexpr std::uint32_t exited_state = 3;

QString how_it_ended(const corvix::Managed_child_native_status& status)
{
    if (status.state != exited_state)
        return QStringLiteral("running");
    if (!status.wait_status_known)
        return QStringLiteral("ended");
    if (WIFSIGNALED(status.wait_status))
        return QStringLiteral("signal %1").arg(WTERMSIG(status.wait_status));
    return QStringLiteral("exit %1").arg(WEXITSTATUS(status.wait_status));
}

}

Session_hosts::Session_hosts(QVX_RemoteRuntime::Hosted_worker_native_recovery recovery) : recovery(std::move(recovery))
{
    this->recovery.observe_changes(changes);
    watcher = std::thread([this] {
        std::uint64_t generation = 0;
        while (!stopping.load()) {
            {
                std::unique_lock lock(changes.state()->mutex);
                // Polls as well, in case a change could not be observed.
                changes.state()->changed.wait_for(lock, std::chrono::milliseconds(20), [&] {
                    return stopping.load() || changes.state()->generation != generation;
                });
                generation = changes.state()->generation;
            }
            take_snapshot();
        }
    });
}

Session_hosts::~Session_hosts()
{
    {
        const std::lock_guard lock(changes.state()->mutex);
        stopping.store(true);
    }
    changes.state()->changed.notify_all();
    watcher.join();
}

void Session_hosts::take_snapshot()
{
    const QVX_RemoteRuntime::Hosted_worker_native_recovery_snapshot snapshot = recovery.snapshot();
    const std::lock_guard lock(mutex);
    for (const corvix::Managed_child_native_status& status : snapshot.native_statuses) {
        if (status.pid <= 0)
            continue;
        corvix::Managed_child_native_status& kept = seen[{status.custody_identity, status.occurrence}];
        // An ended host stays ended, whatever a later view of an emptied custody says.
        if (kept.state != exited_state || status.wait_status_known)
            kept = status;
    }
}

bool Session_hosts::all_ended()
{
    take_snapshot();
    const std::lock_guard lock(mutex);
    for (const auto& [key, status] : seen) {
        if (status.state != exited_state)
            return false;
    }
    return true;
}

QJsonArray Session_hosts::report(std::chrono::milliseconds wait)
{
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!all_ended() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    QJsonArray hosts;
    const std::lock_guard lock(mutex);
    for (const auto& [key, status] : seen)
        hosts.append(QJsonObject{{QStringLiteral("pid"), status.pid}, {QStringLiteral("exit"), how_it_ended(status)}});
    return hosts;
}

}
