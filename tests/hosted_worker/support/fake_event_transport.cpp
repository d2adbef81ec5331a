#include "tests/hosted_worker/support/fake_event_transport.h"

namespace hosted_worker_test {

Fake_event_transport::~Fake_event_transport()
{
    join_granters();
}

int Fake_event_transport::emit_event_json(const qvx::Qvx_neutral_worker_event& event)
{
    std::lock_guard lock(mutex);
    json_events.push_back(event);
    return result;
}

int Fake_event_transport::emit_event_binary(const qvx::QVX_Neutral_worker_binary_event& event)
{
    std::lock_guard lock(mutex);
    binary_events.push_back(event);
    return result;
}

int Fake_event_transport::request_event_binary_credit(unsigned long bytes, std::function<void(int)> on_credit)
{
    {
        std::lock_guard lock(mutex);
        credit_requests.push_back(bytes);
    }
    switch (credit) {
    case Credit::inline_grant:
        on_credit(0);
        break;
    case Credit::other_thread: {
        std::lock_guard lock(mutex);
        granters.emplace_back([on_credit = std::move(on_credit)] { on_credit(0); });
        break;
    }
    case Credit::held: {
        std::lock_guard lock(mutex);
        held = std::move(on_credit);
        break;
    }
    }
    return result;
}

void Fake_event_transport::cancel_event_binary_credit()
{
    // Once this returns the credit function is not running and will not run.
    join_granters();
    std::lock_guard lock(mutex);
    held = nullptr;
    ++cancels;
}

void Fake_event_transport::grant(int code)
{
    std::function<void(int)> function;
    {
        std::lock_guard lock(mutex);
        function = std::move(held);
        held = nullptr;
    }
    if (function)
        function(code);
}

bool Fake_event_transport::holds_credit() const
{
    std::lock_guard lock(mutex);
    return bool(held);
}

void Fake_event_transport::join_granters()
{
    std::vector<std::thread> taken;
    {
        std::lock_guard lock(mutex);
        taken.swap(granters);
    }
    // A credit function that cancels from its own thread cannot wait for itself.
    for (std::thread& granter : taken) {
        if (granter.get_id() == std::this_thread::get_id())
            granter.detach();
        else
            granter.join();
    }
}

}
