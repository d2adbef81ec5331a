#pragma once

// What a hosted worker session needs besides its lifecycle code: restart supervision, the worker generation
// with a counter that invalidates references to the previous worker, and a data transport on a dedicated
// session thread. Everything is called on the session's owner thread unless said otherwise.

#include "hosted_worker/hosted_worker_restart_supervision.h"
#include "hosted_worker/hosted_worker_session_thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;
class QThread;

namespace qvx {

class Worker_session_data_transport {
public:
    virtual ~Worker_session_data_transport() = default;
    virtual Worker_execution_mode execution_mode() const = 0;
    virtual void start_transport_thread() = 0;
    virtual void stop_transport_thread() = 0;
    // Blocking: runs the task on the session thread and waits; false when that failed in any way.
    // Otherwise queues it; false when the dispatch refused it.
    virtual bool invoke_transport_thread(std::function<void()> task, bool blocking) = 0;
};

class Isolated_process_worker_session_data_transport : public Worker_session_data_transport {};

class QVX_hosted_worker_data_transport : public Isolated_process_worker_session_data_transport {
public:
    Worker_execution_mode execution_mode() const override { return Worker_execution_mode::isolated_process; }
    void start_transport_thread() override;
    void stop_transport_thread() override;
    bool invoke_transport_thread(std::function<void()> task, bool blocking) override;

    Session_thread_dispatch& dispatch() { return m_dispatch; }

private:
    Session_thread_dispatch m_dispatch;
};

class Worker_session_reference_tracking {
public:
    virtual ~Worker_session_reference_tracking() = default;
    virtual std::uint64_t current_generation() const = 0;
    // Read from any thread: references taken under an older value are stale.
    virtual const std::shared_ptr<std::atomic<std::uint64_t>>& generation_counter() const = 0;
    virtual void invalidate_references() = 0;
    virtual std::uint64_t advance_generation() = 0;
};

class Session_generation_tracker : public Worker_session_reference_tracking {
public:
    std::uint64_t current_generation() const override { return generation; }
    const std::shared_ptr<std::atomic<std::uint64_t>>& generation_counter() const override { return counter; }
    void invalidate_references() override;
    std::uint64_t advance_generation() override;

private:
    std::uint64_t generation = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> counter = std::make_shared<std::atomic<std::uint64_t>>(0);
};

class QVX_hosted_worker_session_runtime : public Isolated_process_worker_session_supervision,
                                          public Isolated_process_worker_session_data_transport,
                                          public Worker_session_reference_tracking {
public:
    explicit QVX_hosted_worker_session_runtime(Session_runtime_thread_hooks hooks);
    ~QVX_hosted_worker_session_runtime() override;

    Worker_execution_mode execution_mode() const override { return Worker_execution_mode::isolated_process; }
    bool supports_execution_loss_restart() const override { return true; }
    bool should_auto_restart(const Worker_supervision_restart_policy& policy) const override;

    std::uint64_t current_generation() const override;
    const std::shared_ptr<std::atomic<std::uint64_t>>& generation_counter() const override;
    void invalidate_references() override;
    std::uint64_t advance_generation() override;

    void start_transport_thread() override;
    void stop_transport_thread() override;
    bool invoke_transport_thread(std::function<void()> task, bool blocking) override;

    // False, leaving the object where it is, unless called on its thread with nothing of a spawn thread
    // left and the session thread stopped.
    bool move_owner_thread(QObject& object, QThread* target);
    Worker_supervision_restart_policy make_worker_restart_policy(const Session_restart_policy& policy) const;
    bool should_auto_restart(const Session_restart_policy& policy) const;
    // Every restart advances the generation before its body starts.
    void schedule_restart(Session_restart_policy policy, Session_restart_callbacks callbacks);
    void handle_host_crashed(int code, Session_restart_policy policy, Session_restart_callbacks callbacks,
                             Session_crash_observer_callbacks observers);

    QVX_hosted_worker_supervision& supervision() { return m_supervision; }

private:
    Session_restart_callbacks advancing_generation(Session_restart_callbacks callbacks);

    // Destroyed in reverse: the transport, the supervision, the tracker.
    Session_generation_tracker m_tracker;
    QVX_hosted_worker_supervision m_supervision;
    QVX_hosted_worker_data_transport m_transport;
};

}
