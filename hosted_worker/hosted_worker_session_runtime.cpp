#include "hosted_worker/hosted_worker_session_runtime.h"

#include <QObject>
#include <QThread>

namespace qvx {

void QVX_hosted_worker_data_transport::start_transport_thread()
{
    m_dispatch.start_thread();
}

void QVX_hosted_worker_data_transport::stop_transport_thread()
{
    m_dispatch.stop_thread();
}

bool QVX_hosted_worker_data_transport::invoke_transport_thread(std::function<void()> task, bool blocking)
{
    if (!blocking)
        return m_dispatch.post_thread(std::move(task)) == qt::Post_result::posted;
    try {
        m_dispatch.call_thread(std::move(task));
        return true;
    } catch (...) {
        return false;
    }
}

void Session_generation_tracker::invalidate_references()
{
    counter->fetch_add(1);
}

std::uint64_t Session_generation_tracker::advance_generation()
{
    ++generation;
    invalidate_references();
    return generation;
}

QVX_hosted_worker_session_runtime::QVX_hosted_worker_session_runtime(Session_runtime_thread_hooks hooks)
    : m_supervision(std::move(hooks))
{
}

QVX_hosted_worker_session_runtime::~QVX_hosted_worker_session_runtime() = default;

bool QVX_hosted_worker_session_runtime::should_auto_restart(const Worker_supervision_restart_policy& policy) const
{
    return m_supervision.should_auto_restart(policy);
}

std::uint64_t QVX_hosted_worker_session_runtime::current_generation() const
{
    return m_tracker.current_generation();
}

const std::shared_ptr<std::atomic<std::uint64_t>>& QVX_hosted_worker_session_runtime::generation_counter() const
{
    return m_tracker.generation_counter();
}

void QVX_hosted_worker_session_runtime::invalidate_references()
{
    m_tracker.invalidate_references();
}

std::uint64_t QVX_hosted_worker_session_runtime::advance_generation()
{
    return m_tracker.advance_generation();
}

void QVX_hosted_worker_session_runtime::start_transport_thread()
{
    m_transport.start_transport_thread();
}

void QVX_hosted_worker_session_runtime::stop_transport_thread()
{
    m_transport.stop_transport_thread();
}

bool QVX_hosted_worker_session_runtime::invoke_transport_thread(std::function<void()> task, bool blocking)
{
    return m_transport.invoke_transport_thread(std::move(task), blocking);
}

bool QVX_hosted_worker_session_runtime::move_owner_thread(QObject& object, QThread* target)
{
    QThread* current = object.thread();
    if (!target || QThread::currentThread() != current)
        return false;
    if (target == current)
        return true;
    if (!m_supervision.spawn_threads().owner_transfer_quiescent())
        return false;
    Session_thread_dispatch& dispatch = m_transport.dispatch();
    if (!dispatch.prepare_owner_thread_transfer(current, target))
        return false;
    object.moveToThread(target);
    if (object.thread() == target) {
        dispatch.commit_owner_thread_transfer(current, target);
        return true;
    }
    dispatch.rollback_owner_thread_transfer(current, target);
    return false;
}

Worker_supervision_restart_policy QVX_hosted_worker_session_runtime::make_worker_restart_policy(
    const Session_restart_policy& policy) const
{
    return QVX_hosted_worker_supervision::make_worker_restart_policy(policy);
}

bool QVX_hosted_worker_session_runtime::should_auto_restart(const Session_restart_policy& policy) const
{
    return should_auto_restart(make_worker_restart_policy(policy));
}

Session_restart_callbacks QVX_hosted_worker_session_runtime::advancing_generation(Session_restart_callbacks callbacks)
{
    callbacks.before_restart = [this, before_restart = std::move(callbacks.before_restart)] {
        advance_generation();
        if (before_restart)
            before_restart();
    };
    return callbacks;
}

void QVX_hosted_worker_session_runtime::schedule_restart(Session_restart_policy policy,
                                                         Session_restart_callbacks callbacks)
{
    m_supervision.schedule_restart(policy, advancing_generation(std::move(callbacks)));
}

void QVX_hosted_worker_session_runtime::handle_host_crashed(int code, Session_restart_policy policy,
                                                            Session_restart_callbacks callbacks,
                                                            Session_crash_observer_callbacks observers)
{
    observers.intercept = [this, intercept = std::move(observers.intercept)](int crash_code) {
        if (intercept && intercept(crash_code))
            return true;
        invalidate_references();
        return false;
    };
    m_supervision.handle_host_crashed(code, policy, advancing_generation(std::move(callbacks)),
                                      std::move(observers));
}

}
