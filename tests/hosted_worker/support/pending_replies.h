#pragma once

#include <corvix/detail/rpc_call.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hosted_worker_test {

// Calls that go nowhere: each send gets a real corvix reply handle whose answer comes from the test, or, with
// a delay, from a thread of its own that many milliseconds after the send.
class Pending_replies {
public:
    Pending_replies() = default;
    explicit Pending_replies(std::chrono::milliseconds answer_after);
    ~Pending_replies();
    Pending_replies(const Pending_replies&) = delete;
    Pending_replies& operator=(const Pending_replies&) = delete;

    // The send step of one call.
    corvix::Rpc_handle<std::string> send();
    // Completes the call with that number (from 0, in send order) with a reply text or a remote failure.
    void answer(std::size_t call, const std::string& text);
    void fail(std::size_t call, const std::string& text);
    // Answers every call still pending with the empty text.
    void answer_all();
    std::size_t sent() const;

private:
    using State = corvix::Rpc_state<std::string>;
    struct Call {
        std::shared_ptr<State> state;
        std::chrono::steady_clock::time_point due;
    };
    static void complete(State& state, const std::string& text, bool failed);
    void answer_when_due();

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Call> calls;
    std::optional<std::chrono::milliseconds> delay;
    std::size_t next_due = 0;
    bool stopping = false;
    std::thread answerer;
};

}
