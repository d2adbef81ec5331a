// Runtime-control values and whole messages handed from the worker host to a running plug-in: the records the
// plug-in receives, the checks before it is called and the answers of each refusal.
#include "host_fixture.h"
#include "tests/corvix/support/test_seed.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>
#include <random>
#include <set>

namespace hosted_worker_test {
namespace {

class hosted_worker_host_inputs : public hosted_worker_host {
protected:
    // Loads (session 7, generation 3) and starts the plug-in with the payload.
    void run(const char* plugin, QJsonObject payload = {})
    {
        ASSERT_EQ(load(plugin), "QVX_REMOTE_UI_INPUT_V2_ADDRESSED");
        ASSERT_EQ(start(std::move(payload)), "");
    }

    std::string set_control(std::uint32_t type)
    {
        return host->set_runtime_control("gain", type, 9, 1, -5, 0.5, "plain", 3, "loud");
    }

    std::string submit(const std::string& message, const std::string& correlation = "c1",
                       std::uint64_t deadline = later(), std::uint64_t session = 7,
                       std::uint64_t generation = 3)
    {
        return host->submit_message(session, generation, message, correlation, deadline);
    }

    static std::uint64_t now_ms()
    {
        using namespace std::chrono;
        return std::uint64_t(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    }
    static std::uint64_t later() { return now_ms() + 60'000; }

    QStringList lines_of(const char* entry) const { return journal_lines().filter(QLatin1String(entry)); }
};

TEST_F(hosted_worker_host_inputs, each_value_type_reaches_the_plugin_in_its_own_slot)
{
    ASSERT_NO_FATAL_FAILURE(run("tp_inputs"));
    const struct {
        std::uint32_t type;
        const char* line;
    } cases[] = {
        {1, "qvx_runtime_controls_set_value gain size=40 type=1 reserved=9 bool=1"},
        {2, "qvx_runtime_controls_set_value gain size=40 type=2 reserved=9 integer=-5"},
        {3, "qvx_runtime_controls_set_value gain size=40 type=3 reserved=9 float=0.5"},
        {4, "qvx_runtime_controls_set_value gain size=40 type=4 reserved=9 text=plain"},
        {5,
         "qvx_runtime_controls_set_value gain size=40 type=5 reserved=9 choice_size=16 index=3 choice=loud"},
    };
    QStringList expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(set_control(c.type), "");
        expected.append(QLatin1String(c.line));
    }
    EXPECT_EQ(lines_of("qvx_runtime_controls_set_value"), expected);
}

TEST_F(hosted_worker_host_inputs, refused_runtime_controls_never_reach_the_plugin)
{
    ASSERT_EQ(load("tp_inputs"), "QVX_REMOTE_UI_INPUT_V2_ADDRESSED");
    EXPECT_EQ(set_control(1), "ERROR: Hosted worker host is not running");
    ASSERT_EQ(start(), "");
    EXPECT_EQ(set_control(6), "ERROR: Unknown runtime-control value type 6");
    EXPECT_EQ(set_control(0), "ERROR: Unknown runtime-control value type 0");
    EXPECT_EQ(set_control(4294967295u), "ERROR: Unknown runtime-control value type 4294967295");
    EXPECT_TRUE(lines_of("qvx_runtime_controls_set_value").isEmpty());
    EXPECT_EQ(host->worker_state(), qvx::Hosted_worker_state::running);
    ASSERT_EQ(host->unload_in_process(), "");

    ASSERT_NO_FATAL_FAILURE(run("tp_minimal"));
    EXPECT_EQ(set_control(6), "ERROR: Hosted worker does not advertise runtime_controls");
    EXPECT_EQ(set_control(1), "ERROR: Hosted worker does not advertise runtime_controls");
}

TEST_F(hosted_worker_host_inputs, a_failing_plugin_answers_its_result_and_error_text)
{
    run("tp_inputs", {{"results", QJsonObject{{"qvx_runtime_controls_set_value", QJsonArray{4, 6}}}},
                      {"errors", QJsonObject{{"qvx_runtime_controls_set_value", "out of range"}}}});
    EXPECT_EQ(set_control(2), "ERROR: qvx_runtime_controls_set_value failed with result 4: out of range");
    ASSERT_EQ(host->stop(), "");
    ASSERT_EQ(start({{"results", QJsonObject{{"qvx_runtime_controls_set_value", QJsonArray{-1}}}}}), "");
    EXPECT_EQ(set_control(2), "ERROR: qvx_runtime_controls_set_value failed with result -1");
}

TEST_F(hosted_worker_host_inputs, whole_messages_are_checked_byte_exactly_before_the_plugin_sees_them)
{
    ASSERT_NO_FATAL_FAILURE(run("tp_inputs"));
    const std::string limit(261120, 'a');
    const std::string at_most_correlation(128, 'c');
    const struct {
        const char* what;
        std::string message;
        std::string correlation;
        std::string answer;
    } cases[] = {
        {"at the size limit", limit, "c1", R"({"code":0})"},
        {"one byte past the limit", limit + "a", "c1",
         R"({"code":3,"error":"Message exceeds the whole-message input hard limit."})"},
        {"empty", "", "c1", R"({"code":2,"error":"Message is empty."})"},
        {"an overlong NUL", "a\xC0\x80", "c1", R"({"code":1,"error":"Message is not valid UTF-8."})"},
        {"a surrogate", "\xED\xA0\x80", "c1", R"({"code":1,"error":"Message is not valid UTF-8."})"},
        {"a cut tail", "ab\xC3", "c1", R"({"code":1,"error":"Message is not valid UTF-8."})"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "c1", R"({"code":1,"error":"Message is not valid UTF-8."})"},
        {"NUL bytes and non-ASCII text", std::string("a\0\xC3\xA9", 4), "c1", R"({"code":0})"},
        {"a correlation at its limit", "m", at_most_correlation, R"({"code":0})"},
        {"a correlation past its limit", "m", at_most_correlation + "c",
         R"({"code":12,"error":"Message correlation identity is invalid."})"},
        {"an empty correlation", "m", "",
         R"({"code":12,"error":"Message correlation identity is invalid."})"},
        {"a correlation with NUL", "m", std::string("c\0d", 3),
         R"({"code":12,"error":"Message correlation identity is invalid."})"},
        {"a correlation of ill-formed bytes", "m", "c\xC3",
         R"({"code":12,"error":"Message correlation identity is invalid."})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(submit(c.message, c.correlation), c.answer);
    }
    const QStringList delivered = lines_of("qvx_submit_message");
    ASSERT_EQ(delivered.size(), 3);
    EXPECT_TRUE(delivered[0].startsWith(QLatin1String(
        "qvx_submit_message size=48 generation=3 text_size=261120 terminated=1 correlation=c1 ")));
    EXPECT_TRUE(delivered[1].contains(QLatin1String(" text_size=4 terminated=1 ")));
    EXPECT_TRUE(
        delivered[2].contains(QLatin1String(" correlation=") + QString::fromStdString(at_most_correlation)));
}

TEST_F(hosted_worker_host_inputs, the_run_the_deadline_and_the_capability_are_checked_in_order)
{
    ASSERT_EQ(load("tp_inputs"), "QVX_REMOTE_UI_INPUT_V2_ADDRESSED");
    EXPECT_EQ(submit(""), R"({"code":4,"error":"Hosted worker is not running."})")
        << "the running check comes before the empty one";
    ASSERT_EQ(start(), "");
    const std::string mismatch = R"({"code":9,"error":"Hosted worker generation does not match."})";
    EXPECT_EQ(submit("m", "c1", later(), 0, 3), mismatch);
    EXPECT_EQ(submit("m", "c1", later(), 7, 0), mismatch);
    EXPECT_EQ(submit("m", "c1", later(), 8, 3), mismatch);
    EXPECT_EQ(submit("m", "c1", later(), 7, 4), mismatch);
    const std::string expired = R"({"code":10,"error":"Message deadline expired before worker admission."})";
    EXPECT_EQ(submit("m", "c1", now_ms()), expired) << "a deadline of this millisecond has passed";
    EXPECT_EQ(submit("m", "c1", 0), expired);
    EXPECT_EQ(submit("m", "c1", now_ms() + 60'000), R"({"code":0})");
    const QStringList delivered = lines_of("qvx_submit_message");
    ASSERT_EQ(delivered.size(), 1);
    ASSERT_EQ(host->unload_in_process(), "");

    ASSERT_NO_FATAL_FAILURE(run("tp_minimal"));
    EXPECT_EQ(submit("m"), R"({"code":8,"error":"Hosted worker does not advertise whole_message_input."})");
}

TEST_F(hosted_worker_host_inputs, the_plugins_result_and_error_text_are_passed_through)
{
    const struct {
        QJsonObject payload;
        const char* answer;
    } cases[] = {
        {{{"results", QJsonObject{{"qvx_submit_message", QJsonArray{5}}}}}, R"({"code":5})"},
        {{{"results", QJsonObject{{"qvx_submit_message", QJsonArray{7}}}},
          {"errors", QJsonObject{{"qvx_submit_message", "queue \"full\" \u00e9"}}}},
         "{\"code\":7,\"error\":\"queue \\\"full\\\" \xC3\xA9\"}"},
        {{{"results", QJsonObject{{"qvx_submit_message", QJsonArray{42}}}}}, R"({"code":42})"},
        {{{"throw_in", "qvx_submit_message"}}, R"({"code":11})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_NO_FATAL_FAILURE(run("tp_inputs", c.payload));
        EXPECT_EQ(submit("m"), c.answer);
        EXPECT_EQ(host->worker_state(), qvx::Hosted_worker_state::running);
        ASSERT_EQ(host->unload_in_process(), "");
    }
}

// Random bytes around the edges of UTF-8, random correlations and deadlines: every answer is one of the codes
// the host gives or the plug-in's 0, and the host keeps serving.
TEST_F(hosted_worker_host_inputs, seeded_random_messages_answer_codes_only)
{
    ASSERT_NO_FATAL_FAILURE(run("tp_inputs"));
    std::mt19937_64 random(corvix::test::announced_test_seed());
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                   0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x9F, 0x90, 0x8F};
    const auto random_bytes = [&](std::size_t most) {
        std::string bytes(random() % (most + 1), '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(edges[random() % std::size(edges)]);
        return bytes;
    };
    const std::set<int> codes{0, 1, 2, 9, 10, 12};
    for (int round = 0; round < 2000; ++round) {
        const std::uint64_t deadline = random() % 4 == 0 ? now_ms() - random() % 1000 : later();
        const std::string answer = submit(random_bytes(12), random_bytes(6), deadline, random() % 8 ? 7 : 0);
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
        ASSERT_TRUE(codes.count(object.value("code").toInt(-1))) << "round " << round << ": " << answer;
    }
    EXPECT_EQ(submit("m"), R"({"code":0})");
}

}
}
