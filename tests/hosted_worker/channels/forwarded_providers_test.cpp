// Providers the worker implements, mounted into the session's router and answered by a worker running in a
// real worker host: what the plug-in receives, the refusals made before any call, the bound on calls in
// flight, enumeration answers that are no page, and the provider bridge's name and token for each start.
#include "channels_fixture.h"
#include "control/control_router.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "tests/corvix/support/test_seed.h"
#include "tests/hosted_worker/plugin_fixture.h"
#include "tests/hosted_worker/support/log_capture.h"

#include <corvix/detail/coordinator_calls.h>

#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace hosted_worker_test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Access = qvx::Hosted_worker_session_test_access;

const QString provider_namespace = QStringLiteral("worker");
const QString clock_class = QStringLiteral("worker.clock");
constexpr quint64 five_seconds_ns = 5'000'000'000ULL;

qvx::QVX_control_forwarded_provider_export clock_export()
{
    qvx::QVX_control_forwarded_provider_export provider_export;
    provider_export.append(qvx::QVX_control_provider_class_export()
                               .id(clock_class)
                               .set_enumerable_instances(true)
                               .class_action("tick", "", {}, "")
                               .class_state("time", "", {}, ""));
    return provider_export;
}

qvx::QVX_control_call_context caller()
{
    qvx::QVX_control_call_context context;
    context.caller_session_id = QStringLiteral("app");
    context.caller_worker_generation = 9;
    return context;
}

QStringList provider_request_lines(const QStringList& journal)
{
    return journal.filter(QStringLiteral("qvx_on_provider_request"));
}

class hosted_worker_channels_providers : public Channels_fixture {
protected:
    void mount()
    {
        group = session->mount_forwarded_provider(provider_namespace, clock_export());
        ASSERT_TRUE(group.registration_result().ok());
        router = session->provider_router();
        ASSERT_TRUE(router);
    }

    qvx::QVX_control_result tick(quint64 deadline_ns = five_seconds_ns) const
    {
        return router->call_action(qvx::qvx_control_class_target(clock_class, 0), "tick", {{"n", 1}}, "r1",
                                   caller(), deadline_ns);
    }

    qvx::QVX_control_provider_group group;
    std::shared_ptr<qvx::QVX_control_router> router;
};

TEST_F(hosted_worker_channels_providers, router_grants_and_mounts_change_only_while_idle)
{
    Log_capture log;
    session->set_provider_namespace_grants({"a", "", "b", "a"});
    session->set_provider_emit_namespace_grants({"", "e", "e"});
    EXPECT_EQ(session->provider_namespace_grants(), (QStringList{"a", "b"}));
    EXPECT_EQ(session->provider_emit_namespace_grants(), (QStringList{"e"}));
    EXPECT_FALSE(session->provider_router());
    ASSERT_NO_FATAL_FAILURE(mount());
    EXPECT_TRUE(session->has_forwarded_provider_registrations());
    const auto other = std::make_shared<qvx::QVX_control_router>();
    session->set_provider_router(other);
    EXPECT_EQ(session->provider_router(), router);
    EXPECT_EQ(log.count_containing("Ignoring provider router update after forwarded providers were mounted"), 1);

    Access::state(*session).phase.store(1);
    session->set_provider_namespace_grants({"c"});
    session->set_provider_emit_namespace_grants({"c"});
    session->set_provider_router(other);
    const qvx::QVX_control_provider_group refused = session->mount_forwarded_provider("late", clock_export());
    ASSERT_EQ(refused.registration_result().failures.size(), 1);
    EXPECT_EQ(refused.registration_result().failures[0].error_code, "provider_error");
    EXPECT_EQ(refused.registration_result().failures[0].message,
              "forwarded providers must be mounted before hosted worker start");
    EXPECT_EQ(session->provider_namespace_grants(), (QStringList{"a", "b"}));
    EXPECT_EQ(session->provider_emit_namespace_grants(), (QStringList{"e"}));
    EXPECT_EQ(session->provider_router(), router);
    for (const char* warning : {"Ignoring provider namespace grant update after hosted worker start",
                                "Ignoring provider emit namespace grant update after hosted worker start",
                                "Ignoring provider router update after hosted worker start",
                                "Rejecting forwarded provider mount after hosted worker start:forwarded providers "
                                "must be mounted before hosted worker start"})
        EXPECT_EQ(log.count_containing(warning), 1) << warning;

    Access::state(*session).phase.store(0);
    session->clear_forwarded_provider_registrations();
    EXPECT_FALSE(session->has_forwarded_provider_registrations());
    EXPECT_EQ(router->provider_class_lease_generation(clock_class), 0);
    session->set_provider_router(other);
    EXPECT_EQ(session->provider_router(), other);
}

TEST_F(hosted_worker_channels_providers, a_router_call_reaches_the_plugin_with_its_caller_and_brings_back_its_answer)
{
    ASSERT_NO_FATAL_FAILURE(mount());
    ASSERT_NO_FATAL_FAILURE(start(
        "tp_provider", {{"provider_response", QJsonObject{{"host_code", 0}, {"payload", R"({"t":5})"}}}}));
    const qvx::QVX_control_result action = tick();
    ASSERT_TRUE(action.ok) << action.message.toStdString();
    EXPECT_EQ(action.payload.toMap(), (QVariantMap{{"t", 5}}));
    const qvx::QVX_control_result state = router->read_state(qvx::qvx_control_class_target(clock_class, 0), "time",
                                                             {}, "r2", caller(), five_seconds_ns);
    ASSERT_TRUE(state.ok) << state.message.toStdString();

    const QStringList requests = provider_request_lines(journal_lines());
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].contains(R"(kind=1 )")) << requests[0].toStdString();
    EXPECT_TRUE(requests[0].contains(R"(ns=worker class=worker.clock instance=(null) name=tick payload={"n":1})"))
        << requests[0].toStdString();
    EXPECT_TRUE(requests[0].contains("request_id=r1")) << requests[0].toStdString();
    EXPECT_TRUE(requests[0].contains("caller=app/9/")) << requests[0].toStdString();
    EXPECT_TRUE(requests[1].contains(R"(kind=2 )")) << requests[1].toStdString();
    EXPECT_TRUE(requests[1].contains("name=time")) << requests[1].toStdString();
}

TEST_F(hosted_worker_channels_providers, calls_without_a_worker_or_a_usable_deadline_are_refused_before_any_call)
{
    ASSERT_NO_FATAL_FAILURE(mount());
    qvx::QVX_control_result result = tick();
    EXPECT_EQ(result.error_code, "provider_unavailable");
    EXPECT_EQ(result.message, "hosted worker session is not running");

    ASSERT_NO_FATAL_FAILURE(start("tp_provider", {{"provider_response", QJsonObject{{"host_code", 0}}}}));
    for (const quint64 deadline : {0ULL, 1ULL << 63, ~0ULL}) {
        result = tick(deadline);
        EXPECT_EQ(result.error_code, "bad_arguments") << deadline;
        EXPECT_EQ(result.message, "provider request deadline_ns_from_now must be a positive representable deadline");
    }
    EXPECT_TRUE(provider_request_lines(journal_lines()).isEmpty());
    EXPECT_TRUE(tick().ok);

    // The session's destruction withdraws its mount from the router, which then knows no such class.
    ASSERT_TRUE(session->stop());
    session.reset();
    result = tick();
    EXPECT_EQ(result.error_code, "unknown_class");
    EXPECT_EQ(result.message, "provider class 'worker.clock' is not registered") << result.message.toStdString();
}

TEST_F(hosted_worker_channels_providers, a_fifth_call_while_four_block_is_backpressured_at_once)
{
    ASSERT_NO_FATAL_FAILURE(mount());
    start("tp_provider", {{"provider_response", QJsonObject{{"host_code", 0}}},
                          {"sleep_ms", QJsonObject{{"qvx_on_provider_request", 1000}}}});
    const auto gate = session->rpc_gate_snapshot();
    std::vector<std::thread> blocked;
    std::array<bool, 4> answered{};
    for (std::size_t index = 0; index < answered.size(); ++index)
        blocked.emplace_back([&, index] { answered[index] = tick(30 * five_seconds_ns).ok; });
    const auto began = Clock::now();
    while (gate->in_flight() < 4 && Clock::now() - began < 10s)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(gate->in_flight(), 4);
    const qvx::QVX_control_result fifth = tick();
    // None of the four has been answered yet: the fifth did not wait for a slot to come free.
    EXPECT_EQ(gate->in_flight(), 4);
    EXPECT_EQ(fifth.error_code, "backpressure");
    EXPECT_EQ(fifth.message, "Hosted worker RPC dispatcher is backpressured");
    for (std::thread& thread : blocked)
        thread.join();
    EXPECT_EQ(answered, (std::array<bool, 4>{true, true, true, true}));
}

TEST_F(hosted_worker_channels_providers, enumeration_answers_become_pages_or_handler_failures)
{
    struct Case {
        QString answer;
        QString failure;
    };
    const Case cases[] = {
        {R"({"provider_class":"worker.clock"})", "provider instance enumeration response is missing instances"},
        {R"([1])", "provider instance enumeration response is not an object"},
        {R"({"instances":[1]})", "provider instance enumeration response contains a non-object instance"},
        {R"({"instances":[{"id":"a","metadata":[]}]})",
         "provider instance enumeration response contains non-object metadata"},
        {R"({"instances":[{"id":"a","label":"A","metadata":null},{"id":"b","metadata":{"k":1}}],)"
         R"("next_cursor":null})",
         QString()},
    };
    ASSERT_NO_FATAL_FAILURE(mount());
    qvx::QVX_control_instance_page_request request;
    request.request_id = "e1";
    request.provider_class = clock_class;
    request.limit = 10;
    request.cursor = "c";
    request.deadline_ns_from_now = five_seconds_ns;
    for (const Case& c : cases) {
        if (session->running()) {
            ASSERT_TRUE(session->stop());
        }
        ASSERT_NO_FATAL_FAILURE(start(
            "tp_provider", {{"provider_response", QJsonObject{{"host_code", 0}, {"payload", c.answer}}}}));
        const qvx::QVX_control_result routed = router->enumerate_instances(request);
        if (c.failure.isEmpty()) {
            const qvx::QVX_control_instance_page page =
                session->forward_provider_instance_enumeration_request(provider_namespace, request, router);
            EXPECT_FALSE(page.failed);
            EXPECT_EQ(page.provider_class, clock_class);
            EXPECT_EQ(page.next_cursor, QString());
            ASSERT_EQ(page.instances.size(), 2);
            EXPECT_EQ(page.instances[0].label, "A");
            EXPECT_EQ(page.instances[1].metadata, (QVariantMap{{"k", 1}}));
            EXPECT_TRUE(routed.ok) << routed.message.toStdString();
            continue;
        }
        EXPECT_EQ(routed.error_code, "handler_failed") << c.answer.toStdString();
        try {
            session->forward_provider_instance_enumeration_request(provider_namespace, request, router);
            ADD_FAILURE() << "no throw for " << c.answer.toStdString();
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), c.failure);
        }
    }
    // The worker received exactly the two page arguments.
    const QStringList requests = provider_request_lines(journal_lines());
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_TRUE(requests.last().contains(R"(kind=3 )")) << requests.last().toStdString();
    EXPECT_TRUE(requests.last().contains(R"(payload={"cursor":"c","limit":10})")) << requests.last().toStdString();
}

// Random texts as the worker's enumeration answer, from a scripted stand-in for the host: each comes back as a
// page, a failure with one of the router's codes, or the router's handler failure.
TEST_F(hosted_worker_channels_providers, seeded_random_enumeration_answers_give_only_pages_or_coded_failures)
{
    ASSERT_NO_FATAL_FAILURE(mount());
    const QString answer_file = tmpdir.filePath("answer");
    ASSERT_NO_FATAL_FAILURE(run_against_scripted_host(answer_file));
    Access::state(*session).forwarding->set_bridge_identity({"bridge", QString(64, 'a')});
    std::mt19937 random(corvix::test::announced_test_seed());
    const auto pick = [&random](std::initializer_list<const char*> choices) {
        return std::string(*(choices.begin() + random() % choices.size()));
    };
    // Half are well-formed answers around a random page, half random pieces of text.
    const auto random_answer = [&] {
        std::string answer;
        if (random() % 2 == 0) {
            const int length = static_cast<int>(random() % 8);
            for (int piece = 0; piece < length; ++piece)
                answer += pick({R"({"host_code":)", "0", "7", "[", "]", "{", "}", ",", ":", "null", R"("x")", "\xff"});
            return answer;
        }
        std::string instances = "[";
        const int count = static_cast<int>(random() % 4);
        for (int index = 0; index < count; ++index)
            instances += (index ? "," : "") + pick({R"({"id":"a"})", R"({"id":"b","metadata":null})",
                                                     R"({"id":"c","metadata":{"k":1}})", R"({"metadata":[]})", "1",
                                                     R"("x")", "null", R"({"id":"a","label":2})"});
        instances += "]";
        const std::string page = pick({"{", "{\"provider_class\":\"worker.clock\",", "{\"next_cursor\":null,",
                                       "{\"next_cursor\":\"n\","}) +
                                 pick({"\"instances\":", "\"other\":"}) + instances + "}";
        const std::string payload = pick({"", "[1]", "null", "7"}).empty() ? page : pick({"[1]", "null", "7"});
        return R"({"host_code":)" + pick({"0", "0", "3", "7", "\"0\""}) + R"(,"payload":)" + payload + "}";
    };
    // Every code the router names.
    QSet<QString> codes;
    for (int code = 0; code <= static_cast<int>(qvx::QVX_control_error_code::unknown_subscription); ++code)
        codes.insert(qvx::qvx_control_error_code_name(static_cast<qvx::QVX_control_error_code>(code)));
    qvx::QVX_control_instance_page_request request;
    request.request_id = "e1";
    request.provider_class = clock_class;
    request.limit = 10;
    request.deadline_ns_from_now = five_seconds_ns;
    for (int round = 0; round < 200; ++round) {
        const std::string answer = random_answer();
        QFile file(answer_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(answer));
        file.close();
        const qvx::QVX_control_result routed = router->enumerate_instances(request);
        EXPECT_TRUE(routed.ok || codes.contains(routed.error_code))
            << answer << " gave " << routed.error_code.toStdString();
    }
}

// Untempers outputs of a 32-bit Mersenne Twister, so that the values it hands out next can be told.
std::uint32_t undo_right_shift(std::uint32_t value, int shift)
{
    std::uint32_t result = value;
    for (int round = 0; round < 32 / shift + 1; ++round)
        result = value ^ (result >> shift);
    return result;
}

std::uint32_t undo_left_shift(std::uint32_t value, int shift, std::uint32_t mask)
{
    std::uint32_t result = value;
    for (int round = 0; round < 32 / shift + 1; ++round)
        result = value ^ ((result << shift) & mask);
    return result;
}

std::mt19937 clone_of_shared_generator()
{
    std::ostringstream state;
    for (int index = 0; index < 624; ++index) {
        std::uint32_t value = QRandomGenerator::global()->generate();
        value = undo_right_shift(value, 18);
        value = undo_left_shift(value, 15, 0xefc60000U);
        value = undo_left_shift(value, 7, 0x9d2c5680U);
        value = undo_right_shift(value, 11);
        state << value << ' ';
    }
    std::mt19937 clone;
    std::istringstream(state.str()) >> clone;
    return clone;
}

TEST_F(hosted_worker_channels_providers, every_start_draws_a_bridge_token_the_shared_generator_does_not_foretell)
{
    ASSERT_NO_FATAL_FAILURE(mount());
    session->set_worker_dll_path(test_library("tp_provider"));
    QStringList tokens;
    for (int start = 0; start < 2; ++start) {
        std::mt19937 clone = clone_of_shared_generator();
        ASSERT_EQ(QRandomGenerator::global()->generate(), clone()) << "the shared generator was not cloned";
        QStringList foretold;
        for (int index = 0; index < 256; ++index)
            foretold.append(QStringLiteral("%1").arg(clone(), 8, 16, QLatin1Char('0')));
        Access::state(*session).host_instance_id = 1000 + start;
        Access::state(*session).host_name = QStringLiteral("host_%1").arg(start);
        ASSERT_TRUE(session->prepare_provider_bridge_for_start(session->worker_dll_path()))
            << session->last_error().toStdString();
        const qvx::Provider_bridge_identity bridge = Access::state(*session).forwarding->bridge_identity();
        EXPECT_EQ(bridge.name, QStringLiteral("qvx_provider_bridge_%1").arg(1000 + start));
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(bridge.token).hasMatch()) << bridge.token.toStdString();
        for (const QString& value : foretold)
            ASSERT_FALSE(bridge.token.contains(value)) << "the token follows from the shared generator";
        tokens.append(bridge.token);
    }
    EXPECT_NE(tokens[0], tokens[1]);
    session->reset_provider_bridge();
    EXPECT_TRUE(Access::state(*session).forwarding->bridge_identity().token.isEmpty());
}

// The bridge is published under the first free one of five names, the base and its "_1" to "_4"; a name another
// endpoint holds stays that endpoint's. With all five held the start is refused and nothing is left.
TEST_F(hosted_worker_channels_providers, the_bridge_takes_the_first_of_its_five_names_that_is_free)
{
    ASSERT_NO_FATAL_FAILURE(mount());
    session->set_worker_dll_path(test_library("tp_provider"));
    auto& state = Access::state(*session);
    const struct {
        int held;
        const char* suffix;
    } cases[] = {{0, ""}, {1, "_1"}, {4, "_4"}, {5, nullptr}};
    unsigned long long host = 2000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        state.host_instance_id = ++host;
        state.host_name = QStringLiteral("host_%1").arg(host);
        const std::string base = "qvx_provider_bridge_" + std::to_string(host);
        const auto name = [&](int attempt) { return attempt == 0 ? base : base + "_" + std::to_string(attempt); };
        std::vector<std::unique_ptr<qvx::QVX_Corvix_provider_bridge>> holders;
        for (int attempt = 0; attempt < c.held; ++attempt) {
            holders.push_back(std::make_unique<qvx::QVX_Corvix_provider_bridge>());
            ASSERT_TRUE(holders.back()->assign_name(name(attempt)));
        }

        const auto began = Clock::now();
        const bool prepared = session->prepare_provider_bridge_for_start(session->worker_dll_path());
        const auto took = Clock::now() - began;
        const qvx::Provider_bridge_identity bridge = state.forwarding->bridge_identity();
        if (c.suffix != nullptr) {
            ASSERT_TRUE(prepared) << session->last_error().toStdString();
            EXPECT_EQ(bridge.name.toStdString(), base + c.suffix);
            EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(bridge.token).hasMatch());
            ASSERT_TRUE(state.provider_bridge);
            EXPECT_EQ(corvix::detail::resolve_instance_at_coordinator(base + c.suffix),
                      state.provider_bridge->instance_id());
        } else {
            EXPECT_FALSE(prepared);
            EXPECT_EQ(session->last_error().toStdString(), "Failed to assign provider bridge name");
            EXPECT_TRUE(bridge.name.isNull());
            EXPECT_TRUE(bridge.token.isNull());
            EXPECT_FALSE(state.provider_bridge);
        }
        for (int attempt = 0; attempt < c.held; ++attempt)
            EXPECT_EQ(corvix::detail::resolve_instance_at_coordinator(name(attempt)), holders[attempt]->instance_id());
        // A pause after each name that was taken.
        EXPECT_GE(took, std::min(c.held, 4) * 50ms);
        session->reset_provider_bridge();
    }
}

// With no interprocess runtime no bridge can even be made: each attempt throws, and the start is refused with
// the last one's reason.
TEST(hosted_worker_channels_provider_bridge, a_bridge_that_cannot_be_made_refuses_the_start_with_its_reason)
{
    qvx::QVX_Hosted_worker_session session;
    session.set_provider_router(std::make_shared<qvx::QVX_control_router>());
    Access::state(session).host_instance_id = 7;
    Access::state(session).host_name = QStringLiteral("host_7");
    EXPECT_FALSE(session.prepare_provider_bridge_for_start(test_library("tp_provider")));
    EXPECT_EQ(session.last_error().toStdString(),
              "Failed to assign provider bridge name: Failed to create a Transceiver. Corvix is possibly not "
              "initialized.");
    const qvx::Provider_bridge_identity bridge = Access::state(session).forwarding->bridge_identity();
    EXPECT_TRUE(bridge.name.isNull());
    EXPECT_TRUE(bridge.token.isNull());
    EXPECT_FALSE(Access::state(session).provider_bridge);
}

}
}
