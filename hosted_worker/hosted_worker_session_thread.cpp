/*
 * Runs a QThread with a worker object living in it, and hands that worker to callers as the
 * receiver for their tasks. Posting and blocking calls both take an admission under the mutex
 * while the state is running, submit without holding the mutex, and give the admission back.
 * Stopping first closes admission, then waits for the count to reach zero, and only then sends its
 * barrier and ends the thread. The mutex guards the state, the pointers, the count and the owner
 * thread, so each can be read from any thread.
 */
#include "hosted_worker/hosted_worker_session_thread.h"

#include <QObject>
#include <QThread>

#include <exception>
#include <memory>
#include <system_error>

namespace qvx {

// Outside the running state both pointers stay null, so worker() returns null and the destructor
// has no admission to give back.
Session_thread_dispatch::Admission_permit::Admission_permit(Session_thread_dispatch& dispatch)
{
    const std::lock_guard<std::mutex> lock(dispatch.mutex);
    if (dispatch.m_state != State::running)
        return;
    m_dispatch = &dispatch;
    m_worker = dispatch.worker;
    ++dispatch.admissions;
}

Session_thread_dispatch::Admission_permit::~Admission_permit()
{
    if (m_dispatch)
        m_dispatch->release_admission();
}

Session_thread_dispatch::Session_thread_dispatch() : owner_thread(QThread::currentThread()) {}

Session_thread_dispatch::~Session_thread_dispatch()
{
    if (!on_owner_thread())
        return;
    // stop_thread can rethrow the barrier's error, which must not leave a destructor.
    try {
        stop_thread();
    } catch (...) {
    }
}

bool Session_thread_dispatch::on_owner_thread() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return QThread::currentThread() == owner_thread;
}

bool Session_thread_dispatch::require_owner_thread(const char*) const
{
    return on_owner_thread();
}

Session_thread_dispatch::State Session_thread_dispatch::state() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return m_state;
}

void Session_thread_dispatch::start_thread()
{
    if (!on_owner_thread())
        return;
    const std::lock_guard<std::mutex> lock(mutex);
    if (m_state != State::stopped)
        return;
    auto new_thread = std::make_unique<QThread>();
    auto new_worker = std::make_unique<QObject>();
    // The worker is deleted through the finished signal as its thread ends, which is why
    // stop_thread deletes only the thread object.
    QObject::connect(new_thread.get(), &QThread::finished, new_worker.get(), &QObject::deleteLater);
    new_worker->moveToThread(new_thread.get());
    new_thread->start(QThread::InheritPriority);
    // Ownership is released only after the start, so an exception on the way here still frees both
    // objects and leaves the state stopped.
    thread = new_thread.release();
    worker = new_worker.release();
    m_state = State::running;
}

void Session_thread_dispatch::stop_thread()
{
    if (!on_owner_thread())
        return;
    QThread* stopped_thread = nullptr;
    QObject* stopped_worker = nullptr;
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (m_state != State::running)
            return;
        // The state changes before the wait, so no new admission can get in and the count can only
        // fall. The wait gives up the mutex, which release_admission needs.
        m_state = State::stopping;
        admissions_drained.wait(lock, [&] { return admissions == 0; });
        stopped_thread = thread;
        stopped_worker = worker;
    }
    // The session thread runs its queue in order: once the barrier ran, every earlier task has.
    std::exception_ptr barrier_error;
    if (!stopped_worker || stopped_worker->thread() != QThread::currentThread()) {
        try {
            qt::detail::blocking_call_impl(stopped_worker, qt::detail::no_submission_observer, [] {});
        } catch (...) {
            // The error is held back until the thread is gone and the state is stopped, so a
            // failed barrier does not leave the dispatch stuck in stopping.
            barrier_error = std::current_exception();
        }
    }
    if (stopped_thread) {
        stopped_thread->quit();
        // A QThread must have finished before it is destroyed, so the wait comes between quit and
        // delete.
        stopped_thread->wait();
        delete stopped_thread;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        thread = nullptr;
        worker = nullptr;
        m_state = State::stopped;
    }
    if (barrier_error)
        std::rethrow_exception(barrier_error);
}

// The admission is held until the task has been posted, so the barrier of a concurrent stop is
// queued behind it. A dispatch that is not running yields null_receiver; an empty task or a failed
// mutex lock yields rejected.
qt::Post_result Session_thread_dispatch::post_thread(std::function<void()> task)
{
    QObject* receiver = nullptr;
    try {
        const std::lock_guard<std::mutex> lock(mutex);
        if (m_state != State::running)
            return qt::Post_result::null_receiver;
        receiver = worker;
        ++admissions;
    } catch (const std::system_error&) {
        return qt::Post_result::rejected;
    }
    qt::Post_result result = qt::Post_result::null_receiver;
    if (receiver) {
        if (!task)
            result = qt::Post_result::rejected;
        else
            result = qt::detail::post_impl<std::function<void()>>(receiver, qt::detail::qt_warning_reporter,
                                                                  std::move(task));
    }
    release_admission();
    return result;
}

// The permit lives until the blocking call returns or throws, so a stop on the owner thread waits
// for the whole task and not just for its submission.
void Session_thread_dispatch::call_thread(std::function<void()> task)
{
    const Admission_permit permit(*this);
    if (!permit.worker())
        throw qt::Dispatch_error(qt::Dispatch_errc::null_receiver, "Session thread is not running");
    if (!task)
        throw qt::Dispatch_error(qt::Dispatch_errc::rejected, "Session thread task is empty");
    qt::detail::blocking_call_impl(permit.worker(), qt::detail::no_submission_observer, std::move(task));
}

void Session_thread_dispatch::release_admission()
{
    bool drained = false;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Only the step from 1 to 0 wakes the stopping thread; going from 2 to 1 does not.
        drained = --admissions == 0;
    }
    if (drained)
        admissions_drained.notify_all();
}

// Must run on the current owner thread, with the session thread stopped, no admission open and no
// other transfer pending. Ownership changes right here: from now on only the new thread may start
// or stop. Commit merely clears the pending pair, while rollback also puts the old owner back.
bool Session_thread_dispatch::prepare_owner_thread_transfer(QThread* from, QThread* to)
{
    if (to == from || !to || QThread::currentThread() != from)
        return false;
    const std::lock_guard<std::mutex> lock(mutex);
    if (owner_thread != from || m_state != State::stopped || admissions != 0 || transfer_from || transfer_to)
        return false;
    transfer_from = from;
    transfer_to = to;
    owner_thread = to;
    return true;
}

void Session_thread_dispatch::commit_owner_thread_transfer(QThread*, QThread*)
{
    const std::lock_guard<std::mutex> lock(mutex);
    transfer_from = nullptr;
    transfer_to = nullptr;
}

void Session_thread_dispatch::rollback_owner_thread_transfer(QThread* from, QThread*)
{
    const std::lock_guard<std::mutex> lock(mutex);
    transfer_from = nullptr;
    transfer_to = nullptr;
    owner_thread = from;
}

}
