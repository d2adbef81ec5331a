#include "tests/control/router_fixture.h"

#include <stdexcept>

using namespace qvx;
using namespace control_test;

namespace {

constexpr auto instance_scope = QVX_control_target_scope::instance_scope;
constexpr auto class_scope = QVX_control_target_scope::class_scope;

// Class b.x of group "b": actions and states at both scopes, instances a and b.
class control_router_calls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(group.register_provider_class(class_descriptor("b.x")).ok);
        ASSERT_TRUE(group.register_instance_enumerator("b.x", listing({"a", "b"})).ok);
        group.register_action("b.x", action("x"), [](const QVX_control_call& call) {
            return QVX_control_result::success(QVariantMap{{"args", call.arguments}});
        });
        group.register_action("b.x", action("open", instance_scope), [this](const QVX_control_call& call) {
            last_call = call;
            return QVX_control_result::success(call.target.instance_id);
        });
        group.register_state_provider("b.x", state("s"), [](const QVX_control_call&) {
            return QVX_control_result::success(QVariantMap{{"big", QString(70000, u'b')}});
        });
        group.register_state_provider("b.x", state("only_class"), ok_handler);
        group.register_action("b.x", action("boom"), [](const QVX_control_call&) -> QVX_control_result {
            throw std::runtime_error("kaboom");
        });
        group.register_action("b.x", action("empty_failure"), [](const QVX_control_call&) {
            return QVX_control_result::failure(QString(), {});
        });
        group.register_action("b.x", action("long_failure"), [](const QVX_control_call&) {
            return QVX_control_result::failure(QString(5000, u'm'), {});
        });
        group.register_action("b.x", action("own_failure"), [](const QVX_control_call&) {
            QVX_control_result failure = QVX_control_result::failure("mine", QVariantMap{{"d", 1}});
            failure.error_code = "my_code";
            return failure;
        });
        group.register_async_action(
            "b.x", action("later"),
            [this](const QVX_control_call&, std::shared_ptr<QVX_control_deferred_reply> reply) {
                held = std::move(reply);
            });
        ASSERT_TRUE(group.registration_result().ok()) << group.registration_result().message().toStdString();
    }

    QVX_control_router router;
    QVX_control_provider_group group = router.make_provider_group("b");
    QVX_control_call last_call;
    std::shared_ptr<QVX_control_deferred_reply> held;
};

struct Completion_log {
    QList<QVX_control_result> results;
    QVX_control_completion sink()
    {
        return [this](QVX_control_result result) { results.append(std::move(result)); };
    }
};

}

TEST_F(control_router_calls, every_refusal_is_a_result_with_its_exact_text)
{
    const int stale = int(router.provider_class_lease_generation("b.x")) + 1;
    const struct {
        const char* what;
        std::function<QVX_control_result()> route;
        const char* code;
        QString message;
    } cases[] = {
        {"class id", [&] { return call(router, class_target("A.x"), "x"); }, "bad_arguments",
         "invalid provider class id 'A.x'"},
        {"name", [&] { return call(router, class_target("b.x"), "9x"); }, "bad_arguments",
         "invalid action name '9x'"},
        {"state name", [&] { return router.read_state(class_target("b.x"), "9x", {}, {}, {}, 0); },
         "bad_arguments", "invalid state provider name '9x'"},
        {"incompatible arguments",
         [&] {
             return call(router, class_target("b.x"), "x", {{"b", QByteArray("b")}});
         },
         "bad_arguments", "action 'x' received non-JSON-compatible arguments"},
        {"oversized arguments",
         [&] {
             return call(router, class_target("b.x"), "x", {{"a", QString(65537 - 8, u'a')}});
         },
         "payload_too_large", "action 'x' received oversized arguments"},
        {"instance id", [&] { return call(router, qvx_control_instance_target("b.x", "a b", 0), "open"); },
         "bad_arguments", "invalid instance id 'a b'"},
        {"unknown class", [&] { return call(router, class_target("q.x"), "x"); }, "unknown_class",
         "provider class 'q.x' is not registered"},
        {"negative generation", [&] { return call(router, class_target("b.x", -1), "x"); }, "bad_arguments",
         "invalid lease generation -1 for provider class 'b.x'"},
        {"stale generation", [&] { return call(router, class_target("b.x", stale), "x"); }, "stale_target",
         QStringLiteral("target for provider class 'b.x' has stale lease generation %1").arg(stale)},
        {"other kind", [&] { return call(router, class_target("b.x"), "s"); }, "target_scope_mismatch",
         "'s' is a state provider, not an action, on 'b.x'"},
        {"other scope",
         [&] {
             return router.read_state(qvx_control_instance_target("b.x", "a", 0), "only_class", {}, {}, {},
                                      0);
         },
         "target_scope_mismatch",
         "state provider 'only_class' is not registered for instance targets on 'b.x'"},
        {"unknown scope",
         [&] {
             QVX_control_target target = class_target("b.x");
             target.scope = QVX_control_target_scope(2);
             return call(router, target, "x");
         },
         "target_scope_mismatch", "action 'x' is not registered for unknown targets on 'b.x'"},
        {"unknown action", [&] { return call(router, class_target("b.x"), "nothing"); }, "unknown_action",
         "action 'nothing' is not registered for provider class 'b.x'"},
        {"unknown state", [&] { return router.read_state(class_target("b.x"), "nothing", {}, {}, {}, 0); },
         "unknown_state", "state provider 'nothing' is not registered for provider class 'b.x'"},
        {"unknown instance",
         [&] { return call(router, qvx_control_instance_target("b.x", "zz", 0), "open"); },
         "unknown_instance", "No live b.x instance has id zz."},
        {"handler threw", [&] { return call(router, class_target("b.x"), "boom"); }, "handler_failed",
         "action 'boom' handler threw: kaboom"},
        {"empty failure", [&] { return call(router, class_target("b.x"), "empty_failure"); },
         "handler_failed", "action 'empty_failure' handler failed"},
        {"long failure", [&] { return call(router, class_target("b.x"), "long_failure"); },
         "payload_too_large", "action 'long_failure' returned an oversized failure error"},
        {"oversized state", [&] { return router.read_state(class_target("b.x"), "s", {}, {}, {}, 0); },
         "payload_too_large", "state provider 's' returned an oversized payload"},
        {"deferred called directly", [&] { return call(router, class_target("b.x"), "later"); },
         "provider_error", "action 'later' requires asynchronous dispatch"},
        {"own code kept", [&] { return call(router, class_target("b.x"), "own_failure"); }, "my_code",
         "mine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QVX_control_result result;
        ASSERT_NO_THROW(result = c.route());
        expect_failure(result, c.code, c.message);
    }
    EXPECT_EQ(call(router, class_target("b.x"), "own_failure").payload.toMap().value("d").toInt(), 1);
}

TEST_F(control_router_calls, a_routed_call_reaches_the_handler_as_the_caller_gave_it)
{
    const int generation = router.provider_class_lease_generation("b.x");
    QVX_control_call_context context;
    context.caller_session_id = "s1";
    const QVX_control_result result = router.call_action(qvx_control_instance_target("b.x", "b", generation),
                                                         "open", {{"k", 1}}, "req", context, 0);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.payload.toString(), "b");
    EXPECT_EQ(last_call.provider_namespace, "b");
    EXPECT_EQ(last_call.request_id, "req");
    EXPECT_EQ(last_call.context.caller_session_id, "s1");
    EXPECT_EQ(last_call.deadline_ns_from_now, 0u);
    EXPECT_EQ(last_call.arguments.value("k").toInt(), 1);

    // A class-scope target's instance id is neither checked nor used; it reaches the provider.
    QVX_control_target target = class_target("b.x");
    target.instance_id = "not an id";
    EXPECT_TRUE(call(router, target, "x").ok);
}

TEST_F(control_router_calls, deferred_actions_answer_through_the_reply)
{
    Completion_log log;
    const auto reply =
        router.call_action_async(class_target("b.x"), "later", {}, {}, {}, 60'000'000'000ULL, log.sink());
    ASSERT_TRUE(reply);
    EXPECT_TRUE(log.results.isEmpty());
    ASSERT_TRUE(held->try_start());
    held->complete(QVX_control_result::success(QVariantMap{{"done", true}}));
    ASSERT_EQ(log.results.size(), 1);
    EXPECT_TRUE(log.results[0].ok);

    // The completion is normalised like a synchronous result.
    Completion_log failed;
    ASSERT_TRUE(
        router.call_action_async(class_target("b.x"), "later", {}, {}, {}, 60'000'000'000ULL, failed.sink()));
    held->complete(QVX_control_result::failure(QString(), {}));
    ASSERT_EQ(failed.results.size(), 1);
    expect_failure(failed.results[0], "handler_failed", "action 'later' handler failed");
}

TEST_F(control_router_calls, deferred_deadlines_must_be_positive_signed_values)
{
    const std::pair<quint64, bool> cases[] = {
        {0, false}, {quint64(1) << 63, false}, {~quint64(0), false}, {(quint64(1) << 63) - 1, true}};
    for (const auto& [deadline, accepted] : cases) {
        Completion_log log;
        const auto reply =
            router.call_action_async(class_target("b.x"), "later", {}, {}, {}, deadline, log.sink());
        EXPECT_EQ(reply != nullptr, accepted) << deadline;
        if (accepted) {
            EXPECT_TRUE(log.results.isEmpty());
            // Clamped to the largest time point rather than wrapped into the past.
            EXPECT_TRUE(held->try_start());
            EXPECT_GT(held->remaining_ns(), 0);
        } else {
            ASSERT_EQ(log.results.size(), 1) << deadline;
            expect_failure(log.results[0], "bad_arguments",
                           "deferred action requires a valid positive deadline");
        }
    }
}

TEST_F(control_router_calls, a_deferred_answer_after_its_deadline_is_expired)
{
    Completion_log log;
    ASSERT_TRUE(router.call_action_async(class_target("b.x"), "later", {}, {}, {}, 1'000'000, log.sink()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    while (std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    held->complete(QVX_control_result::success(1));
    ASSERT_EQ(log.results.size(), 1);
    expect_failure(log.results[0], "deadline_expired", "Request deadline expired.");
}

TEST_F(control_router_calls, clear_cancels_a_pending_reply_once)
{
    Completion_log log;
    ASSERT_TRUE(
        router.call_action_async(class_target("b.x"), "later", {}, {}, {}, 60'000'000'000ULL, log.sink()));
    group.clear();
    held->complete(QVX_control_result::success(1));
    group.clear();
    ASSERT_EQ(log.results.size(), 1);
    expect_failure(log.results[0], "provider_unavailable", "Provider is no longer available.");
}

TEST_F(control_router_calls, async_on_a_synchronous_action_completes_before_returning)
{
    Completion_log log;
    EXPECT_FALSE(router.call_action_async(class_target("b.x"), "x", {{"a", 1}}, {}, {}, 0, log.sink()));
    ASSERT_EQ(log.results.size(), 1);
    EXPECT_TRUE(log.results[0].ok);
    EXPECT_FALSE(router.call_action_async(class_target("b.x"), "x", {}, {}, {}, 0, {}));
}

TEST(control_router_deferred, a_throwing_deferred_handler_finishes_the_reply_with_the_failure)
{
    QVX_control_router router;
    QVX_control_provider_group group = router.make_provider_group("b");
    group.register_provider_class(class_descriptor("b.x"));
    group.register_async_action("b.x", action("later"),
                                [](const QVX_control_call&, std::shared_ptr<QVX_control_deferred_reply>) {
                                    throw std::runtime_error("no");
                                });
    Completion_log log;
    const auto reply =
        router.call_action_async(class_target("b.x"), "later", {}, {}, {}, 1'000'000'000, log.sink());
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->finished());
    ASSERT_EQ(log.results.size(), 1);
    expect_failure(log.results[0], "handler_failed", "action 'later' handler threw: no");
}

// A caller's completion that throws while clear() cancels its reply must not stop the clear, nor
// escape a handle's destructor.
TEST(control_router_deferred, a_throwing_completion_during_clear_is_contained)
{
    QVX_control_router router;
    std::vector<std::shared_ptr<QVX_control_deferred_reply>> held;
    Completion_log log;
    {
        QVX_control_provider_group group = router.make_provider_group("b");
        group.register_provider_class(class_descriptor("b.x"));
        std::function<void()> withdraw;
        group.register_async_action(
            "b.x", action("later"),
            [&held](const QVX_control_call&, std::shared_ptr<QVX_control_deferred_reply> reply) {
                held.push_back(std::move(reply));
            },
            &withdraw);
        const auto thrower = [](QVX_control_result) { throw std::runtime_error("caller broke"); };
        ASSERT_TRUE(
            router.call_action_async(class_target("b.x"), "later", {}, {}, {}, 1'000'000'000'000, thrower));
        ASSERT_TRUE(router.call_action_async(class_target("b.x"), "later", {}, {}, {}, 1'000'000'000'000,
                                             log.sink()));
        ASSERT_TRUE(
            router.call_action_async(class_target("b.x"), "later", {}, {}, {}, 1'000'000'000'000, thrower));
        EXPECT_NO_THROW(withdraw());
        EXPECT_EQ(log.results.size(), 1);

        group.register_async_action(
            "b.x", action("later"),
            [&held](const QVX_control_call&, std::shared_ptr<QVX_control_deferred_reply> reply) {
                held.push_back(std::move(reply));
            });
        ASSERT_TRUE(
            router.call_action_async(class_target("b.x"), "later", {}, {}, {}, 1'000'000'000'000, thrower));
        ASSERT_TRUE(router.call_action_async(class_target("b.x"), "later", {}, {}, {}, 1'000'000'000'000,
                                             log.sink()));
    }
    ASSERT_EQ(log.results.size(), 2);
    expect_failure(log.results[1], "provider_unavailable", "Provider is no longer available.");
    for (const auto& reply : held)
        EXPECT_TRUE(reply->finished());
}
