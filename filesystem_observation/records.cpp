/*
 * Lets a completion callback run once across copies: complete() and the destructor of the shared
 * state both claim the same atomic flag by exchange, and the loser does nothing.
 */
#include "filesystem_observation/records.h"

namespace qvx::filesystem_observation {

Completion::State::State(std::function<void()> callback_) : callback(std::move(callback_)) {}

Completion::State::~State()
{
    if (done.exchange(true))
        return;
    try {
        callback();
    } catch (...) {
        // A destructor must not throw; the completion counts as delivered either way.
    }
}

Completion::Completion(std::function<void()> callback) : m_state(std::make_shared<State>(std::move(callback)))
{
}

void Completion::complete()
{
    // Moving the state out empties this copy, so calling complete() on it again has no effect.
    auto state = std::move(m_state);
    if (state && !state->done.exchange(true))
        state->callback();
}

const char* Directory_filter_pending::what() const noexcept
{
    return "Directory eligibility is pending";
}

}
