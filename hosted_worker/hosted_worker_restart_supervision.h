#pragma once

// Restart supervision of an isolated-process worker: whether a crashed host is restarted automatically, and
// the restart itself after the cool-down, on a spawn thread.

#include "hosted_worker/hosted_worker_spawn_supervision.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;

namespace qvx {

struct Session_restart_policy {
    bool enabled = false;
    std::uint32_t restart_count = 0;
    std::uint32_t max_auto_restarts = 0;
    std::chrono::steady_clock::time_point crash_time;
    std::int64_t restart_cooldown_ms = 0;
};

struct Session_restart_callbacks {
    // The receiver on whose thread a delayed restart runs.
    QObject* context = nullptr;
    std::function<void(std::uint32_t delay_ms)> on_scheduled;
    std::function<void()> before_schedule;
    std::function<bool()> should_abandon;
    std::function<void()> before_restart;
    std::function<void()> restart;
    std::function<void()> restart_completion;
    std::function<void()> restart_not_started;
};

struct Session_crash_observer_callbacks {
    std::function<bool(int code)> intercept;
    std::function<void(int code)> on_crash;
    std::function<void()> pre_decision_first;
    std::function<void()> pre_decision_second;
    std::function<void()> on_restart_scheduled;
    std::function<void()> on_restarts_exhausted;
    std::function<void(int code)> on_terminal;
};

class QVX_hosted_worker_supervision : public Spawn_thread_worker_supervision_base {
public:
    using Spawn_thread_worker_supervision_base::Spawn_thread_worker_supervision_base;

    bool should_auto_restart(const Worker_supervision_restart_policy& policy) const override;

    static Worker_supervision_restart_policy make_worker_restart_policy(const Session_restart_policy& policy);
    bool should_auto_restart(const Session_restart_policy& policy) const;
    void handle_host_crashed(int code, Session_restart_policy policy, Session_restart_callbacks callbacks,
                             Session_crash_observer_callbacks observers);
    void schedule_restart(Session_restart_policy policy, Session_restart_callbacks callbacks);

private:
    void run_due_restart(Session_restart_callbacks callbacks);

    // A timer that fires after the supervision is gone finds this expired.
    std::shared_ptr<const int> lifetime = std::make_shared<const int>(0);
};

}
