// The caller's side of barriers in the coordinator's process: a cycle on a
// group named by its name, failures that shutting down turns into a logged
// bypass, the processing fence, and the delivery fence that waits for the
// handlers of what was published before it began.

#include "support/coordinator_alone.h"
#include "support/log_capture.h"

#include <corvix/detail/ipc/message_ring_reader.h>
#include <corvix/detail/process/delivery_fence.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/rpc_call.h>
#include <corvix/detail/rpc_target.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t all_ones = ~std::uint64_t{0};

// A handler that sleeps as long as asked, and tells when it ended.
class Sleeper : public Derived_transceiver<Sleeper> {
public:
    Sleeper();
    ~Sleeper() override
    {
        destroy();
        m_withdraw();
    }

    // A fence inside a handler, on the request thread of the ring it came through, once `fencing_together`
    // handlers are in this one (or 10 s passed).
    void fence(std::uint32_t)
    {
        ++fencing;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (fencing.load() < fencing_together.load() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        s_mproc->wait_for_delivery_fence();
        ++fences;
    }

    void sleep(std::uint32_t milliseconds)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        ended_at = Clock::now().time_since_epoch().count();
    }

    std::atomic<Clock::rep> ended_at{0};
    std::atomic<int> fencing_together{1};
    std::atomic<int> fencing{0};
    std::atomic<int> fences{0};

private:
    std::function<void()> m_withdraw;
};

using Sleep_call = Transceiver::RPCTC_d<decltype(&Sleeper::sleep), &Sleeper::sleep, 0, false, true>;
using Fence_call = Transceiver::RPCTC_d<decltype(&Sleeper::fence), &Sleeper::fence, 0, false, true>;

Sleeper::Sleeper()
{
    construct("", 0);
    const std::function<void()> sleep = export_rpc_impl<Sleep_call>();
    const std::function<void()> fence = export_rpc_impl<Fence_call>();
    m_withdraw = [sleep, fence] {
        fence();
        sleep();
    };
}

// The readers' threads publish their first position once they run: before, a fence has nothing to wait for.
bool readers_started(Managed_process& process)
{
    const std::shared_lock<std::shared_mutex> lock(process.peer_readers_mutex);
    for (const auto& entry : process.peer_readers)
        if (entry.second->delivery_progress()->request_delivered.load() == all_ones)
            return false;
    return true;
}

// Every reader handled its peer's rings up to their heads.
bool readers_caught_up(Managed_process& process)
{
    const std::shared_lock<std::shared_mutex> lock(process.peer_readers_mutex);
    for (const auto& [peer, reader] : process.peer_readers) {
        const auto& progress = *reader->delivery_progress();
        if (progress.request_delivered.load() < reader->published_request_head() ||
            progress.reply_delivered.load() < reader->published_reply_head())
            return false;
    }
    return true;
}

bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + 10s;
    while (!condition() && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return condition();
}

class corvix_groups_fences : public ::testing::Test {
protected:
    ~corvix_groups_fences() override { detail::s_shutdown_state.store(0); }

    std::uint64_t make_group(const std::string& name, const std::unordered_set<std::uint64_t>& members)
    {
        return alone.coordinator().make_process_group(name, members);
    }

    // A request of another process to the sleeper, into this process's request ring, once the reader's
    // threads run: before, a fence has nothing to wait for.
    void send_sleep(std::uint32_t milliseconds) { send_to_sleeper<Sleep_call>(milliseconds); }

    template <typename Call> void send_to_sleeper(std::uint32_t milliseconds)
    {
        ASSERT_TRUE(eventually([this] { return readers_started(alone.process()); }));
        write_outbound_request<typename Call::request_message>((std::uint64_t{3} << 56) | 1,
                                                               sleeper.instance_id(), 0, milliseconds);
    }

    // A request of a peer in the peer's own request ring, which that peer's reader takes.
    template <typename Call> void send_through(Ring_W<char>& ring, std::uint64_t peer, std::uint32_t argument)
    {
        using M = typename Call::request_message;
        M* request = ring.write<M>(vb_size<M>(argument), argument);
        request->prefix.function_instance_id = 0;
        request->prefix.sender_instance_id = peer;
        request->prefix.receiver_instance_id = sleeper.instance_id();
        ring.done_writing();
    }

    Coordinator_alone alone;
    Sleeper sleeper;
};

TEST_F(corvix_groups_fences, the_coordinators_process_passes_its_own_barriers_without_flushing)
{
    ASSERT_NE(make_group("solo", {s_mproc_id}), 0u);
    const std::uint64_t first = detail::rendezvous_barrier("sync", "solo", 0);
    EXPECT_NE(first, all_ones);
    EXPECT_LE(first, alone.process().reply_ring->published_head());
    const std::uint64_t fenced = detail::processing_fence_barrier_unchecked("fence", "solo");
    EXPECT_NE(fenced, all_ones);
    EXPECT_GT(fenced, first);
}

TEST_F(corvix_groups_fences, a_failed_barrier_is_the_callers_exception_unless_the_process_shuts_down)
{
    ASSERT_NE(make_group("outsiders", {(std::uint64_t{3} << 56) | 1}), 0u);
    const std::string not_member = "The caller is not a member of the process group.";
    const std::string invalid = "Attempted to make an RPC call using an invalid instance ID.";
    const struct {
        const char* group;
        std::string text;
    } cases[] = {{"outsiders", not_member}, {"unpublished", invalid}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        detail::s_shutdown_state.store(0);
        {
            const Log_capture log;
            try {
                detail::rendezvous_barrier("b", c.group, 0);
                ADD_FAILURE() << "no exception";
            } catch (const std::exception& failure) {
                EXPECT_EQ(failure.what(), c.text);
            }
            EXPECT_TRUE(log.lines().empty());
        }
        detail::s_shutdown_state.store(1);
        const std::string line = "Barrier 'b' in group '" + std::string(c.group) +
                                 "' was treated as satisfied during shutdown/drain handling (" + c.text +
                                 ").\n";
        {
            const Log_capture log;
            EXPECT_EQ(detail::rendezvous_barrier("b", c.group, 0), all_ones);
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0].first, log_level::warning);
            EXPECT_EQ(log.lines()[0].second, line);
        }
        {
            // The bypassed first barrier skips the fence and the processing phase: one line only.
            const Log_capture log;
            EXPECT_EQ(detail::processing_fence_barrier_unchecked("b", c.group), all_ones);
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0].second, line);
        }
    }
}

TEST_F(corvix_groups_fences, an_idle_fence_returns_after_one_scan)
{
    // Rings handled up to their heads, not merely unread.
    send_sleep(0);
    ASSERT_TRUE(
        eventually([this] { return sleeper.ended_at.load() != 0 && readers_caught_up(alone.process()); }));
    const std::uint64_t waits = detail::delivery_fence_waits();
    alone.process().wait_for_delivery_fence();
    EXPECT_EQ(detail::delivery_fence_waits(), waits);
}

TEST_F(corvix_groups_fences, a_fence_waits_for_a_running_handler_to_end)
{
    send_sleep(300);
    alone.process().wait_for_delivery_fence();
    const Clock::rep returned = Clock::now().time_since_epoch().count();
    ASSERT_NE(sleeper.ended_at.load(), 0);
    EXPECT_GE(returned, sleeper.ended_at.load());
}

struct Wait_ending {
    const char* name;
    void (*end_wait)(Managed_process&);
};

void PrintTo(const Wait_ending& ending, std::ostream* out)
{
    *out << ending.name;
}

class corvix_groups_fence_endings : public corvix_groups_fences,
                                    public ::testing::WithParamInterface<Wait_ending> {};

TEST_P(corvix_groups_fence_endings, a_waiting_fence_returns_before_the_handler_ends)
{
    const std::uint64_t waits = detail::delivery_fence_waits();
    send_sleep(1500);
    std::thread ender([this, waits] {
        // Only once the fence waits.
        const auto deadline = Clock::now() + 10s;
        while (detail::delivery_fence_waits() == waits && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        GetParam().end_wait(alone.process());
    });
    alone.process().wait_for_delivery_fence();
    const bool handler_ended = sleeper.ended_at.load() != 0;
    ender.join();
    EXPECT_GT(detail::delivery_fence_waits(), waits);
    EXPECT_FALSE(handler_ended);
}

INSTANTIATE_TEST_SUITE_P(, corvix_groups_fence_endings,
                         ::testing::Values(Wait_ending{"communication_paused",
                                                       [](Managed_process& process) { process.pause(); }},
                                           Wait_ending{"reader_stopped",
                                                       [](Managed_process& process) {
                                                           const std::shared_lock<std::shared_mutex> lock(
                                                               process.peer_readers_mutex);
                                                           for (const auto& entry : process.peer_readers)
                                                               entry.second->stop_nowait();
                                                       }}),
                         [](const ::testing::TestParamInfo<Wait_ending>& info) { return info.param.name; });

TEST_F(corvix_groups_fences, a_handler_fencing_on_its_request_thread_does_not_wait_for_its_own_ring)
{
    // The request behind the fencing one stays unhandled while the handler fences.
    send_to_sleeper<Fence_call>(0);
    send_sleep(0);
    EXPECT_TRUE(eventually([this] { return sleeper.fences.load() == 1; }));
    // A fence stuck on its own ring would hold the handler, and the sleeper's withdrawal, for ever.
    if (sleeper.fences.load() != 1)
        alone.process().pause();
}

TEST_F(corvix_groups_fences, handlers_fencing_on_two_request_threads_at_once_both_return)
{
    // Peers 3 and 4, each with a request behind the fencing one: each fence finds the other's ring
    // behind, and that ring's thread busy in a fence of its own.
    std::vector<std::unique_ptr<Ring_W<char>>> request_rings;
    std::vector<std::unique_ptr<Ring_W<char>>> reply_rings;
    const std::uint64_t peers[] = {(std::uint64_t{3} << 56) | 1, (std::uint64_t{4} << 56) | 1};
    for (const std::uint64_t peer : peers) {
        for (auto* rings : {&request_rings, &reply_rings}) {
            rings->push_back(std::make_unique<Ring_W<char>>(
                alone.process().swarm_directory,
                get_base_filename(rings == &request_rings ? "req" : "rep", peer, 0, 0),
                Message_ring_R::ring_size, ring_directory_policy::private_directory));
            rings->back()->set_owner_instance_id(peer);
        }
        alone.add_peer(peer);
    }
    ASSERT_TRUE(eventually([this] { return readers_started(alone.process()); }));
    sleeper.fencing_together = 2;
    for (std::size_t index = 0; index < 2; ++index) {
        send_through<Fence_call>(*request_rings[index], peers[index], 0);
        send_through<Sleep_call>(*request_rings[index], peers[index], 0);
    }
    EXPECT_TRUE(eventually([this] { return sleeper.fences.load() == 2; }));
    if (sleeper.fences.load() != 2)
        alone.process().pause();
}

} // namespace
} // namespace corvix::test
