#include "hosted_worker/owner_thread_call_gate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace qvx {

Owner_thread_call_gate::Owner_thread_call_gate(QObject& owner, std::function<void()> drained_action)
    : owner(&owner), drained_action(std::move(drained_action))
{
}

Owner_thread_call_gate::~Owner_thread_call_gate()
{
    {
        std::lock_guard lock(mutex);
        closed = true;
        owner_drain_requested = false;
        ++operations_inside;
    }
    try {
        run_drained_action(false);
    } catch (...) {
    }
    std::unique_lock lock(mutex);
    --operations_inside;
    changed.wait(lock, [this] { return admitted_calls == 0 && operations_inside == 0; });
}

QObject* Owner_thread_call_gate::admit()
{
    std::lock_guard lock(mutex);
    if (closed)
        return nullptr;
    ++admitted_calls;
    ++undispatched_calls;
    return owner;
}

void Owner_thread_call_gate::commit_dispatch()
{
    // Notified under the lock: once it is released the gate may already be gone.
    std::lock_guard lock(mutex);
    --undispatched_calls;
    changed.notify_all();
}

void Owner_thread_call_gate::release(bool dispatched) noexcept
{
    {
        std::lock_guard lock(mutex);
        if (!dispatched)
            --undispatched_calls;
        --admitted_calls;
        ++operations_inside;
        changed.notify_all();
    }
    try {
        run_drained_action(false);
    } catch (...) {
    }
    leave_operation();
}

bool Owner_thread_call_gate::close()
{
    {
        std::lock_guard lock(mutex);
        closed = true;
        owner_drain_requested = false;
        ++operations_inside;
    }
    try {
        const bool ran = run_drained_action(false);
        leave_operation();
        return ran;
    } catch (...) {
        leave_operation();
        throw;
    }
}

void Owner_thread_call_gate::close_for_owner_drain()
{
    std::lock_guard lock(mutex);
    closed = true;
    if (!drained_action_started)
        owner_drain_requested = true;
    changed.notify_all();
}

bool Owner_thread_call_gate::is_closed() const
{
    std::lock_guard lock(mutex);
    return closed;
}

void Owner_thread_call_gate::wait_for_admitted_calls()
{
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return admitted_calls == 0; });
}

bool Owner_thread_call_gate::wait_until_drained()
{
    {
        std::unique_lock lock(mutex);
        ++operations_inside;
        changed.wait(lock, [this] { return undispatched_calls == 0; });
    }
    // Queued calls that have not run are destroyed unrun; their blocking callers see a cancelled dispatch.
    QCoreApplication::removePostedEvents(owner, QEvent::MetaCall);
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return admitted_calls == 0; });
    }
    try {
        if (run_drained_action(true)) {
            leave_operation();
            return true;
        }
    } catch (...) {
        leave_operation();
        throw;
    }
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return drained_action_finished; });
    }
    QCoreApplication::removePostedEvents(owner, QEvent::MetaCall);
    leave_operation();
    return false;
}

Owner_thread_call_gate::Counters Owner_thread_call_gate::counters() const
{
    std::lock_guard lock(mutex);
    return {admitted_calls, undispatched_calls};
}

bool Owner_thread_call_gate::run_drained_action(bool owner_drain)
{
    std::function<void()> action;
    {
        std::lock_guard lock(mutex);
        if (!closed || admitted_calls > 0 || drained_action_started || (owner_drain_requested && !owner_drain))
            return false;
        drained_action_started = true;
        action = drained_action;
    }
    struct Finish {
        Owner_thread_call_gate& gate;
        ~Finish()
        {
            std::lock_guard lock(gate.mutex);
            gate.drained_action_finished = true;
            gate.changed.notify_all();
        }
    } finish{*this};
    if (action)
        action();
    return true;
}

void Owner_thread_call_gate::leave_operation()
{
    std::lock_guard lock(mutex);
    --operations_inside;
    changed.notify_all();
}

}
