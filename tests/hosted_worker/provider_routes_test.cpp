#include "tests/hosted_worker/provider_fixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace hosted_worker_test {
namespace {

using Route = int (*)(void*, const qvx_provider_request_t*, qvx_provider_response_t*);

struct Answer {
    int code = -1;
    std::uint32_t host_code = 0;
    QByteArray payload;
    QByteArray error_code;
    QByteArray message;
};

Answer route(Route callable, void* context, const qvx_provider_request_t& request)
{
    qvx_provider_response_t response{};
    response.struct_size = sizeof response;
    Answer answer;
    answer.code = callable(context, &request, &response);
    answer.host_code = response.host_code;
    answer.payload = QByteArray(reinterpret_cast<const char*>(response.payload), response.payload_size);
    answer.error_code = response.error_code;
    answer.message = response.message;
    return answer;
}

struct Route_case {
    const char* name;
    const char* payload;
    const char* callable;
    std::uint64_t deadline_ns;
    std::uint32_t policy;
    const char* instance;
    int code;
};

TEST(hosted_worker_provider_routes, request_checks)
{
    Provider_fixture f;
    const auto& t = f.table();
    const std::uint64_t class_lease = f.resolve();
    const std::uint64_t instance_lease = f.resolve("a");
    const std::uint32_t generation = std::uint32_t(f.router->provider_class_lease_generation("qvx.test.counter"));
    const Route_case cases[] = {
        {"empty payload is an empty object", "", "echo", 1, 0, nullptr, 0},
        {"array payload", "[1]", "echo", 1, 0, nullptr, 3},
        {"external cancellation", "{}", "echo", 1, 2, nullptr, 3},
        {"deadline policy 1", "{}", "echo", 1, 1, nullptr, 0},
        {"no deadline", "{}", "echo", 0, 0, nullptr, 3},
        {"no callable name", "{}", "", 1, 0, nullptr, 3},
        {"instance of the lease", "{}", "poke", 1, 0, "a", 0},
        {"another instance", "{}", "poke", 1, 0, "b", 3},
        {"unknown action", "{}", "missing", 1, 0, nullptr, 2},
    };
    for (const Route_case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool on_instance = std::strcmp(c.callable, "poke") == 0;
        qvx_provider_request_t request = route_request(on_instance ? instance_lease : class_lease, generation, c.callable, c.payload);
        request.deadline_ns_from_now = c.deadline_ns;
        request.instance_id = c.instance;
        qvx_provider_request_extension_t extension{sizeof extension, 1, c.policy};
        if (c.policy)
            request.extension = &extension;
        const Answer answer = route(t.call_provider_action, t.context, request);
        EXPECT_EQ(answer.code, c.code);
        EXPECT_EQ(answer.host_code, std::uint32_t(c.code));
    }
    const Answer echoed = route(t.call_provider_action, t.context, route_request(class_lease, generation, "echo", ""));
    EXPECT_EQ(QJsonDocument::fromJson(echoed.payload).object().value("arguments").toObject(), QJsonObject());

    qvx_provider_request_t other_namespace = route_request(class_lease, generation, "echo");
    other_namespace.provider_namespace = "qvx.other";
    EXPECT_EQ(route(t.call_provider_action, t.context, other_namespace).code, 3);
    other_namespace.provider_namespace = "qvx.test";
    other_namespace.provider_class = "";
    EXPECT_EQ(route(t.call_provider_action, t.context, other_namespace).code, 0);
    EXPECT_EQ(route(t.call_provider_action, t.context, route_request(class_lease, generation + 1, "echo")).code, 4);
    EXPECT_EQ(route(t.call_provider_action, t.context, route_request(77, generation, "echo")).code, 3);
}

TEST(hosted_worker_provider_routes, a_short_response_is_left_unwritten)
{
    Provider_fixture f;
    const auto& t = f.table();
    const qvx_provider_request_t request = route_request(f.resolve(), 1, "echo");
    unsigned char bytes[sizeof(qvx_provider_response_t)];
    std::memset(bytes, 0xCD, sizeof bytes);
    const std::uint32_t declared = 39;
    std::memcpy(bytes, &declared, sizeof declared);
    EXPECT_EQ(t.call_provider_action(t.context, &request, reinterpret_cast<qvx_provider_response_t*>(bytes)), 3);
    for (std::size_t at = sizeof declared; at < sizeof bytes; ++at)
        EXPECT_EQ(bytes[at], 0xCD) << at;
}

TEST(hosted_worker_provider_routes, provider_answers_reach_the_plugin)
{
    Provider_fixture f;
    const auto& t = f.table();
    const std::uint64_t lease = f.resolve();
    const std::uint32_t generation = std::uint32_t(f.router->provider_class_lease_generation("qvx.test.counter"));

    qvx_provider_request_t echo = route_request(lease, generation, "echo", R"({"n":2})");
    echo.request_id = "r-17";
    const Answer echoed = route(t.call_provider_action, t.context, echo);
    ASSERT_EQ(echoed.code, 0);
    const QJsonObject body = QJsonDocument::fromJson(echoed.payload).object();
    EXPECT_EQ(body.value("request").toString(), "r-17");
    EXPECT_EQ(body.value("arguments").toObject().value("n").toInt(), 2);
    const qvx::QVX_control_call call = f.transport->last_call();
    EXPECT_EQ(call.provider_namespace, "qvx.test");
    EXPECT_EQ(call.deadline_ns_from_now, 1000000000u);
    EXPECT_EQ(call.context.caller_session_id, "7");
    EXPECT_EQ(call.context.caller_worker_generation, 3u);
    EXPECT_EQ(call.context.caller_package_id, "qvx.test.worker");
    EXPECT_EQ(call.context.caller_family_id, "qvx.test");
    EXPECT_EQ(call.context.caller_lease_handle, lease);
    EXPECT_EQ(call.context.caller_lease_generation, generation);
    EXPECT_EQ(call.target.lease_generation, int(generation));

    EXPECT_EQ(route(t.read_provider_state, t.context, route_request(lease, generation, "value")).payload, "7");
    const Answer not_a_state = route(t.read_provider_state, t.context, route_request(lease, generation, "absent"));
    EXPECT_EQ(not_a_state.code, 2);
    EXPECT_EQ(not_a_state.error_code, "unknown_state");
    EXPECT_FALSE(not_a_state.message.isEmpty());

    const struct {
        const char* error_code;
        int code;
    } failures[] = {{"backpressure", 6}, {"stale_target", 4}, {"bad_arguments", 3}, {"counter.busy", 7}};
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.error_code);
        const QByteArray arguments = QByteArray(R"({"code":")") + failure.error_code + R"("})";
        const Answer answer =
            route(t.call_provider_action, t.context, route_request(lease, generation, "fail", arguments.constData()));
        EXPECT_EQ(answer.code, failure.code);
        EXPECT_EQ(answer.error_code, failure.error_code);
        EXPECT_EQ(answer.message, "counter refused");
    }

    f.transport->throw_on_calls(true);
    const Answer thrown = route(t.call_provider_action, t.context, route_request(lease, generation, "echo"));
    EXPECT_EQ(thrown.code, 7);
    EXPECT_EQ(thrown.host_code, 7u);
}

TEST(hosted_worker_provider_routes, enumeration_passes_limit_and_cursor_on)
{
    Provider_fixture f;
    const auto& t = f.table();
    const std::uint64_t lease = f.resolve();
    const std::uint32_t generation = std::uint32_t(f.router->provider_class_lease_generation("qvx.test.counter"));

    const Answer page = route(t.enumerate_provider_instances, t.context,
                              route_request(lease, generation, nullptr, R"({"limit":500})"));
    ASSERT_EQ(page.code, 0);
    EXPECT_TRUE(page.payload.contains("\"a\"")) << page.payload.constData();
    EXPECT_EQ(f.transport->last_page().limit, 500);
    EXPECT_EQ(f.transport->last_page().provider_class, "qvx.test.counter");
    EXPECT_TRUE(f.transport->last_page().cursor.isEmpty());

    route(t.enumerate_provider_instances, t.context, route_request(lease, generation, "", R"({"cursor":7})"));
    EXPECT_EQ(f.transport->last_page().cursor, "7");
    EXPECT_EQ(f.transport->last_page().limit, 0);
    route(t.enumerate_provider_instances, t.context, route_request(lease, generation, "", R"({"limit":"many"})"));
    EXPECT_EQ(f.transport->last_page().limit, 0);
}

TEST(hosted_worker_provider_routes, each_thread_reads_its_own_response)
{
    Provider_fixture f;
    const auto& t = f.table();
    const std::uint64_t lease = f.resolve();
    const std::uint32_t generation = std::uint32_t(f.router->provider_class_lease_generation("qvx.test.counter"));
    std::vector<int> mismatches(2, 0);
    std::vector<std::thread> threads;
    for (int index = 0; index < 2; ++index) {
        threads.emplace_back([&, index] {
            const QByteArray id = QByteArray("thread-") + QByteArray::number(index);
            qvx_provider_request_t request = route_request(lease, generation, "echo");
            request.request_id = id.constData();
            for (int round = 0; round < 400; ++round) {
                qvx_provider_response_t response{};
                response.struct_size = sizeof response;
                t.call_provider_action(t.context, &request, &response);
                // Read after the other thread may have routed meanwhile.
                std::this_thread::yield();
                const QByteArray payload(reinterpret_cast<const char*>(response.payload), response.payload_size);
                if (QJsonDocument::fromJson(payload).object().value("request").toString().toUtf8() != id)
                    ++mismatches[index];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(2, 0));
}

}
}
