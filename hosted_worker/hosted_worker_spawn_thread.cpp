#include "hosted_worker/hosted_worker_spawn_thread.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QThread>

#include <algorithm>

namespace qvx {

namespace {

using State = Session_spawn_thread_state;
using Wait_result = Session_spawn_thread_wait_result;

// The thread has ended and nobody claimed it: whoever sees that last hands it to its deferred deletion.
bool retire_locked(State& state, QThread* thread)
{
    if (state.thread != thread || !state.completion_armed || !state.finished || state.claimed || state.waiters != 0)
        return false;
    state.retired_thread = thread;
    state.thread = nullptr;
    return true;
}

void connect_completion(QThread* thread, const std::shared_ptr<State>& state, QObject* receiver,
                        const std::shared_ptr<std::atomic<bool>>& token, std::function<void()> completion)
{
    QObject::connect(
        thread, &QThread::finished, thread,
        [state, thread] {
            bool retire = false;
            {
                const std::lock_guard<std::mutex> lock(state->mutex);
                if (state->thread != thread)
                    return;
                state->finished = true;
                retire = retire_locked(*state, thread);
            }
            if (retire)
                thread->deleteLater();
        },
        Qt::QueuedConnection);
    QObject::connect(
        thread, &QObject::destroyed,
        [state, thread] {
            {
                const std::lock_guard<std::mutex> lock(state->mutex);
                if (state->thread == thread)
                    state->thread = nullptr;
                if (state->retired_thread == thread)
                    state->retired_thread = nullptr;
                state->ownership_failed = false;
                state->finished = false;
                state->claimed = false;
                state->waiters = 0;
                state->completion_armed.reset();
            }
            state->changed.notify_all();
        });
    QObject::connect(
        thread, &QObject::destroyed, receiver,
        [token, completion = std::move(completion)] {
            if (token->exchange(false))
                completion();
        },
        Qt::QueuedConnection);
}

}

Session_spawn_thread_controller::Session_spawn_thread_controller(Session_runtime_thread_hooks thread_hooks,
                                                                 Session_spawn_thread_mode wait_mode)
    : hooks(std::move(thread_hooks)), mode(wait_mode), state(std::make_shared<State>())
{
}

bool Session_spawn_thread_controller::start_spawn_thread(std::function<void()> body)
{
    return start_spawn_thread(std::move(body), nullptr, {});
}

bool Session_spawn_thread_controller::start_spawn_thread(std::function<void()> body, QObject* receiver,
                                                         std::function<void()> completion)
{
    if (!body)
        return false;
    QThread* thread = QThread::create([body = std::move(body)] { body(); });
    std::shared_ptr<std::atomic<bool>> token;
    if (receiver && completion)
        token = std::make_shared<std::atomic<bool>>(true);
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        if (state->thread || state->retired_thread || state->ownership_failed) {
            delete thread;
            return false;
        }
        state->thread = thread;
        state->finished = false;
        state->waiters = 0;
        state->completion_armed = token;
    }
    if (token)
        connect_completion(thread, state, receiver, token, std::move(completion));
    thread->start(QThread::InheritPriority);
    return true;
}

void Session_spawn_thread_controller::cancel_spawn_thread_completion()
{
    std::shared_ptr<std::atomic<bool>> token;
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        token = state->completion_armed;
    }
    if (token)
        token->store(false);
}

bool Session_spawn_thread_controller::spawn_thread_active() const
{
    const std::lock_guard<std::mutex> lock(state->mutex);
    return state->thread || state->retired_thread;
}

bool Session_spawn_thread_controller::reap_finished_spawn_thread()
{
    QThread* retired = nullptr;
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->retired_thread)
            return true;
        if (state->completion_armed && state->completion_armed->load())
            return false;
        if (state->retired_thread->thread() != QThread::currentThread())
            return false;
        retired = state->retired_thread;
        state->retired_thread = nullptr;
    }
    delete retired;
    return true;
}

Session_spawn_thread_wait_result Session_spawn_thread_controller::no_thread_result() const
{
    if (mode == Session_spawn_thread_mode::unbounded_wait)
        return Wait_result::none;
    const std::lock_guard<std::mutex> lock(state->mutex);
    return state->ownership_failed ? Wait_result::ownership_failed : Wait_result::none;
}

QThread* Session_spawn_thread_controller::acquire_spawn_thread_waiter()
{
    const std::lock_guard<std::mutex> lock(state->mutex);
    if (state->thread)
        ++state->waiters;
    return state->thread;
}

void Session_spawn_thread_controller::release_spawn_thread_waiter(QThread* thread, bool finished)
{
    bool retire = false;
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        --state->waiters;
        if (finished && state->thread == thread)
            state->finished = true;
        retire = retire_locked(*state, thread);
    }
    if (retire)
        thread->deleteLater();
    state->changed.notify_all();
}

bool Session_spawn_thread_controller::wait_for_thread(QThread* thread, std::chrono::milliseconds timeout) const
{
    if (!thread)
        return true;
    if (hooks.wait_hook)
        return hooks.wait_hook(thread, timeout);
    const bool unbounded = timeout == std::chrono::milliseconds::max()
                           || (mode == Session_spawn_thread_mode::unbounded_wait && timeout.count() <= 0);
    if (unbounded)
        return thread->wait(QDeadlineTimer(QDeadlineTimer::Forever));
    return thread->wait(QDeadlineTimer(std::max<qint64>(timeout.count(), 0), Qt::CoarseTimer));
}

void Session_spawn_thread_controller::cancel_thread(QThread* thread) const
{
    if (!thread)
        return;
    if (hooks.cancel_hook) {
        hooks.cancel_hook(thread);
        return;
    }
    thread->requestInterruption();
    thread->quit();
}

Session_spawn_thread_wait_result Session_spawn_thread_controller::wait_for_spawn_thread(
    std::chrono::milliseconds timeout, std::atomic<bool>* cancel_flag)
{
    QThread* thread = acquire_spawn_thread_waiter();
    if (!thread)
        return no_thread_result();
    if (mode == Session_spawn_thread_mode::unbounded_wait && cancel_flag && cancel_flag->load(std::memory_order_acquire)) {
        release_spawn_thread_waiter(thread, false);
        return Wait_result::finished;
    }
    if (wait_for_thread(thread, timeout)) {
        release_spawn_thread_waiter(thread, true);
        return Wait_result::finished;
    }
    if (mode == Session_spawn_thread_mode::bounded_wait && cancel_flag)
        cancel_flag->store(true, std::memory_order_release);
    release_spawn_thread_waiter(thread, false);
    return Wait_result::expired;
}

bool Session_spawn_thread_controller::claim_spawn_thread_for_delete(QThread* thread)
{
    std::unique_lock<std::mutex> lock(state->mutex);
    --state->waiters;
    state->claimed = true;
    state->changed.notify_all();
    state->changed.wait(lock, [&] { return state->waiters == 0; });
    if (state->thread != thread)
        return false;
    state->thread = nullptr;
    state->ownership_failed = false;
    state->finished = false;
    state->claimed = false;
    return true;
}

Session_spawn_thread_wait_result Session_spawn_thread_controller::wait_and_delete_spawn_thread(
    std::chrono::milliseconds first_wait, std::chrono::milliseconds second_wait, std::atomic<bool>* cancel_flag)
{
    QThread* thread = acquire_spawn_thread_waiter();
    if (!thread)
        return no_thread_result();
    if (thread->thread() != QThread::currentThread()) {
        release_spawn_thread_waiter(thread, false);
        return Wait_result::wrong_thread;
    }
    const bool bounded = mode == Session_spawn_thread_mode::bounded_wait;
    if (!bounded && cancel_flag)
        cancel_flag->store(true, std::memory_order_release);
    const auto claim_and_delete = [&](Wait_result result) {
        if (claim_spawn_thread_for_delete(thread))
            delete thread;
        return result;
    };
    if (wait_for_thread(thread, first_wait))
        return claim_and_delete(Wait_result::finished);
    if (bounded && cancel_flag)
        cancel_flag->store(true, std::memory_order_release);
    cancel_thread(thread);
    if (wait_for_thread(thread, second_wait))
        return claim_and_delete(Wait_result::expired);
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        if (state->thread == thread)
            state->ownership_failed = true;
    }
    release_spawn_thread_waiter(thread, false);
    return Wait_result::ownership_failed;
}

void Session_spawn_thread_controller::abandon_spawn_thread()
{
    QThread* thread = nullptr;
    {
        const std::lock_guard<std::mutex> lock(state->mutex);
        thread = state->thread;
        state->thread = nullptr;
        state->ownership_failed = false;
        state->finished = false;
    }
    if (!thread)
        return;
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished())
        thread->deleteLater();
}

bool Session_spawn_thread_controller::spawn_thread_ownership_failed() const
{
    const std::lock_guard<std::mutex> lock(state->mutex);
    return state->ownership_failed;
}

bool Session_spawn_thread_controller::owner_transfer_quiescent() const
{
    const std::lock_guard<std::mutex> lock(state->mutex);
    return !state->thread && !state->retired_thread && !state->ownership_failed && !state->finished
           && !state->claimed && state->waiters == 0 && !state->completion_armed;
}

}
