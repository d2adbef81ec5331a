#pragma once

#include "hosted_worker/bounded_rpc_queue_diagnostics.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

namespace qvx {

// The window of asynchronous calls that carries binary worker events to the application. It bounds the calls
// and payload bytes outstanding and refuses what does not fit rather than waiting; one reaper thread takes
// the replies in submission order, and a reply that misses its deadline closes the window, failing everything
// still outstanding. One waiter may ask to be told when room frees up.
class QVX_Bounded_rpc_queue {
public:
    using Clock = std::chrono::steady_clock;

    // Results of try_submit and request_credit_notification, as the plug-in's host codes.
    static constexpr int admitted = 0;
    static constexpr int too_large = 3;
    static constexpr int queue_closed = 5;
    static constexpr int window_full = 6;
    static constexpr int submission_failed = 7;

    QVX_Bounded_rpc_queue(std::size_t max_in_flight, std::size_t max_in_flight_bytes,
                          std::shared_ptr<binary_rpc_detail::Binary_rpc_diagnostics> diagnostics);
    // Closes, cancels the credit waiter and waits for the reaper, which finishes the reply it is waiting for.
    ~QVX_Bounded_rpc_queue();
    QVX_Bounded_rpc_queue(const QVX_Bounded_rpc_queue&) = delete;
    QVX_Bounded_rpc_queue& operator=(const QVX_Bounded_rpc_queue&) = delete;

    // `send` sends the call and returns its pending reply handle (with get_until); it runs under the queue's
    // lock, so calls leave in admission order. The admission deadline is also the reply's deadline.
    // `on_complete` gets the reply text, empty when delivered; refusals never call it.
    template <typename Send>
    int try_submit(std::size_t bytes, Send&& send, std::function<void(const std::string&)> on_complete,
                   Clock::time_point admission_deadline);

    // Calls `callback` once: 0 when `bytes` fit (possibly before this returns), 5 when the queue closes
    // first. Replaces an earlier request. Neither this nor cancel may be called from inside the callback.
    int request_credit_notification(std::size_t bytes, std::function<void(int)> callback);
    // Afterwards the callback is not running and will never run.
    void cancel_credit_notification();
    // Fails every queued call; the call whose reply the reaper awaits completes there.
    void close();
    bool is_closed();

private:
    struct Request {
        std::size_t bytes = 0;
        Clock::time_point deadline;
        std::function<std::string(Clock::time_point)> wait_for_reply;
        std::function<void(const std::string&)> on_complete;
        std::uint64_t sequence = 0;
        binary_rpc_detail::diagnostic_timing_t timing;
    };

    struct Credit_notification {
        Credit_notification(std::size_t bytes, std::function<void(int)> callback)
            : bytes(bytes), callback(std::move(callback))
        {
        }
        void deliver(int code);

        std::size_t bytes;
        std::function<void(int)> callback;
        std::mutex mutex;
        std::condition_variable changed;
        bool live = true;
        bool delivering = false;
    };

    // A submission between its checks and its send: the queue stays locked; result 0 when the request was
    // appended, else the refusal already reported.
    struct Admission {
        std::unique_lock<std::mutex> lock;
        int result = admitted;
    };

    struct Reply {
        std::string text;
        const char* label = "";
        bool expired = false;
    };

    Admission admit(std::size_t bytes, Clock::time_point deadline,
                    std::function<std::string(Clock::time_point)> wait_for_reply,
                    std::function<void(const std::string&)> on_complete);
    void start_reaper();
    int withdraw(Admission admission, std::string_view error);
    int confirm(Admission admission);
    int refuse(std::unique_lock<std::mutex> lock, bounded_rpc_queue_detail::Diagnostic_event event,
               std::uint64_t request, Clock::time_point deadline, const char* outcome, int result,
               std::string_view error = {});

    void reap();
    Reply wait_for(Request& request);
    void release(Request request, Reply reply);
    bool has_room(std::size_t bytes) const;
    std::shared_ptr<Credit_notification> take_credit_if_room();

    std::optional<binary_rpc_detail::diagnostic_snapshot_t>
    capture_diagnostic(bounded_rpc_queue_detail::Diagnostic_event event, std::uint64_t request,
                       std::optional<Clock::time_point> deadline, const char* outcome,
                       std::string_view error = {}, bool expired = false, unsigned long count = 0);
    void write(const std::optional<binary_rpc_detail::diagnostic_snapshot_t>& row) const;

    const std::size_t max_in_flight;
    const std::size_t max_in_flight_bytes;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Request> requests;
    std::size_t in_flight = 0;
    std::size_t in_flight_bytes = 0;
    bool closed = false;
    std::shared_ptr<Credit_notification> credit_notification;
    bool credit_armed = false;
    std::thread reaper;
    std::uint64_t diagnostic_sequence = 0;
    std::shared_ptr<binary_rpc_detail::Binary_rpc_diagnostics> diagnostics;
};

template <typename Send>
int QVX_Bounded_rpc_queue::try_submit(std::size_t bytes, Send&& send,
                                      std::function<void(const std::string&)> on_complete,
                                      Clock::time_point admission_deadline)
{
    using Sender = std::decay_t<Send>;
    using Handle = std::invoke_result_t<Sender&>;
    // Lives as long as the reaper may still wait on its handle.
    struct Owned_request {
        Sender send;
        Handle handle{};
    };
    auto owned = std::make_shared<Owned_request>(Owned_request{std::forward<Send>(send), Handle{}});
    Admission admission = admit(
        bytes, admission_deadline,
        [owned](Clock::time_point until) -> std::string { return owned->handle.get_until(until); },
        std::move(on_complete));
    if (admission.result != admitted)
        return admission.result;
    try {
        start_reaper();
        owned->handle = owned->send();
    } catch (const std::exception& failure) {
        return withdraw(std::move(admission), failure.what());
    } catch (...) {
        return withdraw(std::move(admission), {});
    }
    return confirm(std::move(admission));
}

}
