// Death of peers: calls pending on a SIGKILLed node (also one killed with a
// reply frame half written) are cancelled when its reader is retired, calls
// to the others go on, and a node whose coordinator went stops its transport.

#include "support/log_capture.h"
#include "support/rpc_swarm_test.h"

#include <thread>
#include <vector>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class corvix_rpc_death : public Rpc_swarm_test {
protected:
    // Ten slow calls to the first node, one to the second; the first dies by `before` or `after` them.
    void expect_ten_cancelled_and_the_other_call_pending(const std::function<void()>& before,
                                                         const std::function<void()>& after)
    {
        ASSERT_NO_FATAL_FAILURE(start(2));
        before();
        std::vector<Rpc_handle<std::uint64_t>> pending;
        for (int call = 0; call < 10; ++call)
            pending.push_back(
                Transceiver::rpc_async_impl<echo_rpc::sleep_then>(swarm->echo(0), std::uint64_t{60000}));
        auto other = Transceiver::rpc_async_impl<echo_rpc::sleep_then>(swarm->echo(1), std::uint64_t{500});
        after();
        ASSERT_TRUE(swarm->node(0).wait(10s));
        swarm->retire_child(0);
        for (auto& handle : pending) {
            try {
                handle.get_until(Clock::now() + 10s);
                ADD_FAILURE() << "a call to a killed node completed";
            } catch (const rpc_cancelled& error) {
                EXPECT_STREQ(error.what(), "rpc cancelled");
            }
        }
        EXPECT_EQ(other.wait_until(Clock::now()), detail::Rpc_wait_status::timed_out);
        EXPECT_EQ(other.get_until(Clock::now() + 10s), 500u);
        EXPECT_EQ(call<echo_rpc::echo_u64>(swarm->echo(1), std::uint64_t{9}), 9u);
        EXPECT_EQ(outstanding_calls(), 0u);
        EXPECT_EQ(swarm->process().return_handler_count(), 0u);
    }
};

TEST_F(corvix_rpc_death, a_killed_node_s_pending_calls_are_cancelled_and_calls_to_others_go_on)
{
    ASSERT_NO_FATAL_FAILURE(
        expect_ten_cancelled_and_the_other_call_pending([] {}, [this] { swarm->node(0).kill_now(); }));
}

TEST_F(corvix_rpc_death, a_node_killed_mid_frame_delivers_nothing_torn)
{
    const Log_capture log;
    // The node runs the dying call before the ten queued behind it.
    expect_ten_cancelled_and_the_other_call_pending(
        [this] { Transceiver::rpc_async_impl<echo_rpc::die_mid_frame>(swarm->echo(0)).abandon(); }, [] {});
    for (const auto& [level, text] : log.lines())
        EXPECT_EQ(text.find("failed on its"), std::string::npos) << text;
}

TEST_F(corvix_rpc_death, a_node_whose_coordinator_went_cancels_its_calls_and_refuses_new_ones)
{
    ASSERT_NO_FATAL_FAILURE(start(2));
    ASSERT_EQ(call<echo_rpc::start_pending_call>(swarm->echo(0), swarm->echo(1), std::uint64_t{60000}), 1u);
    // The lifeline breaks as when the coordinator's process ends.
    swarm->node(0).close_input();
    const auto outcome = swarm->node(0).read_line(10s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, R"({"outcome":{"pending":"rpc cancelled","new":"RPC transport has stopped."}})");
    const auto status = swarm->node(0).wait(10s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    // The other node still sleeps in the call that was pending.
    swarm->node(1).kill_now();
}

} // namespace
} // namespace corvix::test
