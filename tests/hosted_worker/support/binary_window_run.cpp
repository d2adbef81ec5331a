/*
 * Pushes calls through a QVX_Bounded_rpc_queue until the wanted number is admitted, then waits for
 * their replies and counts the successful ones. A full window makes it request a credit and block
 * until the notification comes. Queue callbacks and the waiting caller meet in Run_state under one
 * mutex, and a wait that times out becomes the run's error.
 */
#include "binary_window_run.h"

#include "pending_replies.h"

#include "hosted_worker/qvx_bounded_rpc_queue.h"

#include <condition_variable>
#include <mutex>

namespace hosted_worker_test {

namespace {

using qvx::QVX_Bounded_rpc_queue;

// Far beyond any reply of a run, yet bounded, so that a lost reply cannot hang the caller.
constexpr std::chrono::seconds patience(20);

class Run_state {
public:
    // An empty text is a success, any other a failure; both count as a reply.
    void complete(const std::string& text)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ++(text.empty() ? completed : failed);
        changed.notify_all();
    }
    void credit(int code)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        credit_code = code;
        changed.notify_all();
    }
    void expect_credit()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        credit_code.reset();
    }
    std::optional<int> await_credit()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also catches a credit that came before the wait began; after a timeout the
        // result is empty.
        changed.wait_for(lock, patience, [this] { return credit_code.has_value(); });
        return credit_code;
    }
    bool await_replies(int calls)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, patience, [&] { return completed + failed == calls; });
    }
    int completions() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return completed;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    int completed = 0;
    int failed = 0;
    std::optional<int> credit_code;
};

}

Binary_window_run run_binary_window(int calls, std::chrono::milliseconds reply_after)
{
    Binary_window_run run;
    // The state and the replies are declared outside the queue's scope because its callbacks hold
    // references to them.
    Run_state state;
    Pending_replies replies(reply_after);
    {
        QVX_Bounded_rpc_queue queue(8, 524288,
                                    qvx::binary_rpc_detail::Binary_rpc_diagnostics::create("queue", &queue));
        const auto submit = [&] {
            return queue.try_submit(
                1, [&replies] { return replies.send(); },
                [&state](const std::string& text) { state.complete(text); },
                QVX_Bounded_rpc_queue::Clock::now() + std::chrono::seconds(5));
        };
        while (run.admitted < calls && !run.error) {
            const int result = submit();
            if (result == QVX_Bounded_rpc_queue::admitted) {
                ++run.admitted;
            } else if (result != QVX_Bounded_rpc_queue::window_full) {
                run.error = "submission refused with " + std::to_string(result);
            } else {
                ++run.backpressure;
                // Clearing must come before the request: a notification arriving at once would
                // otherwise be wiped and the wait would time out.
                state.expect_credit();
                queue.request_credit_notification(1, [&state](int code) { state.credit(code); });
                const std::optional<int> credit = state.await_credit();
                // An empty optional differs from any code, so a timeout and a refusal both end
                // here.
                if (credit != QVX_Bounded_rpc_queue::admitted)
                    run.error = "no credit after a full window";
            }
        }
        if (!state.await_replies(run.admitted) && !run.error)
            run.error = "replies missing";
        queue.cancel_credit_notification();
    }
    run.completed = state.completions();
    return run;
}

}
