#include "control/control_deferred_reply.h"

#include <mutex>

namespace qvx {
namespace {

enum class Reply_phase : std::int32_t { pending = 0, started = 1, finished = 2 };

}

struct QVX_control_deferred_reply::State {
    mutable std::mutex mutex;
    Reply_phase phase = Reply_phase::pending;
    const std::chrono::steady_clock::time_point deadline;
    QVX_control_completion completion;

    State(std::chrono::steady_clock::time_point deadline_point, QVX_control_completion function)
        : deadline(deadline_point), completion(std::move(function))
    {
    }

    // Called with the lock held; the function is run by the caller after unlocking.
    QVX_control_completion finish_locked()
    {
        phase = Reply_phase::finished;
        return std::exchange(completion, QVX_control_completion());
    }
};

QVX_control_result qvx_control_deadline_expired_failure()
{
    QVX_control_result result =
        QVX_control_result::failure(QStringLiteral("Request deadline expired."), QVariant());
    result.error_code = QStringLiteral("deadline_expired");
    return result;
}

QVX_control_result qvx_control_provider_gone_failure()
{
    return QVX_control_result::failure(QVX_control_error_code::provider_unavailable,
                                       QStringLiteral("Provider is no longer available."), QVariant());
}

QVX_control_deferred_reply::QVX_control_deferred_reply(std::chrono::steady_clock::time_point deadline,
                                                       QVX_control_completion completion)
    : m_state(std::make_unique<State>(deadline, std::move(completion)))
{
}

QVX_control_deferred_reply::~QVX_control_deferred_reply() = default;

bool QVX_control_deferred_reply::try_start()
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->phase != Reply_phase::pending)
        return false;
    if (std::chrono::steady_clock::now() < m_state->deadline) {
        m_state->phase = Reply_phase::started;
        return true;
    }
    QVX_control_completion completion = m_state->finish_locked();
    lock.unlock();
    if (completion)
        completion(qvx_control_deadline_expired_failure());
    return false;
}

void QVX_control_deferred_reply::complete(QVX_control_result result)
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->phase == Reply_phase::finished)
        return;
    if (std::chrono::steady_clock::now() >= m_state->deadline)
        result = qvx_control_deadline_expired_failure();
    QVX_control_completion completion = m_state->finish_locked();
    lock.unlock();
    if (completion)
        completion(std::move(result));
}

void QVX_control_deferred_reply::cancel()
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->phase == Reply_phase::finished)
        return;
    QVX_control_completion completion = m_state->finish_locked();
    lock.unlock();
    if (completion)
        completion(qvx_control_provider_gone_failure());
}

void QVX_control_deferred_reply::abandon()
{
    std::unique_lock lock(m_state->mutex);
    QVX_control_completion completion = m_state->finish_locked();
    lock.unlock();
}

void QVX_control_deferred_reply::expire()
{
    if (std::chrono::steady_clock::now() < m_state->deadline)
        return;
    complete(qvx_control_deadline_expired_failure());
}

long long QVX_control_deferred_reply::remaining_ns() const
{
    const auto left = m_state->deadline - std::chrono::steady_clock::now();
    const long long nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return nanoseconds > 0 ? nanoseconds : 0;
}

bool QVX_control_deferred_reply::finished() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->phase == Reply_phase::finished;
}

}
