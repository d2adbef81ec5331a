#include "qvx_deferred_rpc_reply.h"

#include "deferred_reply_diagnostics.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace qvx {
namespace {

using binary_rpc_detail::diagnostic_now_ns;
using binary_rpc_detail::diagnostic_snapshot_t;

std::uint64_t system_wall_ms()
{
    const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    return since_epoch < 0 ? 0 : static_cast<std::uint64_t>(since_epoch);
}

// The caller's wall-clock deadline as a monotonic one, never more than the cap ahead; a deadline not after
// now is due at once.
std::uint64_t steady_deadline_of(std::uint64_t requested_ms, const Deferred_reply_clock& clock)
{
    const std::uint64_t now_ms = clock.wall_ms();
    const std::uint64_t steady_now = clock.steady_ns();
    if (requested_ms <= now_ms)
        return steady_now;
    return steady_now + std::min(requested_ms - now_ms, deferred_reply_deadline_cap_ms) * 1'000'000;
}

} // namespace

Deferred_reply_clock system_deferred_reply_clock()
{
    return {&system_wall_ms, &diagnostic_now_ns};
}

QVX_Deferred_rpc_reply::State::State(Sender sender, std::uint64_t requested_deadline_ms,
                                     std::shared_ptr<Recorder> recorder, Deferred_reply_clock clock)
    : m_sender(std::move(sender)), m_steady_deadline_ns(steady_deadline_of(requested_deadline_ms, clock)),
      m_recorder(std::move(recorder)), m_clock(clock)
{
}

bool QVX_Deferred_rpc_reply::State::expired_locked() const
{
    return m_clock.steady_ns() >= m_steady_deadline_ns;
}

void QVX_Deferred_rpc_reply::State::fail(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failure.empty())
        m_failure = text;
}

bool QVX_Deferred_rpc_reply::State::still_pending()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failure.empty() && expired_locked())
        m_failure = deferred_reply_expired_text;
    return m_sender != nullptr && m_failure.empty();
}

bool QVX_Deferred_rpc_reply::State::finished()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_sender == nullptr;
}

std::optional<diagnostic_snapshot_t> QVX_Deferred_rpc_reply::State::finish(const std::string& text,
                                                                           bool write_now)
{
    const std::uint64_t finish_ns = m_recorder ? diagnostic_now_ns() : 0;
    std::optional<diagnostic_snapshot_t> row;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_sender)
            return std::nullopt;
        m_timing.finish_enter_ns = finish_ns;
        if (m_failure.empty())
            m_failure = text;
        const bool expired = expired_locked();
        if (m_failure.empty() && expired)
            m_failure = deferred_reply_expired_text;
        const Sender sender = std::move(m_sender);
        m_sender = nullptr;
        if (m_recorder) {
            deferred_reply_detail::count_send_started(*m_recorder);
            m_timing.reply_call_begin_ns = diagnostic_now_ns();
        }
        bool sent = false;
        try {
            sender(m_failure);
            sent = true;
            m_timing.outcome = m_failure.empty() ? "sent" : "sent_error";
        } catch (...) {
            m_timing.outcome = "reply_exception";
        }
        if (m_recorder) {
            m_timing.reply_call_end_ns = diagnostic_now_ns();
            row = deferred_reply_detail::count_finished(
                *m_recorder, {m_request, m_steady_deadline_ns, sent, !sent, expired, m_failure});
        }
    }
    if (m_recorder) {
        m_recorder->record_timing(m_timing);
        if (write_now)
            m_recorder->write(row);
    }
    return row;
}

QVX_Deferred_rpc_reply::~QVX_Deferred_rpc_reply()
{
    try {
        m_state->finish(std::string(), true);
    } catch (...) {
    }
}

QVX_Deferred_rpc_replies::QVX_Deferred_rpc_replies(Deferred_reply_clock clock)
    : m_recorder(binary_rpc_detail::Binary_rpc_diagnostics::create("replies", this)), m_clock(clock)
{
}

QVX_Deferred_rpc_replies::~QVX_Deferred_rpc_replies()
{
    close(deferred_reply_retired_text);
    if (m_recorder)
        m_recorder->write(deferred_reply_detail::final_row(*m_recorder));
}

std::shared_ptr<QVX_Deferred_rpc_reply>
QVX_Deferred_rpc_replies::retain(QVX_Deferred_rpc_reply::State::Sender sender, std::uint64_t deadline_ms,
                                 std::optional<Deferred_request_ids> request)
{
    std::shared_ptr<QVX_Deferred_rpc_reply> handle;
    std::optional<diagnostic_snapshot_t> row;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed)
            return nullptr;
        std::erase_if(m_states, [](const auto& state) { return state->finished(); });
        auto state = std::make_shared<QVX_Deferred_rpc_reply::State>(std::move(sender), deadline_ms,
                                                                     m_recorder, m_clock);
        m_states.push_back(state);
        try {
            handle = std::make_shared<QVX_Deferred_rpc_reply>(state);
        } catch (...) {
            // Never handed out, so never answered.
            m_states.pop_back();
            throw;
        }
        if (m_recorder) {
            auto& timing = state->m_timing;
            timing.retained_ns = diagnostic_now_ns();
            timing.submit_thread_id = binary_rpc_detail::diagnostic_thread_id();
            if (request) {
                timing.sender_instance = request->sender;
                timing.receiver_instance = request->receiver;
                timing.function_instance = request->function_instance;
            }
            row = deferred_reply_detail::count_created(*m_recorder, state->m_steady_deadline_ns,
                                                       state->m_request);
            timing.request = state->m_request;
        }
    }
    if (m_recorder)
        m_recorder->write(row);
    return handle;
}

void QVX_Deferred_rpc_replies::close(const std::string& text)
{
    std::optional<diagnostic_snapshot_t> failure_row;
    std::optional<diagnostic_snapshot_t> close_row;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        for (const auto& state : m_states) {
            auto row = state->finish(text, false);
            if (row && std::strcmp(row->event, "first_failure") == 0)
                failure_row = row;
        }
        m_states.clear();
        if (m_recorder)
            close_row = deferred_reply_detail::count_closed(*m_recorder);
    }
    if (m_recorder) {
        m_recorder->write(failure_row);
        m_recorder->write(close_row);
    }
}

} // namespace qvx
