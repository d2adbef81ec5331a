#pragma once

// The supervision interface of a hosted worker and its base that starts spawn threads with bounded waits.

#include "hosted_worker/hosted_worker_spawn_thread.h"

#include <chrono>
#include <cstdint>
#include <functional>

class QObject;

namespace qvx {

enum class Worker_execution_mode : std::int32_t { in_process = 0, isolated_process = 1 };

struct Worker_supervision_restart_policy {
    bool enabled = false;
    std::uint32_t restart_count = 0;
    std::uint32_t max_auto_restarts = 0;
    std::uint32_t restart_cooldown_ms = 0;
};

class Worker_session_supervision {
public:
    virtual ~Worker_session_supervision() = default;
    virtual Worker_execution_mode execution_mode() const = 0;
    virtual bool supports_execution_loss_restart() const = 0;
    virtual bool should_auto_restart(const Worker_supervision_restart_policy& policy) const = 0;
};

class Isolated_process_worker_session_supervision : public Worker_session_supervision {};

// Owns the spawn-thread controller with bounded waits: a start waits up to 15 s for the previous spawn
// thread, cancels it and waits 2 s more.
class Spawn_thread_worker_supervision_base : public Isolated_process_worker_session_supervision {
public:
    explicit Spawn_thread_worker_supervision_base(Session_runtime_thread_hooks hooks);
    ~Spawn_thread_worker_supervision_base() override;

    Worker_execution_mode execution_mode() const override { return Worker_execution_mode::isolated_process; }
    bool supports_execution_loss_restart() const override { return true; }

    bool start_spawn_thread(std::function<void()> body, QObject* receiver, std::function<void()> completion);
    bool start_spawn_thread(std::function<void()> body);

    Session_spawn_thread_controller& spawn_threads() { return controller; }
    const Session_spawn_thread_controller& spawn_threads() const { return controller; }

    static constexpr std::chrono::milliseconds first_wait{15000};
    static constexpr std::chrono::milliseconds second_wait{2000};

private:
    Session_spawn_thread_controller controller;
};

}
