// Deadlines and abandonment of calls: the caller stops waiting, the call
// leaves the registry and the return-handler table, and a late reply changes nothing.

#include "support/rpc_swarm_test.h"

#include <thread>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class corvix_rpc_deadlines : public Rpc_swarm_test {
protected:
    // Waits until a reply to a call now cleaned up had time to arrive: a later call to the same node returns.
    void let_late_replies_arrive()
    {
        EXPECT_EQ(call<echo_rpc::sleep_then>(swarm->echo(0), std::uint64_t{300}), 300u);
    }
};

TEST_F(corvix_rpc_deadlines, get_until_past_throws_rpc_timeout_and_the_late_reply_is_dropped)
{
    ASSERT_NO_FATAL_FAILURE(start(1));
    auto handle = Transceiver::rpc_async_impl<echo_rpc::sleep_then>(swarm->echo(0), std::uint64_t{200});
    try {
        handle.get_until(Clock::now() - 1ms);
        ADD_FAILURE() << "no timeout";
    } catch (const rpc_timeout& error) {
        EXPECT_STREQ(error.what(), "rpc timed out");
    }
    EXPECT_EQ(outstanding_calls(), 0u);
    EXPECT_EQ(swarm->process().return_handler_count(), 0u);
    let_late_replies_arrive();
    try {
        handle.get();
        ADD_FAILURE() << "the late reply completed an abandoned call";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "RPC was abandoned.");
    }
}

TEST_F(corvix_rpc_deadlines, wait_until_past_leaves_the_call_pending_and_get_still_returns_the_reply_twice)
{
    ASSERT_NO_FATAL_FAILURE(start(1));
    auto handle = Transceiver::rpc_async_impl<echo_rpc::sleep_then>(swarm->echo(0), std::uint64_t{100});
    EXPECT_EQ(handle.wait_until(Clock::now() - 1ms), detail::Rpc_wait_status::timed_out);
    EXPECT_EQ(outstanding_calls(), 1u);
    EXPECT_EQ(handle.get(), 100u);
    EXPECT_EQ(handle.get(), 100u);
    EXPECT_EQ(outstanding_calls(), 0u);
    EXPECT_EQ(swarm->process().return_handler_count(), 0u);
}

TEST_F(corvix_rpc_deadlines, abandoning_and_dropping_handles_clean_up_and_ignore_their_replies)
{
    ASSERT_NO_FATAL_FAILURE(start(1));
    auto abandoned = Transceiver::rpc_async_impl<echo_rpc::sleep_then>(swarm->echo(0), std::uint64_t{100});
    EXPECT_TRUE(abandoned.abandon());
    EXPECT_FALSE(abandoned.abandon());
    {
        auto dropped = Transceiver::rpc_async_impl<echo_rpc::sleep_then>(swarm->echo(0), std::uint64_t{100});
    }
    EXPECT_EQ(outstanding_calls(), 0u);
    EXPECT_EQ(swarm->process().return_handler_count(), 0u);
    let_late_replies_arrive();
    EXPECT_EQ(outstanding_calls(), 0u);
    EXPECT_EQ(swarm->process().return_handler_count(), 0u);
    EXPECT_THROW(abandoned.get(), std::runtime_error);
}

} // namespace
} // namespace corvix::test
