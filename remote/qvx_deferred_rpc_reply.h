#pragma once

// Replies that an exported method sends later: the method binds a handle to the request it serves and hands
// it to a consumer; the answer text goes out exactly once, when the last holder of the handle lets go, or
// when the set the reply belongs to is closed. The empty text is success; the first failure recorded wins,
// and a reply never stays open past its deadline, capped at 5 s after its creation, without turning into an
// expiry.

#include "binary_rpc_diagnostics.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvix {
class Transceiver;
}

namespace qvx {

inline constexpr const char* deferred_reply_expired_text = "Binary delivery deadline expired";
inline constexpr const char* deferred_reply_retired_text = "Binary delivery receiver was retired";
inline constexpr std::uint64_t deferred_reply_deadline_cap_ms = 5000;

// Where a reply set reads the time: wall-clock milliseconds since the epoch for the caller's deadline, the
// monotonic clock in nanoseconds for expiry.
struct Deferred_reply_clock {
    std::uint64_t (*wall_ms)();
    std::uint64_t (*steady_ns)();
};
Deferred_reply_clock system_deferred_reply_clock();

// The ids of the request a reply answers, for the diagnostics rows.
struct Deferred_request_ids {
    std::uint64_t sender = 0;
    std::uint64_t receiver = 0;
    std::uint64_t function_instance = 0;
};

class QVX_Deferred_rpc_replies;

class QVX_Deferred_rpc_reply {
public:
    // One reply: its sender until it is finished, its failure, its deadlines and its diagnostics.
    class State {
    public:
        using Sender = std::function<void(const std::string& text)>;
        using Recorder = binary_rpc_detail::Binary_rpc_diagnostics;

        State(Sender sender, std::uint64_t requested_deadline_ms, std::shared_ptr<Recorder> recorder,
              Deferred_reply_clock clock);

        // Records the text unless a failure is recorded already; sends nothing.
        void fail(const std::string& text);
        // Records the expiry once the deadline is reached; true while unfinished and without a failure.
        bool still_pending();
        // Sends the recorded failure, else the text, else the expiry once due; once only. The diagnostics row
        // is written here when `write_now` is set, otherwise returned for the caller to write.
        std::optional<binary_rpc_detail::diagnostic_snapshot_t> finish(const std::string& text,
                                                                       bool write_now);

        bool finished();
        std::uint64_t steady_deadline_ns() const { return m_steady_deadline_ns; }

    private:
        friend class QVX_Deferred_rpc_replies;

        bool expired_locked() const;

        std::mutex m_mutex;
        Sender m_sender;
        std::string m_failure;
        std::uint64_t m_steady_deadline_ns;
        std::uint64_t m_request = 0;
        std::shared_ptr<Recorder> m_recorder;
        binary_rpc_detail::diagnostic_timing_t m_timing;
        Deferred_reply_clock m_clock;
    };

    explicit QVX_Deferred_rpc_reply(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    // The last holder's release: success unless a failure or the deadline decided otherwise.
    ~QVX_Deferred_rpc_reply();
    QVX_Deferred_rpc_reply(const QVX_Deferred_rpc_reply&) = delete;
    QVX_Deferred_rpc_reply& operator=(const QVX_Deferred_rpc_reply&) = delete;

    void fail(const std::string& text) { m_state->fail(text); }
    bool still_pending() { return m_state->still_pending(); }
    State& state() { return *m_state; }

private:
    std::shared_ptr<State> m_state;
};

// The replies one receiver owes; closing answers every one still open.
class QVX_Deferred_rpc_replies {
public:
    explicit QVX_Deferred_rpc_replies(Deferred_reply_clock clock = system_deferred_reply_clock());
    // Closes with the retirement text and writes the diagnostics' final row.
    ~QVX_Deferred_rpc_replies();
    QVX_Deferred_rpc_replies(const QVX_Deferred_rpc_replies&) = delete;
    QVX_Deferred_rpc_replies& operator=(const QVX_Deferred_rpc_replies&) = delete;

    // A handle for a reply written through `sender`; null once the set is closed.
    std::shared_ptr<QVX_Deferred_rpc_reply> retain(QVX_Deferred_rpc_reply::State::Sender sender,
                                                   std::uint64_t deadline_ms,
                                                   std::optional<Deferred_request_ids> request);
    // A handle bound to the transported request that the calling thread's exported method of `target` serves,
    // which then does not send the method's own value; null once the set is closed. Throws std::logic_error
    // outside such a request.
    std::shared_ptr<QVX_Deferred_rpc_reply> defer_string_reply(corvix::Transceiver& target,
                                                               std::uint64_t deadline_ms);
    void close(const std::string& text);

private:
    std::mutex m_mutex;
    bool m_closed = false;
    std::vector<std::shared_ptr<QVX_Deferred_rpc_reply::State>> m_states;
    std::shared_ptr<binary_rpc_detail::Binary_rpc_diagnostics> m_recorder;
    Deferred_reply_clock m_clock;
};

} // namespace qvx
