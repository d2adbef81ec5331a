#pragma once

#include "control/control_result.h"

#include <chrono>
#include <functional>
#include <memory>

namespace qvx {

using QVX_control_completion = std::function<void(QVX_control_result)>;

// The one place that decides whether a provider's answer, a cancellation or an expiry reaches the caller:
// the first operation to finish the reply delivers, every later one delivers nothing.
class QVX_control_deferred_reply {
public:
    QVX_control_deferred_reply(std::chrono::steady_clock::time_point deadline,
                               QVX_control_completion completion);
    ~QVX_control_deferred_reply();
    QVX_control_deferred_reply(const QVX_control_deferred_reply&) = delete;
    QVX_control_deferred_reply& operator=(const QVX_control_deferred_reply&) = delete;

    bool try_start();
    void complete(QVX_control_result result);
    void cancel();
    void abandon();
    void expire();
    long long remaining_ns() const;
    bool finished() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

QVX_control_result qvx_control_deadline_expired_failure();
QVX_control_result qvx_control_provider_gone_failure();

}
