// Handlers of events: which ones a dispatch runs, in what order, what a
// throwing, deactivated or self-deactivating handler does to the others, and
// activation racing dispatch on several threads.

#include "support/endpoint.h"
#include "support/log_capture.h"
#include "support/process_fixture.h"

#include <corvix/detail/handler_dispatch.h>
#include <corvix/detail/runtime_state.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace corvix::test {
namespace {

// Activates handlers on an endpoint, dispatches hand-built message prefixes to them, and compares
// the names they record with the expected order. A dispatch gets the message and a list of keys;
// handlers are found by message type and key, and run in the order of the keys and, within a key,
// of activation. Activation returns a function that deactivates the handler, which the tests call
// before, during and alongside dispatches. Several tests end by checking that the process-wide
// count of dispatches in flight is back to 0.
constexpr std::uint64_t event_type = (std::uint64_t{1} << 63) + 40;
// The top bits carry the process part, here 3, and the low bits a local number. Other ids in these
// tests change the process part, so a comparison of the low part alone would be noticed.
constexpr std::uint64_t sender = (std::uint64_t{3} << 56) | 5000;

// Value-initialized first, so fields not set here are zero. There is no body: the handlers in
// these tests do not read one.
Message_prefix event(std::uint64_t type = event_type)
{
    Message_prefix prefix{};
    prefix.magic = message_magic;
    prefix.bytes_to_next_message = 64;
    prefix.message_type_id = type;
    prefix.sender_instance_id = sender;
    prefix.receiver_instance_id = wildcard_local;
    return prefix;
}

// The list goes from the narrowest key to the widest, and that order decides which handlers run
// first.
void dispatch_local(const Message_prefix& message)
{
    dispatch_event_handlers(message, {message.sender_instance_id, wildcard_local, wildcard_all});
}

class corvix_messages_dispatch : public ::testing::Test {
protected:
    // Declared before the endpoint, so it is built first and destroyed last; the endpoint lives
    // entirely within the runtime.
    Process_fixture runtime;
    Endpoint endpoint;
    std::vector<std::string> ran;

    // The name is captured by value because the handler outlives this call. Dropping the returned
    // function leaves the handler active, which most callers here rely on.
    std::function<void()> activate(const std::string& name, std::uint64_t key = sender)
    {
        return endpoint.activate_impl(
            event_type, [this, name](const Message_prefix&) { ran.push_back(name); }, key);
    }
};

// An exception is neither swallowed nor delayed: "first" has run, "third" never does, and the
// caller gets the original exception.
TEST_F(corvix_messages_dispatch, a_throwing_handler_ends_the_dispatch_after_the_ones_before_it)
{
    activate("first");
    endpoint.activate_impl(
        event_type,
        [this](const Message_prefix&) {
            ran.push_back("second");
            throw std::runtime_error("second failed");
        },
        sender);
    activate("third");
    try {
        dispatch_local(event());
        ADD_FAILURE() << "the exception did not reach the caller";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "second failed");
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    // The count, the current slot and the in-dispatch flag must be restored while the exception
    // unwinds. Left set, they would make this thread look as if it were still inside a handler.
    EXPECT_EQ(runtime.process().dispatches_in_flight.load(), 0);
    EXPECT_EQ(detail::tl_current_handler_slot_state, nullptr);
    EXPECT_FALSE(tl_in_handler_dispatch);
}

// The handlers are activated from the widest key to the narrowest, the reverse of the dispatch
// order. The result therefore shows that the key list, not the time of activation, orders
// different keys.
TEST_F(corvix_messages_dispatch, keys_choose_the_handlers_and_their_order)
{
    activate("everyone", wildcard_all);
    activate("remote", wildcard_remote);
    activate("local", wildcard_local);
    activate("sender");
    // Same low part as the sender but process part 4, so it must not run in any of the dispatches.
    activate("someone else", (std::uint64_t{4} << 56) | 5000);
    dispatch_local(event());
    EXPECT_EQ(ran, (std::vector<std::string>{"sender", "local", "everyone"}));
    ran.clear();
    // Swapping the local key for the remote one swaps just the middle handler.
    dispatch_event_handlers(event(), {sender, wildcard_remote, wildcard_all});
    EXPECT_EQ(ran, (std::vector<std::string>{"sender", "remote", "everyone"}));
    ran.clear();
    // The keys match but the type is one higher, so nothing may run.
    dispatch_local(event(event_type + 1));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(runtime.process().dispatches_in_flight.load(), 0);
}

TEST_F(corvix_messages_dispatch, deactivated_handlers_are_skipped_and_one_may_deactivate_itself)
{
    const std::function<void()> gone = activate("gone");
    // Declared before activation so that the handler can capture it by reference; it is assigned
    // before the first dispatch and must not be called while still empty.
    std::function<void()> itself;
    std::function<void()> later = activate("later");
    itself = endpoint.activate_impl(
        event_type,
        [this, &itself, &later](const Message_prefix&) {
            ran.push_back("itself");
            // Returns although this very handler is running: it is its own invocation.
            itself();
            later();
        },
        sender);
    // Registered after "itself", so its turn comes when "itself" has deactivated it.
    activate("after");
    gone();
    dispatch_local(event());
    // "later" was activated before "itself", so it has already run when it is deactivated. The
    // effect on both shows in the second dispatch, where "after" alone is left.
    EXPECT_EQ(ran, (std::vector<std::string>{"later", "itself", "after"}));
    ran.clear();
    dispatch_local(event());
    EXPECT_EQ(ran, (std::vector<std::string>{"after"}));
}

TEST_F(corvix_messages_dispatch, a_handler_deactivated_in_the_middle_of_a_dispatch_is_not_run)
{
    // Empty while the first handler is being activated and filled in before the dispatch. The
    // handler holds a reference, so it sees the assigned function.
    std::function<void()> second;
    endpoint.activate_impl(
        event_type,
        [this, &second](const Message_prefix&) {
            ran.push_back("first");
            second();
        },
        sender);
    second = activate("second");
    // Both handlers are active when this dispatch begins, so the second has to be checked again
    // when its turn comes, not just once at the start.
    dispatch_local(event());
    EXPECT_EQ(ran, (std::vector<std::string>{"first"}));
}

TEST_F(corvix_messages_dispatch, only_the_owner_and_the_coordinator_may_relay_a_sender)
{
    const Log_capture log;
    Message_prefix third = event();
    // The sender belongs to process 5. A relay by process 3 is refused, while the coordinator and
    // process 5 itself may pass it on.
    third.sender_instance_id = (std::uint64_t{5} << 56) | 4200;
    EXPECT_FALSE(validate_relay_sender(third, (std::uint64_t{3} << 56) | 1, "request"));
    EXPECT_TRUE(validate_relay_sender(third, process_id_of(coordinator_id), "request"));
    EXPECT_TRUE(validate_relay_sender(third, (std::uint64_t{5} << 56) | 1, "reply"));
    const auto lines = log.lines();
    // One line for three calls: the two accepted relays log nothing.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, log_level::verbose);
    EXPECT_EQ(lines[0].second, "Dropped request message with a sender outside its ring owner.\n");
}

TEST_F(corvix_messages_dispatch, no_call_starts_after_its_deactivation_returned_while_four_threads_race)
{
    constexpr int rounds = 2000;
    std::atomic<bool> stop{false};
    std::atomic<int> late_calls{0};
    auto activator = [&] {
        for (int round = 0; round < rounds; ++round) {
            // A fresh flag for each round, shared with the handler by value, so it stays valid for
            // a call that runs after the round has ended.
            auto deactivated = std::make_shared<std::atomic<bool>>(false);
            // The flag is set after the deactivation has returned. A handler that sees it set was
            // therefore still running or newly started at a time when neither is allowed.
            const std::function<void()> deactivate = endpoint.activate_impl(
                event_type,
                [&, deactivated](const Message_prefix&) {
                    if (*deactivated)
                        ++late_calls;
                },
                round % 2 == 0 ? sender : wildcard_all);
            // Gives the dispatchers a chance to run the handler before it is deactivated;
            // otherwise many rounds would end without any race.
            std::this_thread::yield();
            deactivate();
            *deactivated = true;
        }
    };
    // A dispatcher yields after each dispatch: back to back, two of them keep the registry lock from the
    // activators, and on a busy machine the rounds then take minutes instead of milliseconds.
    auto dispatcher = [&] {
        while (!stop) {
            dispatch_local(event());
            std::this_thread::yield();
        }
    };
    std::thread first(dispatcher);
    std::thread second(dispatcher);
    std::thread third(activator);
    std::thread fourth(activator);
    // The activators are joined before the stop flag is set, so dispatches go on through all of
    // their rounds.
    third.join();
    fourth.join();
    stop = true;
    first.join();
    second.join();
    EXPECT_EQ(late_calls.load(), 0);
    EXPECT_EQ(runtime.process().dispatches_in_flight.load(), 0);
    // The registry is read under its own mutex. Entries for types and keys may remain, but their
    // slot lists must be empty, or 4000 activations would have left handlers behind.
    const std::lock_guard<std::recursive_mutex> lock(runtime.process().handler_mutex);
    for (const auto& [type, by_sender] : runtime.process().handler_registry) {
        for (const auto& [key, slots] : by_sender)
            EXPECT_TRUE(slots.empty()) << key;
    }
}

} // namespace
} // namespace corvix::test
