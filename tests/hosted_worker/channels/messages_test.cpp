// Whole messages and runtime controls for a running worker: the checks made before any call, the worker's
// codes as the session's, answers that cannot be read (from a scripted stand-in for the host, seeded and
// randomised too), and runtime-control values as the worker receives them.
#include "channels_fixture.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "qvx/plugin/qvx_plugin.h"
#include "tests/corvix/support/test_seed.h"

#include <QJsonArray>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace hosted_worker_test {
namespace {

using namespace std::chrono_literals;
using Access = qvx::Hosted_worker_session_test_access;

// The tests share one way of sending a message and one file that holds the scripted host's next
// answer. Tests of the pre-call checks and of the real worker never write that file; those about
// unreadable answers rewrite it before each submit.
class hosted_worker_channels_messages : public Channels_fixture {
protected:
    // Reads the start generation at every call, so the request names the session's current one. A
    // test that needs another generation calls submit_message itself.
    qvx::QVX_Hosted_worker_message_result submit(const QByteArray& message, const QString& correlation = "c1",
                                                 std::chrono::nanoseconds deadline = 5s)
    {
        return session->submit_message(session->start_generation(), message, correlation, deadline);
    }

    // The scripted host answers with the text.
    void answer_with(const std::string& text)
    {
        // Each answer replaces the last one whole. The local file object closes on return, so the
        // text is written out before the caller submits. A failed assertion here leaves only this
        // function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        QFile file(answer_file);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(text));
    }

    const QString answer_file = tmpdir.filePath("answer");
};

TEST_F(hosted_worker_channels_messages, a_message_is_checked_before_anything_is_sent)
{
    struct Case {
        unsigned long long generation;
        QByteArray message;
        QString correlation;
        std::chrono::nanoseconds deadline;
        int code;
        QString error;
    };
    // The largest message accepted. One more byte gives code 4, while the row with exactly 261120
    // bytes gets as far as the deadline check and stops there with 13.
    const QByteArray at_limit(261120, 'm');
    // Rows with two faults fix the order of the checks: generation 0 with an empty message gives
    // 8, so the generation comes first, and a sound request reaches the running check last. The
    // UTF-8 rows hold a surrogate, an overlong zero, a value above U+10FFFF and a sequence cut
    // short. The correlation limit of 128 counts bytes, not characters: 43 euro signs at 3 bytes
    // each make 129. A zero byte may stand in the message but not in the correlation.
    const Case cases[] = {
        {0, "", "c1", 5s, 8, "Expected Hosted worker generation is required."},
        {1, "", "c1", 5s, 3, "Message is empty."},
        {1, at_limit + "m", "c1", 5s, 4, "Message exceeds the whole-message input hard limit."},
        {1, QByteArray::fromHex("ed a0 80"), "c1", 5s, 1, "Message is not valid UTF-8."},
        {1, QByteArray::fromHex("c0 80"), "c1", 5s, 1, "Message is not valid UTF-8."},
        {1, QByteArray::fromHex("f4 90 80 80"), "c1", 5s, 1, "Message is not valid UTF-8."},
        {1, QByteArray::fromHex("61 e2 82"), "c1", 5s, 1, "Message is not valid UTF-8."},
        {1, QByteArray("a\0b", 3), "", 5s, 2, "Message correlation identity is invalid."},
        {1, "m", QString(129, 'c'), 5s, 2, "Message correlation identity is invalid."},
        {1, "m", QString(43, QChar(0x20AC)), 5s, 2, "Message correlation identity is invalid."},
        {1, "m", QStringLiteral("a") + QChar(0) + "b", 5s, 2, "Message correlation identity is invalid."},
        {1, at_limit, QString(128, 'c'), 0s, 13, "Message deadline must be positive."},
        {1, QByteArray("a\0b", 3), "c1", -1ns, 13, "Message deadline must be positive."},
        {1, "m", "c1", 5s, 5, "Hosted worker session is not running."},
    };
    for (const Case& c : cases) {
        const auto result = session->submit_message(c.generation, c.message, c.correlation, c.deadline);
        // Printed as hex and cut to 16 bytes, since a message may be invalid UTF-8 or a quarter of
        // a megabyte long.
        EXPECT_EQ(result.code, c.code) << c.message.left(16).toHex().toStdString();
        EXPECT_EQ(result.error, c.error) << c.message.left(16).toHex().toStdString();
        // A refusal still echoes the generation and correlation it was given, even when one of
        // them is the reason for it.
        EXPECT_EQ(result.generation, c.generation);
        EXPECT_EQ(result.correlation, c.correlation);
    }
    // Changing the phase alone, with no worker started, must not let a message through.
    Access::state(*session).phase.store(1);
    EXPECT_EQ(session->submit_message(1, "m", "c1", 5s).code, 5);
}

TEST_F(hosted_worker_channels_messages, the_workers_codes_become_the_sessions)
{
    // One result is used up per call, in order: the loop below takes the first five and the
    // message with a zero byte takes the last 0. A call that wrongly reached the worker would
    // shift the rest.
    start("tp_inputs", {{"results", QJsonObject{{"qvx_submit_message", QJsonArray{0, 7, 99, 5, 6, 0}}}},
                        {"errors", QJsonObject{{"qvx_submit_message", "worker says no"}}}});
    struct Expected {
        int code;
        QString error;
    };
    // The worker's numbers are translated, not passed on: 7 becomes 6, 5 becomes 10, 6 becomes 11,
    // and the unknown 99 becomes 14. Its error text comes through with each refusal.
    const Expected expected[] = {{0, ""}, {6, "worker says no"}, {14, "worker says no"}, {10, "worker says no"},
                                 {11, "worker says no"}};
    for (const Expected& e : expected) {
        const auto result = submit(QByteArray(261120, 'm'), QString(128, 'c'));
        EXPECT_EQ(result.code, e.code);
        EXPECT_EQ(result.error, e.error) << e.code;
        EXPECT_EQ(result.generation, session->start_generation());
    }
    // The host's own refusals.
    EXPECT_EQ(session->submit_message(session->start_generation() + 1, "m", "c1", 5s).code, 8);
    auto result = submit(QByteArray("a\0b", 3));
    EXPECT_EQ(result.code, 0) << result.error.toStdString();

    // Keeps the four slots referenced while the next message is submitted, so that it finds none
    // free and is refused with code 9.
    std::vector<std::shared_ptr<qvx::QVX_Hosted_worker_rpc_gate::Slot>> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(session->rpc_gate_snapshot()->try_acquire());
    result = submit("m");
    EXPECT_EQ(result.code, 9);
    EXPECT_EQ(result.error, "Hosted worker whole-message RPC dispatcher is backpressured");
}

TEST_F(hosted_worker_channels_messages, answers_that_cannot_be_read_are_code_14)
{
    ASSERT_NO_FATAL_FAILURE(run_against_scripted_host(answer_file));
    struct Case {
        std::string answer;
        int code;
        QString error;
    };
    // An object without a numeric code is told apart from an answer that is no object at all, by
    // the error text. A number outside the known codes, such as 99, -1 or 2.5, also gives 14 but
    // adds no text of its own.
    const Case cases[] = {
        {R"({"code":7})", 6, ""},
        {R"({"code":12,"error":"bad id"})", 2, "bad id"},
        {R"({"code":99})", 14, ""},
        {R"({"code":-1})", 14, ""},
        {R"({"code":2.5})", 14, ""},
        {R"({"code":"0"})", 14, "Hosted worker omitted the message result code."},
        {R"({"error":"x"})", 14, "Hosted worker omitted the message result code."},
        {R"([0])", 14, "Hosted worker returned an invalid message result."},
        {R"(0)", 14, "Hosted worker returned an invalid message result."},
        {"", 14, "Hosted worker returned an invalid message result."},
        {"ERROR: refused", 14, "Hosted worker returned an invalid message result."},
    };
    // All rows go to the same session, so one bad answer must leave it able to take the next.
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(answer_with(c.answer));
        const auto result = submit("m");
        EXPECT_EQ(result.code, c.code) << c.answer;
        EXPECT_EQ(result.error.toStdString(), c.error.toStdString()) << c.answer;
    }
}

// Random bytes, cut JSON and numbers of every kind as the worker's answer: only the documented codes come out.
TEST_F(hosted_worker_channels_messages, seeded_random_answers_give_only_documented_codes)
{
    ASSERT_NO_FATAL_FAILURE(run_against_scripted_host(answer_file));
    // Only raw generator output and a remainder are used, so a given seed yields the same answers
    // with any standard library.
    std::mt19937 random(corvix::test::announced_test_seed());
    // Most joins are broken JSON, but some are readable: the first piece, then 12, then a closing
    // brace, is a proper answer and gives code 2. No pieces at all leaves an empty file.
    const std::string pieces[] = {R"({"code":)", "0", "12", "13", "-7", "1e3", "2.5", "null", "true", R"("0")",
                                  "}", "{", "[", "]", ",", R"("error":)", R"("x")", "\xff", " "};
    // Leaves out 9, which needs the slots to be taken while this loop sends one message at a time,
    // and 12, which the session turns into 2 when the worker sends it.
    const std::set<int> documented{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 13, 14};
    for (int round = 0; round < 300; ++round) {
        std::string answer;
        const int length = static_cast<int>(random() % 8);
        for (int piece = 0; piece < length; ++piece)
            answer += pieces[random() % std::size(pieces)];
        ASSERT_NO_FATAL_FAILURE(answer_with(answer));
        const auto result = submit("m");
        EXPECT_TRUE(documented.count(result.code)) << answer << " gave " << result.code;
    }
}

TEST_F(hosted_worker_channels_messages, runtime_control_values_are_checked_and_reach_the_worker_as_given)
{
    QString error = "untouched";
    qvx_runtime_control_value_t value{};
    value.struct_size = 40;
    value.name = "volume";
    value.type = 1;
    // Neither 0 nor 1 on purpose: the journal must later show bool=2, unchanged.
    value.value.boolean = 2;
    EXPECT_FALSE(session->set_runtime_control_value(value, &error));
    EXPECT_EQ(error, "Hosted worker session is not running");

    ASSERT_NO_FATAL_FAILURE(start("tp_inputs"));
    struct Case {
        std::uint32_t size;
        std::uint32_t type;
        std::uint32_t choice_size;
        QString error;
    };
    // The first row has a wrong size and an unknown type, and the size is what gets reported, so
    // it is checked first. The others have the right size and fail on the type and on the size of
    // the choice.
    const Case refusals[] = {
        {39, 6, 16, "Invalid runtime-control value"},
        {40, 6, 16, "Unknown runtime-control value type 6"},
        {40, 5, 15, "Invalid runtime-control enum value"},
    };
    for (const Case& c : refusals) {
        // A copy, because the original is sent further down and must keep its boolean.
        qvx_runtime_control_value_t refused = value;
        refused.struct_size = c.size;
        refused.type = c.type;
        refused.value.choice.struct_size = c.choice_size;
        EXPECT_FALSE(session->set_runtime_control_value(refused, &error));
        EXPECT_EQ(error, c.error);
    }
    value.reserved = 77;
    EXPECT_TRUE(session->set_runtime_control_value(value, &error)) << error.toStdString();
    // The last refusal left its text in this string; a success has to clear it.
    EXPECT_TRUE(error.isNull());
    qvx_runtime_control_value_t choice = value;
    choice.type = 5;
    choice.value.choice = {16, 2, "loud"};
    // The error pointer is optional.
    EXPECT_TRUE(session->set_runtime_control_value(choice, nullptr));
    const QStringList set = journal_lines().filter("qvx_runtime_controls_set_value");
    // Two entries, one per accepted value, show that no refused value reached the worker. It is an
    // ASSERT because the lines below index the list.
    ASSERT_EQ(set.size(), 2);
    EXPECT_TRUE(set[0].contains("volume size=40 type=1 reserved=77 bool=2")) << set[0].toStdString();
    EXPECT_TRUE(set[1].contains("volume size=40 type=5 reserved=77 choice_size=16 index=2 choice=loud"))
        << set[1].toStdString();
}

}
}
