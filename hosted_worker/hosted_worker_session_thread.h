#pragma once

// The session runtime's dedicated session thread: started and stopped only by its owner thread, reachable from
// any thread by posted or blocking tasks, each counted as an admission that stopping waits for. It also carries
// the handover of the owner thread to another thread.

#include "logging/qt_dispatch.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class QObject;
class QThread;

namespace qvx {

class Session_thread_dispatch {
public:
    enum class State : std::int32_t { stopped = 0, running = 1, stopping = 2 };

    // Holds one admission while the dispatch is running; empty otherwise.
    class Admission_permit {
    public:
        explicit Admission_permit(Session_thread_dispatch& dispatch);
        ~Admission_permit();
        Admission_permit(const Admission_permit&) = delete;
        Admission_permit& operator=(const Admission_permit&) = delete;
        QObject* worker() const { return m_worker; }

    private:
        Session_thread_dispatch* m_dispatch = nullptr;
        QObject* m_worker = nullptr;
    };

    Session_thread_dispatch();
    // On the owner thread the session thread is stopped first; elsewhere it is left running.
    ~Session_thread_dispatch();
    Session_thread_dispatch(const Session_thread_dispatch&) = delete;
    Session_thread_dispatch& operator=(const Session_thread_dispatch&) = delete;

    void start_thread();
    // Every task posted before has run when it returns; throws the barrier's Dispatch_error after stopping.
    void stop_thread();
    qt::Post_result post_thread(std::function<void()> task);
    // Runs inline on the session thread itself; throws Dispatch_error or the task's exception.
    void call_thread(std::function<void()> task);
    bool require_owner_thread(const char* operation) const;
    void release_admission();

    bool prepare_owner_thread_transfer(QThread* from, QThread* to);
    void commit_owner_thread_transfer(QThread* from, QThread* to);
    void rollback_owner_thread_transfer(QThread* from, QThread* to);

    State state() const;

private:
    bool on_owner_thread() const;

    QThread* owner_thread;
    QThread* transfer_from = nullptr;
    QThread* transfer_to = nullptr;
    QThread* thread = nullptr;
    QObject* worker = nullptr;
    State m_state = State::stopped;
    std::int64_t admissions = 0;
    mutable std::mutex mutex;
    std::condition_variable admissions_drained;
};

}
