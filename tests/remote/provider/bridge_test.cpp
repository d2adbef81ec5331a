// The provider bridge in the application's process: its refusals and the order of its checks, the router's
// answers passed through, subscriptions with their bookkeeping and clear, and the deliveries to a worker host
// stand-in of this process, answered as the test sets.

#include "provider_expectations.h"
#include "provider_fixture.h"
#include "provider_peer.h"

#include "control/control_provider_boundary.h"
#include "tests/corvix/support/test_swarm.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace qvx::test {
namespace {

// Builds the full expected reply text. The keys stand in alphabetical order because QJsonObject
// keeps them sorted, and the tests compare whole strings. Code and message are inserted unescaped,
// so neither may contain a double quote or a backslash; the single quotes in the messages need no
// escaping.
std::string refusal(const char* code, const std::string& message)
{
    return "{\"error\":\"" + message + "\",\"error_code\":\"" + code + "\",\"ok\":false,\"payload\":null}";
}

// One text for a missing configuration, a cleared bridge and a wrong token: a caller cannot tell
// these apart by the reply.
const std::string invalid_token = refusal("provider_unavailable", "provider bridge token is invalid");

// Text that is no JSON object gives an empty object, so a field read from it falls back to its
// default, such as false or "", and the expectation fails without a crash.
QJsonObject object_of(const std::string& reply)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(reply)).object();
}

// An event that matches what subscribe() asks for: "tick" of class "t.x" in "t". The index only
// makes payloads distinguishable; instance, sequence and correlation id keep their defaults unless
// a test sets them.
QVX_control_provider_event tick(int index = 0)
{
    QVX_control_provider_event event;
    event.namespace_ = QStringLiteral("t");
    event.provider_class = QStringLiteral("t.x");
    event.event_type = QStringLiteral("tick");
    event.payload = {{QStringLiteral("i"), index}};
    return event;
}

// Bridge, router and receiving host live in one process here. A test calls the bridge directly,
// publishes through fixture.router, and the router's deliveries arrive at host, whose answer the
// test chooses.
class remote_provider_bridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked before the host and bridge are made. If it fails, TearDown still runs, and
        // resetting the empty optionals does nothing.
        ASSERT_TRUE(swarm.ready()) << swarm.why();
        host.emplace(host_name);
        bridge.emplace();
    }
    void TearDown() override
    {
        // Bridges go before the host they deliver to. All three end here, ahead of the router and
        // the swarm, which are members and are destroyed after TearDown.
        other.reset();
        bridge.reset();
        host.reset();
    }

    // An empty receiver leaves the token and namespaces valid but gives events nowhere to go,
    // which the subscription test uses.
    void configure(QVX_Corvix_provider_bridge& target, const std::string& receiver = host_name)
    {
        target.configure(provider_bridge_config(fixture.router, receiver));
    }

    // The six calls with one token, each otherwise valid for the configured bridge.
    std::vector<std::string> all_calls(const std::string& token)
    {
        // Class "t.x" exists in "t" and the contexts match the worker, so with a refused token no
        // other check has a reason to answer first. A reply other than the token refusal therefore
        // means that the order of checks has changed.
        return {bridge->resolve_provider_lease(token, "t", "t.x"),
                bridge->emit_provider_event(token, "t", "t.x", "", 0, 1, "tick", "{}", ""),
                bridge->call_provider_route(token, "action", "t", "t.x", "", 0, "echo", "{}", worker_context()),
                bridge->enumerate_provider_instances(token, "t", "t.x", 0, "", worker_context()),
                bridge->subscribe_provider_events(token, "t", "t.x", "", "tick", "{}", 0),
                bridge->unsubscribe_provider_events(token, 1)};
    }

    // Fixes what the route cases have in common: the valid token, namespace "t", no instance, and
    // lease generation 0, which names no particular generation.
    std::string route(const std::string& kind, const std::string& class_id, const std::string& arguments,
                      const std::string& context, const std::string& callable = "echo")
    {
        return bridge->call_provider_route(provider_token, kind, "t", class_id, "", 0, callable, arguments,
                                           context);
    }

    // The id is read from its text form, since a JSON number held as a double is exact only up to
    // 2^53. A refused subscription fails the expectation and returns 0.
    std::uint64_t subscribe(QVX_Corvix_provider_bridge& target)
    {
        const QJsonObject reply = object_of(target.subscribe_provider_events(provider_token, "t", "t.x", "", "tick",
                                                                             "{}", 0));
        EXPECT_TRUE(reply.value("ok").toBool());
        return reply.value("subscription_id").toString().toULongLong();
    }

    // How many deliveries one published event makes, or -1 when a delivery failed.
    qint64 deliveries()
    {
        // On success the payload is the number of subscriptions served, so two subscriptions give
        // 2. The separate -1 keeps a failed delivery from looking like an event that nobody
        // subscribed to.
        const QVX_control_result result = fixture.router->publish_provider_event(tick());
        return result.ok ? result.payload.toLongLong() : -1;
    }

    // The answer stays in force for later deliveries until it is set again.
    void answer_deliveries(const std::string& text) { host->set_delivery_answer("reply", text); }

    // Static because configure() uses it as a default argument, which a non-static member cannot
    // be.
    static inline const std::string host_name = provider_peer_name(9);
    // Declared first and so destroyed last, after the router and the optionals that follow.
    corvix::test::Test_swarm swarm{REMOTE_PROBE, 0, corvix::test::swarm_process_id(2)};
    Provider_router fixture;
    std::optional<Provider_peer> host;
    std::optional<QVX_Corvix_provider_bridge> bridge;
    // A second bridge on the same router, made only by the test that checks whose subscriptions a
    // clear releases.
    std::optional<QVX_Corvix_provider_bridge> other;
};

// Compares complete replies, so a difference in code, message or fields between the three states
// would show.
TEST_F(remote_provider_bridge, unconfigured_cleared_and_empty_token_bridges_refuse_every_call_alike)
{
    // Three tokens with six calls each make 18 replies per state. The real token is among them: it
    // must not help while the bridge holds no configuration.
    const auto refuses_all = [&](const char* state) {
        for (const std::string& token : {std::string(), provider_token, std::string("x")}) {
            for (const std::string& reply : all_calls(token))
                EXPECT_EQ(reply, invalid_token) << state << ", token '" << token << "'";
        }
    };
    refuses_all("unconfigured");
    configure(*bridge);
    // Gives clear() something to release. Without a live subscription, the count of 0 below would
    // hold whatever clear() did.
    subscribe(*bridge);
    bridge->clear();
    refuses_all("cleared");
    EXPECT_EQ(deliveries(), 0) << "clear leaves the subscription in the router";
    QVX_Corvix_provider_bridge_config empty = provider_bridge_config(fixture.router, host_name);
    // A plain comparison would let the caller's empty token match this one, so the bridge has to
    // treat an empty configured token as no configuration.
    empty.token.clear();
    bridge->configure(std::move(empty));
    refuses_all("configured with an empty token");
}

// Worker hosts name the calls by these ids, without asking the coordinator.
TEST_F(remote_provider_bridge, the_bridge_and_the_host_receiver_keep_their_fixed_ids)
{
    EXPECT_EQ(corvix::type_name_text<QVX_Corvix_provider_bridge>(), "qvx::QVX_Corvix_provider_bridge");
    EXPECT_EQ(corvix::get_type_id<QVX_Corvix_provider_bridge>(), 9223372038840209408u);
    // Listed in id order, since the loop below expects each id to be one above the previous:
    // resolve_provider_lease is the type id + 1, unsubscribe_provider_events the type id + 6.
    const std::vector<std::uint64_t> calls = {
        provider_bridge_rpc::resolve_provider_lease::message_id(),
        provider_bridge_rpc::emit_provider_event::message_id(),
        provider_bridge_rpc::call_provider_route::message_id(),
        provider_bridge_rpc::enumerate_provider_instances::message_id(),
        provider_bridge_rpc::subscribe_provider_events::message_id(),
        provider_bridge_rpc::unsubscribe_provider_events::message_id()};
    for (std::size_t at = 0; at < calls.size(); ++at)
        EXPECT_EQ(calls[at], 9223372038840209409u + at);
    // The delivery goes the other way, from the bridge to the host, and has its own id outside the
    // run of six.
    EXPECT_EQ(provider_event_rpc::deliver_provider_event::message_id(), 9223372038840208134u);
    // The fixed part of each request: the frame prefix, then the arguments, texts as variable-buffer references.
    EXPECT_EQ(sizeof(provider_bridge_rpc::resolve_provider_lease::request_message), 112u);
    // The sizes add up as a 64-byte prefix, 16 bytes for each text, and numbers padded to 8. Here
    // seven texts, a 32-bit generation and a 64-bit sequence give 64 + 112 + 8 + 8 = 192. Adding,
    // removing or retyping an argument changes the frame for both processes.
    EXPECT_EQ(sizeof(provider_bridge_rpc::emit_provider_event::request_message), 192u);
    EXPECT_EQ(sizeof(provider_bridge_rpc::call_provider_route::request_message), 200u);
    EXPECT_EQ(sizeof(provider_bridge_rpc::enumerate_provider_instances::request_message), 152u);
    EXPECT_EQ(sizeof(provider_bridge_rpc::subscribe_provider_events::request_message), 168u);
    // The smallest request: 64 for the prefix, 16 for the token and 8 for the subscription id.
    EXPECT_EQ(sizeof(provider_bridge_rpc::unsubscribe_provider_events::request_message), 88u);
    EXPECT_EQ(sizeof(provider_event_rpc::deliver_provider_event::request_message), 200u);
}

// The wrong tokens are close to the right one, to catch a comparison that stops early, ignores the
// length or ends at a NUL.
TEST_F(remote_provider_bridge, only_the_whole_token_passes)
{
    configure(*bridge);
    std::string last_byte_off = provider_token;
    // Differs in the final byte alone, so a comparison one byte short would accept it.
    last_byte_off.back() = 'b';
    struct Case {
        const char* name;
        std::string token;
        bool passes;
    };
    // The NUL case is 32 + 1 + 31 = 64 bytes long. It is put together from std::string parts
    // because a plain literal would be cut at the NUL.
    const std::vector<Case> cases = {
        {"the token", provider_token, true},
        {"a prefix", provider_token.substr(0, 63), false},
        {"the token and one byte", provider_token + "a", false},
        {"the last byte differs", last_byte_off, false},
        {"empty", "", false},
        {"with a NUL inside", std::string(32, 'a') + '\0' + std::string(31, 'a'), false},
    };
    for (const Case& c : cases) {
        const std::string reply = bridge->resolve_provider_lease(c.token, "t", "t.x");
        if (c.passes) {
            // The generation is 1 because this fixture registers no groups ahead of "t"; the peer
            // tests register six and see 7.
            EXPECT_EQ(reply, "{\"error\":\"\",\"error_code\":\"\",\"lease_generation\":1,\"ok\":true,\"payload\":null}")
                << c.name;
        } else {
            EXPECT_EQ(reply, invalid_token) << c.name;
        }
    }
}

// Routing and emission have separate grants. Only "t" is in both lists, so "r" and "e" show which
// list each call consults.
TEST_F(remote_provider_bridge, namespaces_are_granted_byte_for_byte_and_for_their_own_use)
{
    QVX_Corvix_provider_bridge_config config = provider_bridge_config(fixture.router, host_name);
    config.route_namespaces = {"t", "r"};
    config.emission_namespaces = {"t", "e"};
    bridge->configure(std::move(config));
    // Mirrors the bridge's two wordings: emission has its own, the other calls share the one about
    // the worker.
    const auto not_granted = [](const char* ns, bool emission) {
        return refusal("bad_arguments", std::string("provider namespace '") + ns +
                                            (emission ? "' is not granted for event emission"
                                                      : "' is not granted to this worker"));
    };
    // "T" and, below, "t " differ from the granted "t" by case and by a trailing space: names are
    // neither folded nor trimmed.
    EXPECT_EQ(bridge->resolve_provider_lease(provider_token, "T", "t.x"), not_granted("T", false));
    EXPECT_EQ(bridge->call_provider_route(provider_token, "action", "T", "t.x", "", 0, "echo", "{}",
                                          worker_context()),
              not_granted("T", false));
    EXPECT_EQ(bridge->enumerate_provider_instances(provider_token, "t ", "t.x", 0, "", worker_context()),
              not_granted("t ", false));
    // "r" is granted for routes, and that does not extend to emission.
    EXPECT_EQ(bridge->emit_provider_event(provider_token, "r", "t.x", "", 0, 1, "tick", "{}", ""),
              not_granted("r", true));
    // Subscribing is judged by the route list, not the emission list: "e" may emit and is still
    // refused here.
    EXPECT_EQ(bridge->subscribe_provider_events(provider_token, "e", "t.x", "", "tick", "{}", 0),
              not_granted("e", false));
    // Granted for their use, the calls reach the router, which knows "t.x" only in "t".
    for (const std::string& reply :
         {bridge->emit_provider_event(provider_token, "e", "t.x", "", 0, 1, "tick", "{}", ""),
          bridge->subscribe_provider_events(provider_token, "r", "t.x", "", "tick", "{}", 0)}) {
        // A refusal that does not speak of a grant comes from a later step, so the namespace check
        // has let the call through.
        EXPECT_EQ(object_of(reply).value("error").toString().indexOf("granted"), -1) << reply;
        EXPECT_FALSE(object_of(reply).value("ok").toBool()) << reply;
    }
    // Also past the grant: the refusal is about the class, which does not exist in "r".
    EXPECT_EQ(bridge->resolve_provider_lease(provider_token, "r", "t.x"),
              refusal("provider_unavailable", "provider class is not available"));
}

// Where a case has two things wrong, the expected reply shows which check runs first.
TEST_F(remote_provider_bridge, a_route_is_checked_in_order_and_the_router_answers_the_rest)
{
    configure(*bridge);
    QVX_control_call_context identity;
    identity.caller_session_id = QStringLiteral("s1");
    identity.caller_package_id = QStringLiteral("p");
    identity.caller_family_id = QStringLiteral("f");
    identity.caller_worker_generation = 1;
    // A context that carries a request policy in place of a deadline. Its session "s1" and
    // generation 1 are those of the configured worker, so the identity gives no ground for
    // refusal.
    const std::string policy = qvx_provider_transport_call_context_json(
        identity, QStringLiteral("r1"), 0, QVX_provider_request_deadline_policy::external_cancellation);
    // Written by hand with the identity and request id but neither a deadline nor a policy. The
    // generation is text, as in the transport's own contexts.
    const std::string no_deadline =
        "{\"caller_family_id\":\"f\",\"caller_package_id\":\"p\",\"caller_session_id\":\"s1\","
        "\"caller_worker_generation\":\"1\",\"request_id\":\"r1\"}";
    const std::string invalid_context = refusal("bad_arguments", "provider request context is invalid");
    const std::string identity_differs =
        refusal("bad_arguments", "provider request context identity does not match bridge");
    struct Case {
        const char* name;
        std::string reply;
        std::string expected;
    };
    // The calls run while this list is built, before the loop compares. With kind "Action" a valid
    // context gets the kind refusal and an empty context the context refusal, so the context is
    // checked before the kind. An empty arguments text counts as {} and is echoed as such, while
    // "[]" is refused. Generation 9 is stale because the class has generation 1.
    const std::vector<Case> cases = {
        {"arguments not an object", route("action", "t.x", "[]", "{}"),
         refusal("bad_arguments", "provider request payload is not a JSON object")},
        {"context without deadline or policy", route("action", "t.x", "{}", no_deadline), invalid_context},
        {"context not JSON", route("action", "t.x", "{}", "{"), invalid_context},
        {"context with the request policy", route("action", "t.x", "{}", policy),
         refusal("bad_arguments", "provider request policy is unavailable for worker callbacks")},
        {"another worker generation", route("action", "t.x", "{}", worker_context(1000, "s1", 2)),
         identity_differs},
        {"another session", route("state", "t.x", "{}", worker_context(1000, "s2")), identity_differs},
        {"an unavailable class", route("action", "t.off", "{}", worker_context()),
         refusal("provider_unavailable", "provider namespace is not available")},
        {"kind \"Action\", the rest valid", route("Action", "t.x", "{}", worker_context()),
         refusal("bad_arguments", "provider route kind is invalid")},
        {"kind \"Action\" and no context", route("Action", "t.x", "{}", ""), invalid_context},
        {"an empty arguments text", route("action", "t.x", "", worker_context()),
         "{\"error\":\"\",\"error_code\":\"\",\"ok\":true,\"payload\":{}}"},
        {"arguments echoed", route("action", "t.x", "{\"k\":[1,\"v\"]}", worker_context()),
         "{\"error\":\"\",\"error_code\":\"\",\"ok\":true,\"payload\":{\"k\":[1,\"v\"]}}"},
        {"the router refuses an unknown callable", route("action", "t.x", "{}", worker_context(), "nope"),
         refusal("unknown_action", "action 'nope' is not registered for provider class 't.x'")},
        {"the router refuses a stale generation",
         bridge->call_provider_route(provider_token, "state", "t", "t.x", "", 9, "read", "{}", worker_context()),
         refusal("stale_target", "target for provider class 't.x' has stale lease generation 9")},
    };
    // A failed case does not stop the others, and its name identifies it.
    for (const Case& c : cases)
        EXPECT_EQ(c.reply, c.expected) << c.name;
}

// Looks at what the provider received, not at the reply: the deadline from the context must arrive
// with the call, and the identity must be the worker's.
TEST_F(remote_provider_bridge, calls_reach_the_provider_with_the_worker_identity_and_deadline)
{
    configure(*bridge);
    EXPECT_TRUE(object_of(route("action", "t.x", "{\"a\":1}", worker_context(1234567))).value("ok").toBool());
    EXPECT_TRUE(object_of(route("state", "t.x", "{}", worker_context(7654321), "read")).value("ok").toBool());
    // The two calls are expected in the order in which they were made, the action before the
    // state.
    const std::vector<QVX_control_call> calls = fixture.calls->taken();
    // A fatal failure inside the helper would only return from the helper; this wrapper ends the
    // test as well.
    ASSERT_NO_FATAL_FAILURE(expect_worker_calls(calls, {{"echo", 1234567u}, {"read", 7654321u}}));
    // Guards the calls[0] below.
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].arguments.value("a").toInt(), 1);
}

// The first call has two faults, the class and the context, and must report the class. The next
// two leave a single fault each, to show the checks that follow.
TEST_F(remote_provider_bridge, enumeration_refuses_an_unavailable_class_before_its_context)
{
    configure(*bridge);
    EXPECT_EQ(bridge->enumerate_provider_instances(provider_token, "t", "t.off", 0, "", "not json"),
              refusal("provider_unavailable", "provider namespace is not available"));
    EXPECT_EQ(bridge->enumerate_provider_instances(provider_token, "t", "t.x", 0, "", "not json"),
              refusal("bad_arguments", "provider request context is invalid"));
    // A well-formed context from generation 3, so that it passes parsing and fails on the
    // identity.
    EXPECT_EQ(bridge->enumerate_provider_instances(provider_token, "t", "t.x", 0, "", worker_context(9, "s1", 3)),
              refusal("bad_arguments", "provider request context identity does not match bridge"));
    const QJsonObject page =
        object_of(bridge->enumerate_provider_instances(provider_token, "t", "t.x", 0, "", worker_context()));
    ASSERT_TRUE(page.value("ok").toBool());
    const QJsonArray instances = page.value("payload").toObject().value("instances").toArray();
    ASSERT_EQ(instances.size(), 2);
    EXPECT_EQ(instances[0].toObject().value("id"), "i1");
    EXPECT_EQ(instances[1].toObject().value("id"), "i2");
}

// The order shown is namespace, receiver, filter. Each call below gives the bridge more than one
// reason to refuse once the receiver is gone.
TEST_F(remote_provider_bridge, subscriptions_answer_their_id_and_check_the_receiver_before_the_filter)
{
    configure(*bridge);
    // An empty filter text is accepted like {}. The id is returned twice, as the number in payload
    // and as text in subscription_id; it is 1 because this is the router's first subscription.
    EXPECT_EQ(bridge->subscribe_provider_events(provider_token, "t", "t.x", "", "tick", "", 0),
              "{\"error\":\"\",\"error_code\":\"\",\"ok\":true,\"payload\":1,\"subscription_id\":\"1\"}");
    // "[]" is valid JSON, so this checks for an object and not merely for text that parses.
    EXPECT_EQ(bridge->subscribe_provider_events(provider_token, "t", "t.x", "", "tick", "[]", 0),
              refusal("bad_arguments", "provider event filter is not a JSON object"));
    EXPECT_EQ(bridge->emit_provider_event(provider_token, "t", "t.x", "", 0, 1, "tick", "[]", ""),
              refusal("bad_arguments", "provider event payload is not a JSON object"));
    // Configures again without a receiver; the token and the grants stay as before.
    configure(*bridge, "");
    // Namespace, receiver and filter are all wrong here, and the namespace is reported.
    EXPECT_EQ(bridge->subscribe_provider_events(provider_token, "u", "t.x", "", "tick", "[]", 0),
              refusal("bad_arguments", "provider namespace 'u' is not granted to this worker"));
    // With the namespace granted, the missing receiver is reported ahead of the bad filter.
    EXPECT_EQ(bridge->subscribe_provider_events(provider_token, "t", "t.x", "", "tick", "[]", 0),
              refusal("provider_unavailable", "provider event host receiver is not configured"));
}

// The _impl form takes a callback to run in the middle of the call, which makes this race
// repeatable without threads.
TEST_F(remote_provider_bridge, a_clear_or_new_token_while_the_router_accepts_leaves_no_subscription)
{
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
    };
    // Both callbacks end the configuration under which the call was admitted: one removes it, the
    // other replaces its token.
    const std::vector<Case> cases = {
        {"clear", [&] { bridge->clear(); }},
        {"a new token",
         [&] {
             QVX_Corvix_provider_bridge_config config = provider_bridge_config(fixture.router, host_name);
             config.token = std::string(64, 'b');
             bridge->configure(std::move(config));
         }},
    };
    for (const Case& c : cases) {
        // Needed for each case, because the one before leaves the bridge cleared or with a
        // different token, and provider_token would then be refused at the start.
        configure(*bridge);
        const std::string reply = bridge->subscribe_provider_events_impl(provider_token, "t", "t.x", "", "tick",
                                                                         "{}", 0, c.meanwhile);
        // The message is not the invalid-token one: the token had already passed when the change
        // happened. What the bridge noticed is that its configuration is no longer the one it
        // started with.
        EXPECT_EQ(reply, refusal("provider_unavailable", "provider bridge is not available")) << c.name;
        // The router had accepted the subscription, so the refused call must also have taken it
        // back.
        EXPECT_EQ(deliveries(), 0) << c.name;
    }
}

// Two bridges share one router and one receiving host, so only the bridge's own bookkeeping can
// tell their subscriptions apart.
TEST_F(remote_provider_bridge, clear_releases_the_bridge_s_own_subscriptions_and_nothing_else)
{
    configure(*bridge);
    other.emplace();
    configure(*other);
    const std::uint64_t first = subscribe(*bridge);
    subscribe(*bridge);
    const std::uint64_t foreign = subscribe(*other);
    // Two subscriptions of this bridge and one of the other.
    EXPECT_EQ(deliveries(), 3);
    const std::string not_held = refusal("unknown_subscription", "provider event subscription " +
                                                                     std::to_string(foreign) + " is not registered");
    // The id exists in the router, and the token is valid, yet the bridge answers as for an
    // unknown id because it did not make that subscription itself.
    EXPECT_EQ(bridge->unsubscribe_provider_events(provider_token, foreign), not_held);
    EXPECT_EQ(deliveries(), 3);
    bridge->clear();
    // Only the other bridge's subscription is left: 3 - 2 = 1.
    EXPECT_EQ(deliveries(), 1);
    // Clearing twice changes nothing, as the later count of 1 confirms.
    bridge->clear();
    configure(*bridge);
    // Configuring again does not bring back the ids that were held before the clear.
    EXPECT_EQ(bridge->unsubscribe_provider_events(provider_token, first),
              refusal("unknown_subscription",
                      "provider event subscription " + std::to_string(first) + " is not registered"));
    EXPECT_EQ(deliveries(), 1);
    // The owner can still release it after the refused attempt and both clears.
    EXPECT_EQ(other->unsubscribe_provider_events(provider_token, foreign),
              "{\"error\":\"\",\"error_code\":\"\",\"ok\":true,\"payload\":null}");
    EXPECT_EQ(deliveries(), 0);
}

// Each case is one cycle: subscribe, publish with the given answer, publish again with a plain
// success to see whether the subscription survived, then unsubscribe.
TEST_F(remote_provider_bridge, the_host_s_answer_decides_the_delivery_and_whether_the_subscription_stays)
{
    struct Case {
        const char* name;
        std::string answer;
        const char* code;
        const char* message;
        // Whether the subscription is still in the router after the delivery. It follows the
        // unsubscribe flag and not success: the stale answer fails and still ends it.
        bool stays;
    };
    // The code counts only as a whole number, so a missing one, the text "0" and 2.5 all give
    // handler_failed. The flag counts only as a boolean, so 1 leaves the subscription in place. A
    // text that is no JSON object is treated like one without a code.
    const std::vector<Case> cases = {
        {"success, unsubscribe", "{\"host_code\":0,\"unsubscribe_after_delivery\":true}", "", "", false},
        {"stale, unsubscribe", "{\"host_code\":4,\"unsubscribe_after_delivery\":true}", "stale_target",
         "provider event delivery used a stale generation", false},
        {"refusal text", "ERROR: Hosted worker host is shutting down", "handler_failed",
         "provider event delivery failed", true},
        {"flag 1, not a boolean", "{\"host_code\":0,\"unsubscribe_after_delivery\":1}", "", "", true},
        {"empty object", "{}", "handler_failed", "provider event delivery failed", true},
        {"code as text", "{\"host_code\":\"0\"}", "handler_failed", "provider event delivery failed", true},
        {"code 2.5", "{\"host_code\":2.5}", "handler_failed", "provider event delivery failed", true},
        {"not running", "{\"host_code\":1,\"unsubscribe_after_delivery\":false}", "provider_unavailable",
         "provider event receiver is not available", true},
        {"bad arguments", "{\"host_code\":3}", "bad_arguments", "provider event delivery rejected invalid arguments",
         true},
        {"queue full", "{\"host_code\":6}", "backpressure", "provider event delivery queue is full", true},
        {"an array", "[0]", "handler_failed", "provider event delivery failed", true},
    };
    configure(*bridge);
    for (const Case& c : cases) {
        // A fresh subscription per case. The previous one is gone by then, ended by its answer or
        // by the unsubscribe below, so the count after it can only be 0 or 1.
        const std::uint64_t id = subscribe(*bridge);
        answer_deliveries(c.answer);
        const QVX_control_result result = fixture.router->publish_provider_event(tick());
        // An empty expected code stands for success.
        EXPECT_EQ(result.ok, std::string(c.code).empty()) << c.name;
        EXPECT_EQ(result.error_code.toStdString(), c.code) << c.name;
        EXPECT_EQ(result.message.toStdString(), c.message) << c.name;
        // Restores a successful answer; otherwise the next count would be -1 for the failing
        // cases, whether or not the subscription is still there.
        answer_deliveries("{\"host_code\":0}");
        EXPECT_EQ(deliveries(), c.stays ? 1 : 0) << c.name;
        // The bridge still holds an id the host ended: the router answers for it, and it stays held.
        const std::string unsubscribed = bridge->unsubscribe_provider_events(provider_token, id);
        EXPECT_EQ(object_of(unsubscribed).value("ok").toBool(), c.stays) << c.name;
        if (!c.stays) {
            // If the bridge had dropped the id after the first attempt, it would answer for
            // itself; the identical text shows that the router is asked again.
            EXPECT_EQ(bridge->unsubscribe_provider_events(provider_token, id), unsubscribed) << c.name;
        }
    }
}

// The subscription keeps the token of its own time. Giving the bridge a new one neither ends the
// subscription nor changes what its deliveries carry.
TEST_F(remote_provider_bridge, deliveries_carry_the_event_and_the_token_their_subscription_was_made_with)
{
    configure(*bridge);
    const std::uint64_t id = subscribe(*bridge);
    QVX_Corvix_provider_bridge_config renewed = provider_bridge_config(fixture.router, host_name);
    renewed.token = std::string(64, 'c');
    // Replaces the token after the subscription is complete. In contrast to a change during the
    // subscribe call, this leaves it alive.
    bridge->configure(std::move(renewed));
    QVX_control_provider_event event = tick(4);
    event.instance_id = QStringLiteral("i2");
    // The largest 64-bit value, which a double would round to 2^64. It arrives unchanged only if
    // it is never handled as a JSON number.
    event.sequence = 18446744073709551615u;
    event.correlation_id = QStringLiteral("c-9");
    event.payload = {{QStringLiteral("i"), 4}, {QStringLiteral("s"), QStringLiteral("ü")}};
    ASSERT_TRUE(fixture.router->publish_provider_event(event).ok);
    const QJsonObject last = object_of(host->deliveries()).value("last").toObject();
    EXPECT_EQ(last.value("token").toString().toStdString(), provider_token);
    EXPECT_EQ(last.value("namespace"), "t");
    EXPECT_EQ(last.value("class_id"), "t.x");
    EXPECT_EQ(last.value("instance_id"), "i2");
    // The event names no lease generation; the router's current one for the class is delivered.
    EXPECT_EQ(last.value("lease_generation").toInt(), 1);
    EXPECT_EQ(last.value("subscription_id").toString().toULongLong(), id);
    // The event's sequence arrives under this key, as text.
    EXPECT_EQ(last.value("emitter"), "18446744073709551615");
    EXPECT_EQ(last.value("event_type"), "tick");
    // The payload travels as compact JSON text with "ü" as itself, not as an escape.
    EXPECT_EQ(last.value("payload"), QStringLiteral("{\"i\":4,\"s\":\"ü\"}"));
    EXPECT_EQ(last.value("correlation_id"), "c-9");
}

// The receiver's name is well formed, but no host has been published under it.
TEST_F(remote_provider_bridge, a_receiver_that_is_not_published_fails_the_delivery_unsent)
{
    configure(*bridge, provider_peer_name(77));
    subscribe(*bridge);
    const QVX_control_result result = fixture.router->publish_provider_event(tick());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error_code, "provider_unavailable");
    // Worded differently from the reply to a host that answers "not running", which lacks the word
    // "host", so the two causes can be told apart.
    EXPECT_EQ(result.message, "provider event host receiver is not available");
    // The fixture's own host is running under another name and must not have received the event in
    // place of the missing one.
    EXPECT_EQ(object_of(host->deliveries()).value("count").toInt(), 0);
    bridge->clear();
}

} // namespace
} // namespace qvx::test
