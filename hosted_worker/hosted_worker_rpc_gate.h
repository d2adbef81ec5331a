#pragma once

// The bound on a session's calls to its worker host that may come at any time while the worker runs: at most
// a few in flight, counted apart by how their wait ends, refused once closed, and drained by close and
// destruction. Each call runs under one reservation and ends in a classified outcome; nothing is thrown.

#include <corvix/detail/rpc_exceptions.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qvx {

enum class QVX_hosted_worker_rpc_wait_policy : int {
    // The caller waits at most until a deadline.
    finite = 0,
    // Only the reply or the runtime's cancellation ends the wait.
    external_cancellation = 1,
};

enum class QVX_hosted_worker_rpc_status : int {
    ok = 0,
    backpressured = 1,
    timed_out = 2,
    cancelled = 3,
    // The error text is complete as it stands.
    rejected = 4,
    threw = 5,
};

struct QVX_hosted_worker_rpc_result {
    QVX_hosted_worker_rpc_status status = QVX_hosted_worker_rpc_status::ok;
    std::string payload;
    std::string error;
};

struct QVX_hosted_worker_rpc_options {
    // A static text named in every outcome.
    const char* operation = "";
    std::chrono::nanoseconds timeout{0};
    std::optional<std::chrono::steady_clock::time_point> deadline;
    QVX_hosted_worker_rpc_wait_policy wait_policy = QVX_hosted_worker_rpc_wait_policy::finite;
};

// Reply interpreters; the label is not used.
QVX_hosted_worker_rpc_result qvx_hosted_worker_rpc_empty_string_success(const std::string& reply,
                                                                        const char* operation);
QVX_hosted_worker_rpc_result qvx_hosted_worker_rpc_payload_string_success(const std::string& reply,
                                                                          const char* operation);

namespace hosted_worker_rpc {

using Clock = std::chrono::steady_clock;

// now + timeout, saturating; a timeout of 0 or below is now.
Clock::time_point deadline_after(std::chrono::nanoseconds timeout);
QVX_hosted_worker_rpc_result failure(QVX_hosted_worker_rpc_status status, std::string error);
QVX_hosted_worker_rpc_result backpressured(const char* operation);
QVX_hosted_worker_rpc_result timed_out(const char* operation);
// The outcome of an exception thrown while the call was issued or awaited; call inside a catch block.
QVX_hosted_worker_rpc_result classify_current_exception(const char* operation);

// Issues the call, waits for its reply with `wait` (given the pending handle) and judges it; an exception
// becomes its classified outcome.
template <typename Call, typename Wait, typename Interpreter>
QVX_hosted_worker_rpc_result run_call(const char* operation, Call&& call, Wait&& wait, Interpreter&& interpreter)
{
    try {
        auto handle = call();
        const std::string reply = wait(handle);
        return interpreter(reply, operation);
    } catch (...) {
        return classify_current_exception(operation);
    }
}

// Waits until a fixed time point.
inline auto wait_until(Clock::time_point deadline)
{
    return [deadline](auto& handle) { return handle.get_until(deadline); };
}

// Waits the timeout from the moment the wait begins, just after the call was sent.
inline auto wait_for(std::chrono::nanoseconds timeout)
{
    return [timeout](auto& handle) { return handle.get_until(deadline_after(timeout)); };
}

}

class QVX_Hosted_worker_rpc_gate : public std::enable_shared_from_this<QVX_Hosted_worker_rpc_gate> {
public:
    class Slot {
        friend class QVX_Hosted_worker_rpc_gate;

    public:
        // Only the gate makes reservations.
        class Reservation_key {
            friend class QVX_Hosted_worker_rpc_gate;
            Reservation_key() = default;
        };

        Slot(std::shared_ptr<QVX_Hosted_worker_rpc_gate> owner, Reservation_key,
             QVX_hosted_worker_rpc_wait_policy policy);
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

        // True once, for the issuing gate and the policy it was counted under.
        bool try_consume(QVX_Hosted_worker_rpc_gate* gate, QVX_hosted_worker_rpc_wait_policy policy);
        void release_capacity();

    private:
        QVX_Hosted_worker_rpc_gate* const m_gate_identity;
        std::shared_ptr<QVX_Hosted_worker_rpc_gate> m_owner;
        std::mutex m_owner_mutex;
        std::atomic<bool> m_consumed{false};
        const QVX_hosted_worker_rpc_wait_policy m_wait_policy;
    };

    // A capacity below 1 is 1. Always owned through a shared pointer.
    explicit QVX_Hosted_worker_rpc_gate(int capacity);
    ~QVX_Hosted_worker_rpc_gate();
    QVX_Hosted_worker_rpc_gate(const QVX_Hosted_worker_rpc_gate&) = delete;
    QVX_Hosted_worker_rpc_gate& operator=(const QVX_Hosted_worker_rpc_gate&) = delete;

    // Empty when closed or full. The name changes nothing.
    std::shared_ptr<Slot> try_acquire(std::string_view name, QVX_hosted_worker_rpc_wait_policy policy);
    std::shared_ptr<Slot> try_acquire(QVX_hosted_worker_rpc_wait_policy policy);
    std::shared_ptr<Slot> try_acquire();
    // One unit of capacity counted under the policy, without a slot.
    void release(QVX_hosted_worker_rpc_wait_policy policy);
    // Later reservations are refused; those handed out keep their capacity.
    void close();
    bool wait_until_idle(std::chrono::nanoseconds duration);
    bool wait_until_finite_idle(std::chrono::nanoseconds duration);
    int in_flight() const;
    int external_cancellation_in_flight() const;
    int max_in_flight() const { return m_max_in_flight; }

    // Runs one call under the reservation: the call returns the pending reply's handle, the interpreter judges
    // the reply. The reservation's capacity is back once this returns.
    template <typename Call, typename Interpreter>
    QVX_hosted_worker_rpc_result complete_reserved(const QVX_hosted_worker_rpc_options& options,
                                                   std::shared_ptr<Slot> reservation, Call&& call,
                                                   Interpreter&& interpreter);

private:
    void release_counted(QVX_hosted_worker_rpc_wait_policy policy);
    bool wait_for_zero(std::chrono::nanoseconds duration, const int& count);
    // Refused, or the deadline rules decided without a call.
    std::optional<QVX_hosted_worker_rpc_result> refusal(const QVX_hosted_worker_rpc_options& options,
                                                        const std::shared_ptr<Slot>& reservation);
    static std::optional<hosted_worker_rpc::Clock::time_point> effective_deadline(
        const QVX_hosted_worker_rpc_options& options);

    const int m_max_in_flight;
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_in_flight = 0;
    int m_finite_in_flight = 0;
    int m_external_in_flight = 0;
    bool m_closed = false;
};

template <typename Call, typename Interpreter>
QVX_hosted_worker_rpc_result QVX_Hosted_worker_rpc_gate::complete_reserved(
    const QVX_hosted_worker_rpc_options& options, std::shared_ptr<Slot> reservation, Call&& call,
    Interpreter&& interpreter)
{
    if (std::optional<QVX_hosted_worker_rpc_result> refused = refusal(options, reservation))
        return std::move(*refused);
    const std::optional<hosted_worker_rpc::Clock::time_point> deadline = effective_deadline(options);
    QVX_hosted_worker_rpc_result result;
    if (options.wait_policy == QVX_hosted_worker_rpc_wait_policy::external_cancellation)
        result = hosted_worker_rpc::run_call(options.operation, call, [](auto& handle) { return handle.get(); },
                                             interpreter);
    else if (deadline)
        result = hosted_worker_rpc::run_call(options.operation, call, hosted_worker_rpc::wait_until(*deadline),
                                             interpreter);
    else
        result = hosted_worker_rpc::run_call(options.operation, call, hosted_worker_rpc::wait_for(options.timeout),
                                             interpreter);
    // A reply that comes at or after the request's own deadline is too late, success included.
    if (deadline && hosted_worker_rpc::Clock::now() >= *deadline)
        result = hosted_worker_rpc::timed_out(options.operation);
    reservation->release_capacity();
    return result;
}

}
