#include "session_hosts.h"

#include <qvx/platform/process_info.h>

#include <QJsonObject>

#include <sys/wait.h>

namespace qvx::hosted_worker_probe {
namespace {

constexpr std::uint32_t exited_state = 3;

// Whether the process that was the host, known by its birth token, has ended: its pid names no process, a
// zombie or another process.
bool host_process_has_ended(std::int32_t pid, std::uint64_t birth_token)
{
    platform::Process_stat stat;
    return !platform::read_process_stat(pid, &stat, nullptr) || platform::process_has_ended(stat) ||
           (birth_token != 0 && platform::birth_token_of(stat) != birth_token);
}

QString how_it_ended(const corvix::Managed_child_native_status& status, std::uint64_t birth_token)
{
    // A custody can leave the view between two looks, before its end was seen: the process tells.
    if (status.state != exited_state)
        return host_process_has_ended(status.pid, birth_token) ? QStringLiteral("ended")
                                                               : QStringLiteral("running");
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
        Seen_host& kept = seen[{status.custody_identity, status.occurrence}];
        if (kept.birth_token == 0)
            kept.birth_token = platform::process_birth_token(status.pid);
        // The view lets a finished custody go at the next start; held, it still tells how its host ended.
        if (!kept.custody.record())
            kept.custody = recovery.custody_for_occurrence(
                {status.process_instance_id, status.occurrence, status.custody_identity});
        keep_newer(kept, status);
    }
    for (auto& [key, kept] : seen) {
        if (!kept.custody.record())
            continue;
        std::vector<corvix::Managed_child_native_status> statuses;
        {
            const std::lock_guard record_lock(kept.custody.record()->mutex);
            statuses = corvix::detail::child_native_snapshot_locked(*kept.custody.record());
        }
        for (const corvix::Managed_child_native_status& status : statuses) {
            if (status.occurrence == kept.status.occurrence)
                keep_newer(kept, status);
        }
    }
}

void Session_hosts::keep_newer(Seen_host& kept, const corvix::Managed_child_native_status& status)
{
    // An ended host stays ended, whatever a later view of an emptied custody says.
    if (kept.status.state != exited_state || status.wait_status_known)
        kept.status = status;
}

bool Session_hosts::all_ended()
{
    take_snapshot();
    const std::lock_guard lock(mutex);
    for (const auto& [key, host] : seen) {
        if (host.status.state != exited_state)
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
    for (const auto& [key, host] : seen)
        hosts.append(QJsonObject{{QStringLiteral("pid"), host.status.pid},
                                 {QStringLiteral("exit"), how_it_ended(host.status, host.birth_token)}});
    return hosts;
}

}
