// Provider requests delivered by the worker host to the plug-in's qvx_on_provider_request: the refusals in
// their order, the C records the plug-in receives and the answer built from its response.
#include "host_fixture.h"
#include "tests/corvix/support/test_seed.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<std::size_t>& token_comparisons()
{
    static std::vector<std::size_t> lengths;
    return lengths;
}

}

// Stands in for libsodium's comparison in this program, to see how the host compares the bridge token; it
// answers as libsodium does.
extern "C" int sodium_memcmp(const void* left, const void* right, std::size_t length)
{
    token_comparisons().push_back(length);
    return std::memcmp(left, right, length) == 0 ? 0 : -1;
}

namespace hosted_worker_test {
namespace {

constexpr const char* token = "t0k3n";
constexpr const char* deadline_context = R"({"caller_session_id":"s9","caller_worker_generation":"4",)"
                                         R"("caller_package_id":"pkg","caller_family_id":"fam",)"
                                         R"("caller_lease_handle":"77","caller_lease_generation":"2",)"
                                         R"("request_id":"r1","deadline_ns_from_now":"5000"})";

class hosted_worker_host_provider_requests : public hosted_worker_host {
protected:
    void run(QJsonObject payload = {})
    {
        ASSERT_EQ(load("tp_provider"), "QVX_REMOTE_UI_INPUT_V2_ADDRESSED");
        ASSERT_EQ(
            start(std::move(payload), {{"provider_bridge_name", "bridge"}, {"provider_bridge_token", token}}),
            "");
    }

    std::string request(const std::string& given_token = token, std::uint32_t kind = 1,
                        const std::string& arguments = R"({"x":1})",
                        const std::string& context = deadline_context, const std::string& instance = "i1",
                        const std::string& callable = "press")
    {
        return host->deliver_provider_request(given_token, context, "ns", "cls", instance, 6, kind, callable,
                                              arguments);
    }

    QStringList delivered() const { return journal_lines().filter(QLatin1String("qvx_on_provider_request")); }
};

TEST_F(hosted_worker_host_provider_requests, refusals_come_in_order_and_never_call_the_plugin)
{
    ASSERT_EQ(load("tp_provider"), "QVX_REMOTE_UI_INPUT_V2_ADDRESSED");
    EXPECT_EQ(request(), R"({"host_code":1,"message":""})") << "a loaded worker is not running";
    ASSERT_EQ(start({}, {{"provider_bridge_name", "bridge"}, {"provider_bridge_token", token}}), "");
    const std::string bad = R"({"host_code":3,"message":""})";
    const struct {
        const char* what;
        std::string answer;
        std::string given_token;
        std::uint32_t kind;
        std::string arguments;
        std::string context;
    } cases[] = {
        {"an empty token", bad, "", 1, "{}", deadline_context},
        {"another token", bad, "t0k3m", 1, "{}", deadline_context},
        {"a prefix of the token", bad, "t0k3", 1, "{}", deadline_context},
        {"the token and more", bad, "t0k3nn", 1, "{}", deadline_context},
        {"kind 0", bad, token, 0, "{}", deadline_context},
        {"kind 4", bad, token, 4, "{}", deadline_context},
        {"arguments that are an array", bad, token, 1, "[]", deadline_context},
        {"arguments that are no JSON", bad, token, 1, "{", deadline_context},
        {"a context that is no JSON", bad, token, 1, "{}", "{"},
        {"a context without a deadline or policy", bad, token, 1, "{}", R"({"request_id":"r"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(request(c.given_token, c.kind, c.arguments, c.context), c.answer);
    }
    EXPECT_TRUE(delivered().isEmpty());
    ASSERT_EQ(host->stop(), "");
    EXPECT_EQ(request(), R"({"host_code":1,"message":""})") << "a stopped worker, before the cleared token";
    ASSERT_EQ(host->unload_in_process(), "");

    ASSERT_EQ(load("tp_minimal"), "QVX_REMOTE_UI_INPUT_V2_ADDRESSED");
    ASSERT_EQ(start({}, {{"provider_bridge_name", "bridge"}, {"provider_bridge_token", token}}), "");
    EXPECT_EQ(request(), R"({"host_code":2,"message":""})") << "a plug-in that serves no provider requests";
}

TEST_F(hosted_worker_host_provider_requests, tokens_of_the_stored_length_are_compared_in_constant_time)
{
    ASSERT_NO_FATAL_FAILURE(run());
    const struct {
        const char* given;
        bool accepted;
        std::vector<std::size_t> compared;
    } cases[] = {
        {token, true, {5}},  {"x0k3n", false, {5}}, {"t0k3x", false, {5}},
        {"t0k3", false, {}}, {"t0k3nn", false, {}}, {"", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        token_comparisons().clear();
        const std::string answer = request(c.given);
        EXPECT_EQ(answer.rfind(R"({"host_code":3,)", 0) != 0, c.accepted) << answer;
        EXPECT_EQ(token_comparisons(), c.compared);
    }
}

TEST_F(hosted_worker_host_provider_requests, the_plugin_receives_the_context_and_request_records)
{
    ASSERT_NO_FATAL_FAILURE(run());
    const std::string external =
        R"({"caller_worker_generation":"4","request_id":"",)"
        R"("request_policy":{"revision":1,"deadline_policy":"external_cancellation"}})";
    EXPECT_EQ(request(token, 2), R"({"host_code":0,"message":"","payload":{}})");
    EXPECT_EQ(request(token, 3, "", external, "", ""), R"({"host_code":0,"message":"","payload":{}})");
    EXPECT_EQ(delivered(),
              (QStringList{
                  "qvx_on_provider_request kind=2 size=104 ns=ns class=cls instance=i1 name=press "
                  "payload={\"x\":1} payload_size=7 deadline=5000 request_id=r1 extension=(null) lease=0 "
                  "lease_generation=6 context_size=56 caller=s9/4/pkg/fam/77/2",
                  "qvx_on_provider_request kind=3 size=104 ns=ns class=cls instance=(null) name= payload= "
                  "payload_size=0 deadline=0 request_id=(null) extension=12/1/2 lease=0 lease_generation=6 "
                  "context_size=56 caller=(null)/4/(null)/(null)/0/0",
              }));
}

TEST_F(hosted_worker_host_provider_requests, the_answer_is_built_from_the_plugins_response)
{
    const struct {
        QJsonObject payload;
        const char* answer;
    } cases[] = {
        {{{"provider_response",
           QJsonObject{{"host_code", 0}, {"error_code", "E"}, {"payload", R"({"b":[1,2],"a":"x"})"}}}},
         R"({"error_code":"E","host_code":0,"message":"","payload":{"a":"x","b":[1,2]}})"},
        {{{"provider_response", QJsonObject{{"host_code", 5}, {"message", "busy"}, {"payload", "42"}}}},
         R"({"host_code":5,"message":"busy","payload":42})"},
        {{{"results", QJsonObject{{"qvx_on_provider_request", QJsonArray{4}}}},
          {"provider_response", QJsonObject{{"host_code", 0}}}},
         R"({"host_code":4,"message":"","payload":{}})"},
        {{{"provider_response", QJsonObject{{"struct_size", 16}, {"host_code", 0}}}},
         R"({"host_code":7,"message":"provider request response struct is too small"})"},
        {{{"provider_response", QJsonObject{{"payload", "{nope"}}}},
         R"({"host_code":7,"message":"provider request response payload is invalid JSON"})"},
        {{{"throw_in", "qvx_on_provider_request"}}, R"({"host_code":7,"message":"","payload":{}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_NO_FATAL_FAILURE(run(c.payload));
        EXPECT_EQ(request(), c.answer);
        EXPECT_EQ(host->worker_state(), qvx::Hosted_worker_state::running);
        ASSERT_EQ(host->unload_in_process(), "");
    }
}

// Events the provider bridge delivers are refused, in order, before the subscription is looked up: the worker
// must run, the token must be the bridge's, the payload an object; an unknown subscription is the services'.
TEST_F(hosted_worker_host_provider_requests, events_are_checked_before_the_subscription_is_looked_up)
{
    const auto deliver = [&](const std::string& given_token, const std::string& payload) {
        return host->deliver_provider_event(given_token, "ns", "cls", "i1", 6, 41, 9, "changed", payload,
                                            "c1");
    };
    const std::string unavailable = R"({"host_code":1,"unsubscribe_after_delivery":false})";
    const std::string bad = R"({"host_code":3,"unsubscribe_after_delivery":false})";
    ASSERT_EQ(load("tp_provider"), "QVX_REMOTE_UI_INPUT_V2_ADDRESSED");
    EXPECT_EQ(deliver(token, "{}"), unavailable) << "a loaded worker is not running";
    ASSERT_EQ(start({}, {{"provider_bridge_name", "bridge"}, {"provider_bridge_token", token}}), "");
    const struct {
        const char* what;
        std::string given_token;
        std::string payload;
        std::string answer;
    } cases[] = {
        {"an empty token", "", "{}", bad},
        {"a prefix of the token", "t0k3", "{}", bad},
        {"another token", "t0k3m", "{}", bad},
        {"a payload that is an array", token, "[1]", bad},
        {"a payload that is no JSON", token, "{", bad},
        {"an unknown subscription", token, R"({"v":1})", unavailable},
        {"an empty payload and an unknown subscription", token, "", unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(deliver(c.given_token, c.payload), c.answer);
    }
    ASSERT_EQ(host->stop(), "");
    EXPECT_EQ(deliver(token, "{}"), unavailable) << "a stopped worker";
}

// Random tokens, kinds, contexts and arguments: every answer is a JSON object with a host code, and the host
// keeps serving.
TEST_F(hosted_worker_host_provider_requests, seeded_random_requests_answer_codes_only)
{
    ASSERT_NO_FATAL_FAILURE(run());
    std::mt19937_64 random(corvix::test::announced_test_seed());
    const std::string pieces[] = {"{",
                                  "}",
                                  "[",
                                  "]",
                                  "\"",
                                  ":",
                                  ",",
                                  "1",
                                  "null",
                                  "\"request_policy\"",
                                  "\"deadline_ns_from_now\"",
                                  "\"x\"",
                                  "\xC3",
                                  "\0",
                                  "-",
                                  "e9",
                                  "{}"};
    const auto random_text = [&] {
        std::string text;
        for (auto n = random() % 8; n > 0; --n)
            text += pieces[random() % std::size(pieces)];
        return text;
    };
    for (int round = 0; round < 500; ++round) {
        const std::string given = random() % 2 ? std::string(token) : random_text();
        const std::string answer = request(given, std::uint32_t(random() % 6), random_text(),
                                           random() % 2 ? std::string(deadline_context) : random_text(),
                                           random_text(), random_text());
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
        ASSERT_TRUE(object.value("host_code").isDouble()) << "round " << round << ": " << answer;
    }
    EXPECT_EQ(request(), R"({"host_code":0,"message":"","payload":{}})");
}

}
}
