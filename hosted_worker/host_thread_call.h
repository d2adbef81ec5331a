#pragma once

#include "hosted_worker/owner_thread_call_gate.h"
#include "logging/qt_dispatch.h"

#include <QCoreApplication>
#include <QThread>

#include <string>

namespace qvx {

enum class Closed_admission_result { refuse, succeed_empty };

namespace host_thread_call_detail {

inline std::string threw(const char* operation)
{
    return std::string("ERROR: Hosted worker host target threw while executing ") + operation;
}

template <typename Body> std::string run_in_place(Body& body, const char* operation)
{
    try {
        return body();
    } catch (...) {
        return threw(operation);
    }
}

}

// Runs a remote call's body on the host's owner thread behind the gate and always answers with a text: the
// body's own, or an "ERROR: " text for a closed gate, a failed dispatch or a body that threw.
template <typename Body>
std::string run_on_host_thread(Owner_thread_call_gate& gate, void* owner_thread, Body&& body,
                               const char* operation, Closed_admission_result closed_result)
{
    using namespace host_thread_call_detail;
    if (QCoreApplication::instance() == nullptr)
        return run_in_place(body, operation);
    QObject* owner = gate.admit();
    if (owner == nullptr) {
        if (closed_result == Closed_admission_result::succeed_empty)
            return {};
        return std::string("ERROR: Hosted worker host is shutting down and refused ") + operation;
    }
    if ((owner_thread != nullptr && owner_thread == QThread::currentThreadId()) ||
        owner->thread() == QThread::currentThread()) {
        gate.commit_dispatch();
        std::string answer = run_in_place(body, operation);
        gate.release(true);
        return answer;
    }
    struct Commit_on_submit {
        Owner_thread_call_gate* gate;
        bool* dispatched;
        void submitted() const
        {
            *dispatched = true;
            gate->commit_dispatch();
        }
    };
    bool dispatched = false;
    std::string answer;
    try {
        answer = qt::detail::blocking_call_impl(owner, Commit_on_submit{&gate, &dispatched},
                                                [&body, operation] { return run_in_place(body, operation); });
    } catch (...) {
        answer = std::string("ERROR: Failed to dispatch ") + operation + " to hosted worker host thread";
    }
    gate.release(dispatched);
    return answer;
}

}
