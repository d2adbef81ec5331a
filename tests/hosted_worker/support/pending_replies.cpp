/*
 * Hands out reply handles and settles them from a test thread or from one timer thread. A send
 * appends the shared reply state to a list under the object's mutex and wakes that thread, which
 * walks the list in send order. All completions meet in one function that settles a state at most
 * once.
 */
#include "pending_replies.h"

namespace hosted_worker_test {

Pending_replies::Pending_replies(std::chrono::milliseconds answer_after)
    : delay(answer_after), answerer([this] { answer_when_due(); })
{
}

Pending_replies::~Pending_replies()
{
    {
        // Set under the mutex, so the flag cannot slip in between the answerer's check and its
        // sleep and leave the join waiting.
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (answerer.joinable())
        answerer.join();
}

corvix::Rpc_handle<std::string> Pending_replies::send()
{
    auto state = std::make_shared<State>();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // One fixed delay keeps due times in send order: with 50 ms, sends at 0 and 20 fall due at
        // 50 and 70.
        calls.push_back(
            {state, std::chrono::steady_clock::now() + delay.value_or(std::chrono::milliseconds(0))});
    }
    changed.notify_all();
    return corvix::Rpc_handle<std::string>(state);
}

void Pending_replies::complete(State& state, const std::string& text, bool failed)
{
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.pending)
        return;
    if (failed) {
        state.remote_exception_type_id = corvix::exception_ids::runtime_error;
        state.remote_exception_text = text;
    } else {
        state.value = text;
    }
    state.pending = false;
    state.condition.notify_all();
}

void Pending_replies::answer(std::size_t call, const std::string& text)
{
    // at() throws std::out_of_range for a call not yet sent.
    const std::lock_guard<std::mutex> lock(mutex);
    complete(*calls.at(call).state, text, false);
}

void Pending_replies::fail(std::size_t call, const std::string& text)
{
    const std::lock_guard<std::mutex> lock(mutex);
    complete(*calls.at(call).state, text, true);
}

void Pending_replies::answer_all()
{
    const std::lock_guard<std::mutex> lock(mutex);
    for (const Call& call : calls)
        complete(*call.state, {}, false);
}

std::size_t Pending_replies::sent() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return calls.size();
}

void Pending_replies::answer_when_due()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return stopping || next_due < calls.size(); });
        if (stopping)
            return;
        // Copied because the wait releases the mutex, and a send may then reallocate the vector.
        const auto due = calls[next_due].due;
        if (changed.wait_until(lock, due, [this] { return stopping; }))
            return;
        complete(*calls[next_due++].state, {}, false);
    }
}

}
