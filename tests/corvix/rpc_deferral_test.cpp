// Deferred answers: callers of several processes, and several threads of
// one process, wait for one name; one publication answers them all under the
// common id, and every process lives on.

#include "support/rpc_swarm_test.h"

#include <corvix/detail/coordinator.h>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class corvix_rpc_deferral : public Rpc_swarm_test {
protected:
    // Two threads in each of the first two nodes wait for the name; `publish` publishes it; the published id.
    void expect_one_publication_to_answer_all(const std::function<std::uint64_t()>& publish)
    {
        ASSERT_NO_FATAL_FAILURE(start(3));
        auto first = Transceiver::rpc_async_impl<echo_rpc::wait_twice>(swarm->echo(0), std::string("x"));
        auto second = Transceiver::rpc_async_impl<echo_rpc::wait_twice>(swarm->echo(1), std::string("x"));
        const auto deadline = Clock::now() + 10s;
        while (swarm->coordinator().waiting_callers() < 4 && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(swarm->coordinator().waiting_callers(), 4u);
        const std::uint64_t published = publish();
        ASSERT_NE(published, 0u);
        EXPECT_EQ(first.get_until(Clock::now() + 10s), published);
        EXPECT_EQ(second.get_until(Clock::now() + 10s), published);
        EXPECT_EQ(swarm->coordinator().deferrals, 4);
        for (int child = 0; child < 3; ++child) {
            EXPECT_TRUE(swarm->node(child).alive());
            EXPECT_EQ(call<echo_rpc::echo_u64>(swarm->echo(child), std::uint64_t{5}), 5u);
        }
        // Once published, a wait answers at once.
        EXPECT_EQ(call<echo_rpc::wait_twice>(swarm->echo(2), std::string("x")), published);
        EXPECT_EQ(swarm->coordinator().deferrals, 4);
    }
};

TEST_F(corvix_rpc_deferral, a_publication_by_another_node_answers_every_waiting_thread_of_every_process)
{
    expect_one_publication_to_answer_all(
        [this] { return call<echo_rpc::publish_name>(swarm->echo(2), std::string("x")); });
}

TEST_F(corvix_rpc_deferral, a_publication_in_the_coordinator_s_process_answers_them_too)
{
    struct Named : Derived_transceiver<Named> {
        Named() { construct("x", 0); }
    };
    std::optional<Named> named;
    ASSERT_NO_FATAL_FAILURE(
        expect_one_publication_to_answer_all([&] { return named.emplace().instance_id(); }));
}

} // namespace
} // namespace corvix::test
