// The provider calls between processes: the worker host's transport runs in a peer of a test swarm, this
// process is the application with the bridge (or a stand-in that answers what the test sets), and the peer
// receives the events of its subscriptions. Also the bounds of the waits on both sides.

#include "provider_expectations.h"
#include "provider_fixture.h"
#include "provider_peer.h"

#include "tests/remote/events/event_swarm.h"

#include "control/control_deferred_reply.h"

#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/rpc_target.h>

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <condition_variable>
#include <future>

namespace qvx::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* bridge_name = "qvx_provider_bridge_1";

// A reply that is no JSON object becomes an empty one. Where 0 is the expected value, the tests
// read with toInt(-1), so that a missing field is not taken for a 0.
QJsonObject object_of(const std::string& reply)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(reply)).object();
}

// One call for the peer as a line of text: "resolve_provider_lease" with "t" and "t.x" becomes
// {"args":["t","t.x"],"rpc":"resolve_provider_lease"}. The token is not part of it, since run()
// hands it over separately.
std::string step(const char* rpc, const QJsonArray& args)
{
    return QJsonDocument(QJsonObject{{"rpc", rpc}, {"args", args}}).toJson(QJsonDocument::Compact).toStdString();
}

// Kept as text, because the context is a string argument of the call and not a nested object of
// the step.
QString context(std::uint64_t deadline_ns)
{
    return QString::fromStdString(worker_context(deadline_ns));
}

// Uses the steady clock, so an adjustment of the system time during a wait cannot distort the
// measured bounds.
double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The swarm with its one peer, whose transport the test drives.
class Provider_swarm : public ::testing::Test {
protected:
    void SetUp() override
    {
        events.emplace(REMOTE_PROBE, 1);
        ASSERT_TRUE(events->ready()) << events->why();
    }

    // Has the peer's transport make one call to the named bridge and returns what the transport
    // reports. The test waits meanwhile, so anything meant to happen during the call must already
    // be arranged. Token and bridge can be replaced to test a refusal or a bridge that does not
    // exist.
    std::string run(const std::string& line, const std::string& token = provider_token,
                    const std::string& bridge = bridge_name)
    {
        return events->call<provider_peer_rpc::transport_step>(events->provider_peer(0), bridge, token, line);
    }
    // Mode "reply" answers with the text; "silent" takes none and leaves the publisher waiting.
    void answer_deliveries(const std::string& mode, const std::string& text = {})
    {
        events->call<provider_peer_rpc::set_delivery_answer>(events->provider_peer(0), mode, text);
    }
    // What the peer has recorded: "count" of the deliveries and the fields of the "last" one.
    QJsonObject peer_deliveries()
    {
        return object_of(events->call<provider_peer_rpc::deliveries>(events->provider_peer(0)));
    }

    std::optional<Event_swarm> events;
};

// The real bridge and router are in this process, and the peer is both the worker that calls them
// and the host that receives the events.
class remote_provider_peer : public Provider_swarm {
protected:
    void SetUp() override
    {
        Provider_swarm::SetUp();
        bridge.emplace();
        // Configured before it gets its name, so that the peer cannot find a bridge that still
        // refuses everything.
        bridge->configure(provider_bridge_config(fixture.router, events->provider_peer_name(0)));
        ASSERT_TRUE(bridge->assign_name(bridge_name));
    }
    void TearDown() override
    {
        // A provider call may still be waiting in the stalling state; it is let go before the
        // bridge is destroyed.
        release_stalls();
        bridge.reset();
    }

    // A state that waits for an answer that never comes, until its deadline.
    void add_stalling_state()
    {
        QVX_control_state_descriptor stall;
        stall.name = QStringLiteral("stall");
        // Runs for a call routed to "stall" and holds it there. The predicate guards against
        // spurious wake-ups and sees a release that came before the wait began. Released or timed
        // out, the call ends with the deadline failure.
        fixture.group.register_state_provider(QStringLiteral("t.x"), stall, [this](const QVX_control_call& call) {
            std::unique_lock<std::mutex> lock(stall_mutex);
            stall_released.wait_for(lock, std::chrono::nanoseconds(call.deadline_ns_from_now),
                                    [this] { return released; });
            return qvx_control_deadline_expired_failure();
        });
    }
    void release_stalls()
    {
        // The flag is set under the lock, so a waiter cannot test it, miss the notification and
        // then sleep on.
        const std::lock_guard<std::mutex> lock(stall_mutex);
        released = true;
        stall_released.notify_all();
    }

    // Subscribes from this process and not through the peer's transport. The deliveries still go
    // to the peer, because the bridge is configured with it as the receiver.
    std::uint64_t subscribe()
    {
        const QJsonObject reply =
            object_of(bridge->subscribe_provider_events(provider_token, "t", "t.x", "", "tick", "{}", 0));
        EXPECT_TRUE(reply.value("ok").toBool());
        return reply.value("subscription_id").toString().toULongLong();
    }

    // Six groups before "t" give its class the lease generation 7.
    Provider_router fixture{6};
    std::optional<QVX_Corvix_provider_bridge> bridge;
    std::mutex stall_mutex;
    std::condition_variable stall_released;
    // Never set back, so a stall that starts after the release returns at once.
    bool released = false;
};

// Covers the whole way from the worker's transport through the bridge to the provider and back.
TEST_F(remote_provider_peer, action_and_state_calls_reach_the_provider_with_the_bridge_identity_and_deadline)
{
    // Names the current lease generation, 7, which the bridge accepts. The deadline of 2500000000
    // ns is more than a signed 32-bit count can hold, 2147483647.
    const QJsonObject action =
        object_of(run(step("call_provider_route",
                           {"action", "t", "t.x", "", 7, "echo", "{\"k\":\"v\"}", context(2500000000)})));
    EXPECT_TRUE(action.value("ok").toBool());
    EXPECT_EQ(action.value("payload").toObject().value("k"), "v");
    // Generation 0 and an empty arguments text: neither is required for a call to succeed.
    const QJsonObject state =
        object_of(run(step("call_provider_route", {"state", "t", "t.x", "", 0, "read", "", context(40000000)})));
    EXPECT_TRUE(state.value("ok").toBool()) << QJsonDocument(state).toJson().toStdString();
    const std::vector<QVX_control_call> calls = fixture.calls->taken();
    ASSERT_NO_FATAL_FAILURE(expect_worker_calls(calls, {{"echo", 2500000000u}, {"read", 40000000u}}));
    ASSERT_FALSE(calls.empty());
    // The generation given by the worker arrives at the provider with the call.
    EXPECT_EQ(calls[0].target.lease_generation, 7);

    // A token the bridge does not know. Its refusal comes back through the transport unchanged,
    // byte for byte.
    EXPECT_EQ(run(step("call_provider_route", {"action", "t", "t.x", "", 0, "echo", "{}", context(1000)}),
                  std::string(64, 'b')),
              "{\"error\":\"provider bridge token is invalid\",\"error_code\":\"provider_unavailable\","
              "\"ok\":false,\"payload\":null}");
}

// First the worker's calls to the application, then an event from the application to the worker,
// then the worker's own emission.
TEST_F(remote_provider_peer, leases_events_and_subscriptions_travel_both_ways)
{
    EXPECT_EQ(object_of(run(step("resolve_provider_lease", {"t", "t.x"}))).value("lease_generation").toInt(), 7);
    // A namespace that is not granted and, on the next line, a class that is not available: the
    // transport reports both as generation 0, without telling them apart.
    EXPECT_EQ(object_of(run(step("resolve_provider_lease", {"u", "t.x"}))).value("lease_generation").toInt(-1), 0);
    EXPECT_EQ(object_of(run(step("resolve_provider_lease", {"t", "t.off"}))).value("lease_generation").toInt(-1), 0);

    const QJsonObject subscribed =
        object_of(run(step("subscribe_provider_events", {"t", "t.x", "", "tick", "{}", 0})));
    ASSERT_TRUE(subscribed.value("ok").toBool());
    const QString id = subscribed.value("subscription_id").toString();
    // The reply holds the id as a number and as text; both must name the same subscription.
    EXPECT_EQ(subscribed.value("payload").toInteger(), id.toLongLong());

    QVX_control_provider_event event;
    event.namespace_ = QStringLiteral("t");
    event.provider_class = QStringLiteral("t.x");
    event.instance_id = QStringLiteral("i1");
    event.event_type = QStringLiteral("tick");
    event.payload = {{QStringLiteral("n"), 1}};
    // The largest 64-bit value again, here to show that it survives the way between processes.
    event.sequence = 18446744073709551615u;
    event.correlation_id = QStringLiteral("c");
    // Publishing returns once the host has answered, so the delivery can be read right after it
    // without waiting.
    const QVX_control_result published = fixture.router->publish_provider_event(event);
    EXPECT_TRUE(published.ok) << published.message.toStdString();
    const QJsonObject last = peer_deliveries().value("last").toObject();
    EXPECT_EQ(last.value("token").toString().toStdString(), provider_token);
    EXPECT_EQ(last.value("subscription_id"), id);
    EXPECT_EQ(last.value("emitter"), "18446744073709551615");
    // Filled in by the router; the event above sets no generation.
    EXPECT_EQ(last.value("lease_generation").toInt(), 7);
    EXPECT_EQ(last.value("instance_id"), "i1");
    EXPECT_EQ(last.value("payload"), "{\"n\":1}");
    EXPECT_EQ(last.value("correlation_id"), "c");

    // Nobody else subscribed: the worker's own emission is delivered to its subscription only after this.
    EXPECT_TRUE(object_of(run(step("unsubscribe_provider_events", {id}))).value("ok").toBool());
    const QJsonObject emitted =
        object_of(run(step("emit_provider_event", {"t", "t.x", "", 0, "5", "tick", "{}", ""})));
    EXPECT_TRUE(emitted.value("ok").toBool());
    // Success with no deliveries: nothing is subscribed any longer, and -1 would mean that the
    // field is missing.
    EXPECT_EQ(emitted.value("payload").toInt(-1), 0);
    // The id was released above, so a second attempt finds nothing to release.
    EXPECT_EQ(object_of(run(step("unsubscribe_provider_events", {id}))).value("error_code"), "unknown_subscription");
}

// The provider gives up at the deadline of 50000000 ns, which is 50 ms, and its failure has to
// reach the worker as the reply.
TEST_F(remote_provider_peer, a_provider_that_never_answers_within_50_ms_fails_the_worker_s_call_quickly)
{
    add_stalling_state();
    const Clock::time_point start = Clock::now();
    const QJsonObject reply =
        object_of(run(step("call_provider_route", {"state", "t", "t.x", "", 0, "stall", "{}", context(50000000)})));
    // A call left to the bridge's own bound ends with its timeout instead, after a second or more.
    EXPECT_LT(seconds_since(start), 3.0);
    EXPECT_FALSE(reply.value("ok").toBool());
    // The code tells who ended the call: a transport that gave up by itself would report
    // provider_unavailable.
    EXPECT_EQ(reply.value("error_code"), "deadline_expired");
    EXPECT_EQ(reply.value("error"), "Request deadline expired.");
}

// The publisher waits for the host's answer, so a silent host must not hold it for longer than the
// fixed bound.
TEST_F(remote_provider_peer, a_host_that_never_answers_fails_the_publisher_at_the_bound)
{
    subscribe();
    answer_deliveries("silent");
    const Clock::time_point start = Clock::now();
    const QVX_control_result result = fixture.router->publish_provider_event(
        {"t", "t.x", "", "", 0, 0, "tick", {}, ""});
    const double waited = seconds_since(start);
    // The lower limit shows that the wait really ran to the bound and did not end early for
    // another reason; the upper one leaves room for a slow machine.
    EXPECT_GE(waited, 4.9);
    EXPECT_LT(waited, 9.0);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error_code, "provider_unavailable");
    EXPECT_EQ(result.message, "provider event delivery bridge RPC failed: rpc timed out");
    // The subscription stays for the next event.
    answer_deliveries("reply", "{\"host_code\":0}");
    EXPECT_TRUE(fixture.router->publish_provider_event({"t", "t.x", "", "", 0, 0, "tick", {}, ""}).ok);
}

// The publisher has to notice the loss of the process and fail before the bound that ends the wait
// for a silent host.
TEST_F(remote_provider_peer, a_host_killed_during_a_delivery_fails_the_publisher)
{
    subscribe();
    answer_deliveries("silent");
    // On its own thread, because publishing blocks until the delivery ends. Should an assertion
    // below end the test early, the future's destructor still waits for that thread.
    auto publishing = std::async(std::launch::async, [this] {
        return fixture.router->publish_provider_event({"t", "t.x", "", "", 0, 0, "tick", {}, ""});
    });
    // Waits until the peer has recorded the delivery, so that the kill hits an event under way and
    // not one still to be sent. The limit keeps a lost delivery from looping forever.
    const Clock::time_point limit = Clock::now() + 20s;
    while (peer_deliveries().value("count").toInt() == 0 && Clock::now() < limit)
        std::this_thread::sleep_for(5ms);
    events->swarm().node(0).kill_now();
    ASSERT_TRUE(events->swarm().node(0).wait(10s));
    // The child has ended by the test's own hand and is retired from the swarm once its exit is
    // confirmed.
    events->swarm().retire_child(0);
    // Four seconds are less than the 4.9 that a silent host costs the publisher at the least.
    ASSERT_EQ(publishing.wait_for(4s), std::future_status::ready);
    const QVX_control_result result = publishing.get();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error_code, "provider_unavailable");
    // Only the beginning is compared, because the reason after it depends on how the loss was
    // noticed.
    EXPECT_TRUE(result.message.startsWith("provider event delivery bridge RPC failed: ")) << result.message.toStdString();
}

// A stand-in for the application's bridge, under the same call ids, answering what the test sets or nothing.
class Scripted_bridge : public corvix::Derived_transceiver<Scripted_bridge> {
public:
    Scripted_bridge()
    {
        construct("", 0);
        // Each export returns the function that takes it back; they are kept for the destructor.
        m_withdrawals.push_back(export_rpc_impl<resolve>());
        m_withdrawals.push_back(export_rpc_impl<emit>());
        m_withdrawals.push_back(export_rpc_impl<route>());
        m_withdrawals.push_back(export_rpc_impl<enumerate>());
        m_withdrawals.push_back(export_rpc_impl<subscribe>());
        m_withdrawals.push_back(export_rpc_impl<unsubscribe>());
    }
    ~Scripted_bridge() override
    {
        // Both steps run in the destructor's body, while the mutex and the reply that answer()
        // uses still exist.
        destroy();
        for (auto& withdraw : m_withdrawals)
            withdraw();
    }

    std::string resolve_provider_lease(const std::string&, const std::string&, const std::string&) { return answer(); }
    std::string emit_provider_event(const std::string&, const std::string&, const std::string&, const std::string&,
                                    std::uint32_t, std::uint64_t, const std::string&, const std::string&,
                                    const std::string&)
    {
        return answer();
    }
    // The one call that keeps its arguments: kind and context are what the tests read back. The
    // other calls go straight to answer().
    std::string call_provider_route(const std::string&, const std::string& kind, const std::string&,
                                    const std::string&, const std::string&, std::uint32_t, const std::string&,
                                    const std::string&, const std::string& context)
    {
        {
            // The inner scope releases the mutex before answer() locks it again; std::mutex is not
            // recursive, so holding it across the call would deadlock.
            const std::lock_guard<std::mutex> lock(mutex);
            kinds.push_back(kind);
            contexts.push_back(context);
        }
        return answer();
    }
    std::string enumerate_provider_instances(const std::string&, const std::string&, const std::string&,
                                             std::int32_t, const std::string&, const std::string&)
    {
        return answer();
    }
    std::string subscribe_provider_events(const std::string&, const std::string&, const std::string&,
                                          const std::string&, const std::string&, const std::string&, std::uint32_t)
    {
        return answer();
    }
    std::string unsubscribe_provider_events(const std::string&, std::uint64_t) { return answer(); }

    // The text is returned for each later call until it is changed, whichever call it is; nullopt
    // makes the bridge silent.
    void set_answer(std::optional<std::string> text)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        reply = std::move(text);
    }

    // Guards kinds, contexts and the reply between the calls and the test. A test holds it while
    // reading the two vectors.
    std::mutex mutex;
    std::vector<std::string> kinds;
    std::vector<std::string> contexts;

private:
    // Without an answer the call is left waiting: the reply is deferred and never sent.
    std::string answer()
    {
        // The reply is copied while the lock is held, so set_answer() cannot replace it halfway.
        const std::lock_guard<std::mutex> lock(mutex);
        if (reply)
            return *reply;
        corvix::s_tl_rpc_reply_deferred = true;
        return {};
    }

    // The type id that bridge_test.cpp expects of the real bridge, 9223372038840209408. With the
    // offsets 1 to 6 the aliases below take over its call ids in its order, so the worker's
    // transport reaches this class without knowing the difference.
    static constexpr std::uint64_t base = (std::uint64_t{1} << 63) + 0x76575000;
    // clang-format off
    using resolve = RPCTC_d<decltype(&Scripted_bridge::resolve_provider_lease), &Scripted_bridge::resolve_provider_lease, base + 1, true, false>;
    using emit = RPCTC_d<decltype(&Scripted_bridge::emit_provider_event), &Scripted_bridge::emit_provider_event, base + 2, true, false>;
    using route = RPCTC_d<decltype(&Scripted_bridge::call_provider_route), &Scripted_bridge::call_provider_route, base + 3, true, false>;
    using enumerate = RPCTC_d<decltype(&Scripted_bridge::enumerate_provider_instances), &Scripted_bridge::enumerate_provider_instances, base + 4, true, false>;
    using subscribe = RPCTC_d<decltype(&Scripted_bridge::subscribe_provider_events), &Scripted_bridge::subscribe_provider_events, base + 5, true, false>;
    using unsubscribe = RPCTC_d<decltype(&Scripted_bridge::unsubscribe_provider_events), &Scripted_bridge::unsubscribe_provider_events, base + 6, true, false>;
    // clang-format on

    std::optional<std::string> reply = std::string("{}");
    std::vector<std::function<void()>> m_withdrawals;
};

// In a process without the application's bridge: the stand-in takes its call ids.
class remote_provider_scripted : public Provider_swarm {
protected:
    void SetUp() override
    {
        Provider_swarm::SetUp();
        bridge.emplace();
        ASSERT_TRUE(bridge->assign_name(bridge_name));
    }
    void TearDown() override { bridge.reset(); }

    std::optional<Scripted_bridge> bridge;
};

// The replies are invented here, so the transport can be shown ones that the real bridge would not
// give.
TEST_F(remote_provider_scripted, the_worker_reads_the_bridge_s_replies_as_the_transport_defines)
{
    const std::string action = step("call_provider_route", {"action", "t", "t.x", "", 0, "echo", "{}", context(1000)});
    const std::string lease = step("resolve_provider_lease", {"t", "t.x"});
    const std::string subscription = step("subscribe_provider_events", {"t", "t.x", "", "", "{}", 0});
    // Each case compares one field of the transport's report; a field that is absent reads as
    // undefined and does not match.
    struct Case {
        std::string step;
        std::string reply;
        const char* key;
        QJsonValue expected;
    };
    // A value counts only together with "ok": a lease of 7 or an id of 5 in a refused reply is
    // reported as 0. An id that is no number also becomes "0", while the largest 64-bit id passes
    // whole as text. For an action, {} is read as a failure without a code, and only text that is
    // no JSON gives the invalid-response error.
    const std::vector<Case> cases = {
        {lease, "{\"ok\":true,\"lease_generation\":7}", "lease_generation", 7},
        {lease, "{\"ok\":false,\"lease_generation\":7}", "lease_generation", 0},
        {lease, "{\"ok\":true}", "lease_generation", 0},
        {subscription, "{\"ok\":true,\"subscription_id\":\"18446744073709551615\"}", "subscription_id",
         "18446744073709551615"},
        {subscription, "{\"ok\":true,\"subscription_id\":\"x\"}", "subscription_id", "0"},
        {subscription, "{\"ok\":false,\"subscription_id\":\"5\"}", "subscription_id", "0"},
        {subscription, "not json", "error", "provider bridge is not available"},
        {action, "{}", "error_code", ""},
        {action, "{}", "ok", false},
        {action, "not json", "error", "provider bridge returned an invalid response"},
        {action, "{\"ok\":true,\"payload\":{\"a\":[1]}}", "payload", QJsonObject{{"a", QJsonArray{1}}}},
    };
    for (const Case& c : cases) {
        bridge->set_answer(c.reply);
        EXPECT_EQ(object_of(run(c.step)).value(c.key), c.expected) << c.step << " answered " << c.reply;
    }
}

TEST_F(remote_provider_scripted, routes_name_their_kind_and_send_a_deadline_context)
{
    run(step("call_provider_route", {"state", "t", "t.x", "", 0, "read", "{}", context(2500000000)}));
    run(step("call_provider_route", {"action", "t", "t.x", "", 0, "echo", "{}", context(3)}));
    const std::lock_guard<std::mutex> lock(bridge->mutex);
    EXPECT_EQ(bridge->kinds, (std::vector<std::string>{"state", "action"}));
    // Fatal, because the lines below index both entries.
    ASSERT_EQ(bridge->contexts.size(), 2u);
    // The deadline is sent as decimal text and with the value the caller gave, here 2.5 s.
    EXPECT_EQ(object_of(bridge->contexts[0]).value("deadline_ns_from_now"), "2500000000");
    EXPECT_EQ(object_of(bridge->contexts[1]).value("deadline_ns_from_now"), "3");
    // The bridge refuses a context with a request policy from a worker, so the transport must not
    // send one.
    EXPECT_FALSE(object_of(bridge->contexts[0]).contains("request_policy"));
    EXPECT_EQ(object_of(bridge->contexts[0]).value("caller_session_id"), "s1");
}

// Nothing in these calls fails by itself, so each has to be ended by the transport's own bound.
TEST_F(remote_provider_scripted, a_bridge_that_never_answers_fails_the_worker_s_call_at_its_bound)
{
    bridge->set_answer(std::nullopt);
    struct Case {
        std::string step;
        const char* message;
        double at_least;
        double below;
    };
    // The route carries a deadline of 50 ms but is given up only after a second or more, which
    // leaves the bridge time to report an expired deadline itself. The other two carry no deadline
    // and wait for about five seconds.
    const std::vector<Case> cases = {
        {step("call_provider_route", {"action", "t", "t.x", "", 0, "echo", "{}", context(50000000)}),
         "provider route bridge RPC failed: rpc timed out", 1.0, 4.0},
        {step("emit_provider_event", {"t", "t.x", "", 0, 1, "tick", "{}", ""}),
         "provider event bridge RPC failed: rpc timed out", 4.9, 9.0},
        {step("subscribe_provider_events", {"t", "t.x", "", "", "{}", 0}),
         "provider event subscription bridge RPC failed: rpc timed out", 4.9, 9.0},
    };
    for (const Case& c : cases) {
        const Clock::time_point start = Clock::now();
        const QJsonObject reply = object_of(run(c.step));
        const double waited = seconds_since(start);
        EXPECT_GE(waited, c.at_least) << c.step;
        EXPECT_LT(waited, c.below) << c.step;
        // The code is the same for the three calls; the message tells which one timed out.
        EXPECT_EQ(reply.value("error_code"), "provider_unavailable") << c.step;
        EXPECT_EQ(reply.value("error"), c.message) << c.step;
    }
}

TEST_F(remote_provider_scripted, without_a_published_bridge_nothing_is_sent)
{
    for (const std::string& line :
         {step("call_provider_route", {"state", "t", "t.x", "", 0, "read", "{}", context(1000)}),
          step("enumerate_provider_instances", {"t", "t.x", 0, "", context(1000)}),
          step("emit_provider_event", {"t", "t.x", "", 0, 1, "tick", "{}", ""}),
          step("subscribe_provider_events", {"t", "t.x", "", "", "{}", 0}),
          step("unsubscribe_provider_events", {1})}) {
        const QJsonObject reply = object_of(run(line, provider_token, "qvx_provider_bridge_404"));
        EXPECT_EQ(reply.value("error"), "provider bridge is not available") << line;
        EXPECT_EQ(reply.value("error_code"), "provider_unavailable") << line;
        // Only some replies have this field. Where it is present, it must hold the id that stands
        // for no subscription.
        if (reply.contains("subscription_id")) {
            EXPECT_EQ(reply.value("subscription_id"), "0");
        }
    }
    // A lease query has no error to compare here: its result for an absent bridge is generation 0,
    // as for a refused one.
    EXPECT_EQ(object_of(run(step("resolve_provider_lease", {"t", "t.x"}), provider_token, "qvx_provider_bridge_404"))
                  .value("lease_generation")
                  .toInt(-1),
              0);
    const std::lock_guard<std::mutex> lock(bridge->mutex);
    EXPECT_TRUE(bridge->kinds.empty());
}

} // namespace
} // namespace qvx::test
