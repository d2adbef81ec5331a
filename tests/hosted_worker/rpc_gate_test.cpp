// The gate in front of a session's host calls: its capacity, refusals, releases and drains, and how one call
// under a reservation ends, with stand-in reply handles.
#include "hosted_worker/hosted_worker_rpc_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace hosted_worker_test {
namespace {

using qvx::QVX_Hosted_worker_rpc_gate;
using Policy = qvx::QVX_hosted_worker_rpc_wait_policy;
using Status = qvx::QVX_hosted_worker_rpc_status;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* label = "Hosted worker test RPC";

std::shared_ptr<QVX_Hosted_worker_rpc_gate> make_gate(int capacity = 4)
{
    return std::make_shared<QVX_Hosted_worker_rpc_gate>(capacity);
}

// A pending reply as a call hands it back: `get` and `get_until` run the planned answer.
struct Stand_in_handle {
    std::function<std::string()> answer;
    std::string get() { return answer(); }
    std::string get_until(Clock::time_point) { return answer(); }
};

// Counts the calls it issues; each answers as planned.
struct Stand_in_call {
    std::function<std::string()> answer = [] { return std::string(); };
    int issued = 0;
    Stand_in_handle operator()()
    {
        ++issued;
        return Stand_in_handle{answer};
    }
};

qvx::QVX_hosted_worker_rpc_options options(Policy policy = Policy::finite)
{
    return {label, std::chrono::seconds(5), std::nullopt, policy};
}

double seconds_since(Clock::time_point began)
{
    return std::chrono::duration<double>(Clock::now() - began).count();
}

TEST(hosted_worker_rpc_gate, capacity_bounds_the_reservations_in_flight)
{
    for (const int capacity : {0, -3}) {
        const auto gate = make_gate(capacity);
        EXPECT_EQ(gate->max_in_flight(), 1);
        auto first = gate->try_acquire();
        ASSERT_TRUE(first);
        EXPECT_FALSE(gate->try_acquire(Policy::external_cancellation));
        first.reset();
        EXPECT_TRUE(gate->try_acquire());
    }

    const auto gate = make_gate();
    std::vector<std::shared_ptr<QVX_Hosted_worker_rpc_gate::Slot>> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(gate->try_acquire("held", i % 2 == 0 ? Policy::finite : Policy::external_cancellation));
    for (const auto& slot : held)
        ASSERT_TRUE(slot);
    EXPECT_EQ(gate->in_flight(), 4);
    EXPECT_EQ(gate->external_cancellation_in_flight(), 2);
    EXPECT_FALSE(gate->try_acquire());
    held.back()->release_capacity();
    EXPECT_TRUE(gate->try_acquire());
}

TEST(hosted_worker_rpc_gate, a_closed_gate_refuses_new_reservations_and_serves_the_ones_it_gave)
{
    const auto gate = make_gate();
    const auto before = gate->try_acquire();
    gate->close();
    EXPECT_FALSE(gate->try_acquire());
    EXPECT_FALSE(gate->try_acquire(Policy::external_cancellation));
    Stand_in_call call;
    EXPECT_EQ(gate->complete_reserved(options(), before, call, qvx::qvx_hosted_worker_rpc_empty_string_success).status,
              Status::ok);
    EXPECT_EQ(call.issued, 1);
    EXPECT_EQ(gate->in_flight(), 0);
    EXPECT_FALSE(gate->try_acquire());
}

TEST(hosted_worker_rpc_gate, a_reservation_serves_one_call_of_its_own_gate_and_policy)
{
    const auto gate = make_gate();
    const auto other_gate = make_gate();
    struct Case {
        const char* name;
        std::function<std::shared_ptr<QVX_Hosted_worker_rpc_gate::Slot>()> reservation;
        Policy policy;
    };
    std::shared_ptr<QVX_Hosted_worker_rpc_gate::Slot> used = gate->try_acquire();
    ASSERT_TRUE(used->try_consume(gate.get(), Policy::finite));
    const Case cases[] = {
        {"used already", [&] { return used; }, Policy::finite},
        {"another gate's", [&] { return other_gate->try_acquire(); }, Policy::finite},
        {"the other policy", [&] { return gate->try_acquire(Policy::external_cancellation); }, Policy::finite},
        {"the other policy, reversed", [&] { return gate->try_acquire(Policy::finite); },
         Policy::external_cancellation},
        {"none", [] { return std::shared_ptr<QVX_Hosted_worker_rpc_gate::Slot>(); }, Policy::finite},
    };
    for (const Case& c : cases) {
        Stand_in_call call;
        const auto result = gate->complete_reserved(options(c.policy), c.reservation(), call,
                                                    qvx::qvx_hosted_worker_rpc_empty_string_success);
        EXPECT_EQ(result.status, Status::backpressured) << c.name;
        EXPECT_EQ(result.error, std::string(label) + " dispatcher is backpressured") << c.name;
        EXPECT_EQ(call.issued, 0) << c.name;
    }
    // Refused reservations keep their capacity until their last reference goes.
    EXPECT_EQ(gate->in_flight(), 1);
    used.reset();
    EXPECT_EQ(gate->in_flight(), 0);
    EXPECT_EQ(other_gate->in_flight(), 0);
}

TEST(hosted_worker_rpc_gate, a_reservation_released_twice_counts_once)
{
    const auto gate = make_gate();
    auto finite = gate->try_acquire();
    auto external = gate->try_acquire(Policy::external_cancellation);
    auto other = gate->try_acquire(Policy::external_cancellation);
    external->release_capacity();
    external->release_capacity();
    external.reset();
    EXPECT_EQ(gate->in_flight(), 2);
    EXPECT_EQ(gate->external_cancellation_in_flight(), 1);
    finite->release_capacity();
    finite.reset();
    EXPECT_EQ(gate->in_flight(), 1);
    gate->release(Policy::external_cancellation);
    gate->release(Policy::external_cancellation);
    EXPECT_EQ(gate->in_flight(), 0);
    EXPECT_EQ(gate->external_cancellation_in_flight(), 0);
    other.reset();
    EXPECT_EQ(gate->in_flight(), 0);
}

TEST(hosted_worker_rpc_gate, a_reservation_keeps_its_gate_alive_until_released)
{
    auto gate = make_gate();
    const std::weak_ptr<QVX_Hosted_worker_rpc_gate> watched = gate;
    auto slot = gate->try_acquire();
    gate.reset();
    EXPECT_FALSE(watched.expired());
    slot->release_capacity();
    EXPECT_TRUE(watched.expired());
}

TEST(hosted_worker_rpc_gate, draining_waits_for_the_calls_it_counts)
{
    const auto gate = make_gate();
    EXPECT_TRUE(gate->wait_until_idle(2s));

    // Released once the wait has ended, or after 30 s: a wait that outlasted its bound would wait for it.
    auto held = gate->try_acquire();
    std::promise<void> waited_out;
    std::thread releaser([&held, ended = waited_out.get_future()] {
        ended.wait_for(30s);
        held->release_capacity();
    });
    const auto began = Clock::now();
    EXPECT_FALSE(gate->wait_until_idle(2s));
    const double waited = seconds_since(began);
    waited_out.set_value();
    EXPECT_GE(waited, 1.9);
    EXPECT_LE(waited, 15.0);
    releaser.join();
    EXPECT_TRUE(gate->wait_until_idle(0s));

    // A wait for the call of external cancellation would last the whole 30 s.
    const auto external = gate->try_acquire(Policy::external_cancellation);
    const auto finite_began = Clock::now();
    EXPECT_TRUE(gate->wait_until_finite_idle(30s));
    EXPECT_LT(seconds_since(finite_began), 10.0);
    EXPECT_FALSE(gate->wait_until_idle(50ms));
}

// Threads that reserve, use and release calls of both kinds while others wait for the finite ones to drain:
// every count comes back to 0 and no wait is lost.
TEST(hosted_worker_rpc_gate, threads_racing_the_finite_drain_leave_the_counts_whole)
{
    const auto gate = make_gate();
    std::atomic<bool> go{false};
    std::atomic<int> served{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int round = 0; round < 300; ++round) {
                const Policy policy = (t + round) % 3 == 0 ? Policy::external_cancellation : Policy::finite;
                if (auto slot = gate->try_acquire("race", policy)) {
                    Stand_in_call call;
                    if (gate->complete_reserved(options(policy), slot, call,
                                                qvx::qvx_hosted_worker_rpc_empty_string_success)
                            .status == Status::ok)
                        served.fetch_add(1);
                }
                gate->wait_until_finite_idle(1ms);
            }
        });
    }
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GT(served.load(), 0);
    EXPECT_EQ(gate->in_flight(), 0);
    EXPECT_EQ(gate->external_cancellation_in_flight(), 0);
    EXPECT_TRUE(gate->wait_until_finite_idle(0s));
    EXPECT_TRUE(gate->wait_until_idle(0s));
}

TEST(hosted_worker_rpc_gate, every_way_a_call_ends_is_classified)
{
    struct Case {
        const char* name;
        std::function<std::string()> answer;
        bool payload;
        Status status;
        std::string payload_text;
        std::string error;
    };
    const std::string l = label;
    const Case cases[] = {
        {"empty reply", [] { return std::string(); }, false, Status::ok, "", ""},
        {"host error", [] { return std::string("ERROR: Worker already loaded"); }, false, Status::rejected, "",
         "ERROR: Worker already loaded"},
        {"payload", [] { return std::string("{\"code\":0}"); }, true, Status::ok, "{\"code\":0}", ""},
        {"timeout", []() -> std::string { throw corvix::rpc_timeout("rpc timed out"); }, true, Status::timed_out,
         "", "Timed out while running " + l},
        {"cancellation", []() -> std::string { throw corvix::rpc_cancelled("rpc cancelled"); }, false,
         Status::cancelled, "", l + " was cancelled during shutdown"},
        {"exception", []() -> std::string { throw std::runtime_error("RPC was abandoned."); }, false,
         Status::threw, "", l + " threw: RPC was abandoned."},
        {"anything else", []() -> std::string { throw 7; }, false, Status::threw, "",
         l + " threw an unknown exception"},
    };
    for (const Case& c : cases) {
        const auto gate = make_gate();
        Stand_in_call call{c.answer};
        const auto result =
            c.payload ? gate->complete_reserved(options(), gate->try_acquire(), call,
                                                qvx::qvx_hosted_worker_rpc_payload_string_success)
                      : gate->complete_reserved(options(), gate->try_acquire(), call,
                                                qvx::qvx_hosted_worker_rpc_empty_string_success);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.payload, c.payload_text) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
        EXPECT_EQ(call.issued, 1) << c.name;
        EXPECT_EQ(gate->in_flight(), 0) << c.name;
    }
}

TEST(hosted_worker_rpc_gate, an_absolute_deadline_is_refused_with_external_cancellation_and_binds_a_late_reply)
{
    const auto gate = make_gate();
    Stand_in_call call;
    auto refused = options(Policy::external_cancellation);
    refused.deadline = Clock::now() + 10s;
    const auto rejected =
        gate->complete_reserved(refused, gate->try_acquire(Policy::external_cancellation), call,
                                qvx::qvx_hosted_worker_rpc_payload_string_success);
    EXPECT_EQ(rejected.status, Status::rejected);
    EXPECT_EQ(rejected.error, std::string(label) + " cannot combine external cancellation with an absolute deadline");
    EXPECT_EQ(call.issued, 0);
    EXPECT_EQ(gate->in_flight(), 0);

    // A reply that is there, but only once the request's own deadline has passed.
    auto late = options();
    late.deadline = Clock::now() + 50ms;
    call.answer = [deadline = *late.deadline] {
        std::this_thread::sleep_until(deadline + 20ms);
        return std::string("{\"code\":0}");
    };
    const auto result = gate->complete_reserved(late, gate->try_acquire(), call,
                                                qvx::qvx_hosted_worker_rpc_payload_string_success);
    EXPECT_EQ(result.status, Status::timed_out);
    EXPECT_EQ(result.error, std::string("Timed out while running ") + label);
    EXPECT_TRUE(result.payload.empty());
    EXPECT_EQ(gate->in_flight(), 0);
}

TEST(hosted_worker_rpc_gate, the_wait_ends_at_the_earlier_of_the_deadline_and_the_timeout)
{
    struct Case {
        const char* name;
        std::chrono::nanoseconds timeout;
        std::chrono::milliseconds deadline_in;
        std::chrono::milliseconds expected_within;
    };
    const Case cases[] = {
        {"deadline first", 10s, 100ms, 100ms},
        {"timeout first", 100ms, 10s, 100ms},
        {"no time at all", 0ns, 10s, 0ms},
    };
    for (const Case& c : cases) {
        const auto gate = make_gate();
        Clock::time_point waited_until{};
        struct Recording_handle {
            Clock::time_point* seen;
            std::string get() { return {}; }
            std::string get_until(Clock::time_point deadline)
            {
                *seen = deadline;
                return {};
            }
        };
        auto opts = options();
        opts.timeout = c.timeout;
        const auto began = Clock::now();
        opts.deadline = began + c.deadline_in;
        gate->complete_reserved(opts, gate->try_acquire(), [&] { return Recording_handle{&waited_until}; },
                                qvx::qvx_hosted_worker_rpc_empty_string_success);
        EXPECT_GE(waited_until, began + c.expected_within) << c.name;
        EXPECT_LE(waited_until, Clock::now() + c.expected_within) << c.name;
    }
}

}
}
