#pragma once

// Every worker host a session's recovery view shows while the probe runs, with its pid and how it ended; a
// thread follows the view's changes, so that a host gone before the end is still reported.

#include "remote/qvx_remote_runtime.h"

#include <QJsonArray>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace qvx::hosted_worker_probe {

class Session_hosts {
public:
    explicit Session_hosts(QVX_RemoteRuntime::Hosted_worker_native_recovery recovery);
    ~Session_hosts();
    Session_hosts(const Session_hosts&) = delete;
    Session_hosts& operator=(const Session_hosts&) = delete;

    // Waits at most `wait` for every host seen to end; then [{"pid","exit"}] in the order they were spawned,
    // "exit" as "exit N", "signal N", "ended" (no status known) or "running".
    QJsonArray report(std::chrono::milliseconds wait);

private:
    struct Seen_host {
        corvix::Managed_child_native_status status;
        // The process's birth token from the first look, 0 when it was gone by then.
        std::uint64_t birth_token = 0;
        corvix::Managed_child_custody custody;
    };

    void take_snapshot();
    static void keep_newer(Seen_host& kept, const corvix::Managed_child_native_status& status);
    bool all_ended();

    const QVX_RemoteRuntime::Hosted_worker_native_recovery recovery;
    const corvix::Managed_child_native_change_signal changes;
    std::mutex mutex;
    // By custody and occurrence: the newest status seen.
    std::map<std::pair<std::uint64_t, std::uint32_t>, Seen_host> seen;
    std::atomic<bool> stopping{false};
    std::thread watcher;
};

}
