#pragma once

#include "hosted_worker/owner_thread_call_gate.h"
#include "logging/qt_dispatch.h"

#include <QObject>
#include <QThread>

#include <utility>

namespace hosted_worker_test {

enum class Gated_call_outcome { ran, refused, cancelled };

// One blocking call from any thread onto the gate's owner, following the gate's calling protocol: admit,
// run in place or post, commit the dispatch, release once.
template <typename Task> Gated_call_outcome gated_blocking_call(qvx::Owner_thread_call_gate& gate, Task&& task)
{
    QObject* owner = gate.admit();
    if (!owner)
        return Gated_call_outcome::refused;
    if (owner->thread() == QThread::currentThread()) {
        gate.commit_dispatch();
        try {
            task();
        } catch (...) {
            gate.release(true);
            throw;
        }
        gate.release(true);
        return Gated_call_outcome::ran;
    }
    struct Commit_on_submit {
        qvx::Owner_thread_call_gate* gate;
        bool* dispatched;
        void submitted() const
        {
            *dispatched = true;
            gate->commit_dispatch();
        }
    };
    bool dispatched = false;
    try {
        qvx::qt::detail::blocking_call_impl(owner, Commit_on_submit{&gate, &dispatched}, std::forward<Task>(task));
    } catch (const qvx::qt::Dispatch_error& error) {
        gate.release(dispatched);
        if (error.code() == qvx::qt::Dispatch_errc::cancelled)
            return Gated_call_outcome::cancelled;
        throw;
    } catch (...) {
        gate.release(dispatched);
        throw;
    }
    gate.release(true);
    return Gated_call_outcome::ran;
}

}
