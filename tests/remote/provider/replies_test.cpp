// The readers of the provider texts on both sides: the bridge's replies as the worker's transport reads them,
// the host's delivery answers as the application reads them, and the call contexts as the bridge reads them;
// fixed cases, then seeded random texts that may only lead to the outcomes the readers define.

#include "provider_fixture.h"

#include "remote/provider_bridge_admission.h"
#include "remote/provider_bridge_replies.h"
#include "remote/provider_event_delivery.h"
#include "remote/qvx_corvix_provider_transport.h"
#include "tests/corvix/support/test_seed.h"

#include "control/control_provider_boundary.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace qvx::test {
namespace {

using namespace provider_bridge_detail;
using Transport = QVX_Corvix_provider_transport;

// Feeds hand-written and randomly damaged texts straight to the reply, host-answer and
// call-context readers, with no bridge or worker running. Fixed tables pin the exact result at the
// edges: wrong JSON types, fractions, overflow and text after the object. The last test then
// mutates valid samples and checks that what comes out is an outcome from a known set or agrees
// with what parse_result_object says of the same text. That function is therefore the yardstick
// for the other readers, and the first test has to hold for the last one to mean anything.
TEST(remote_provider_replies, only_a_whole_object_is_a_reply)
{
    struct Case {
        const char* text;
        bool object;
    };
    for (const Case& c : std::vector<Case>{{"{\"ok\":true}", true},
                                           {" {\"ok\":true}\n", true},
                                           {"[{\"ok\":true}]", false},
                                           {"{\"ok\":true} x", false},
                                           {"{\"ok\":true", false},
                                           {"", false},
                                           {"ERROR: Hosted worker host is shutting down", false},
                                           {"7", false}}) {
        // Starts as true so that a reader that left the flag untouched would fail the rejected
        // cases.
        bool ok = true;
        const QJsonObject object = parse_result_object(c.text, &ok);
        EXPECT_EQ(ok, c.object) << c.text;
        // A refused text must also give an empty object, so a caller that looks up fields finds
        // none, not the ones parsed before the error, as in the reply cut before its closing
        // brace.
        if (!c.object) {
            EXPECT_TRUE(object.isEmpty()) << c.text;
        }
    }
}

TEST(remote_provider_replies, the_transport_reads_results_leases_and_subscription_ids)
{
    // An empty object is still a well-formed reply: the missing "ok" reads as failure, with no
    // code or message made up for it. Text that is not an object gets the provider_unavailable
    // error instead.
    const QVX_control_result empty = Transport::control_result_from_string("{}");
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.error_code, "");
    EXPECT_EQ(empty.message, "");
    EXPECT_FALSE(empty.payload.isValid());
    const QVX_control_result garbage = Transport::control_result_from_string("not json");
    EXPECT_FALSE(garbage.ok);
    EXPECT_EQ(garbage.error_code, "provider_unavailable");
    EXPECT_EQ(garbage.message, "provider bridge returned an invalid response");
    // "ok" must be a JSON boolean, so the string "true" counts as failure, yet the code, message
    // and payload of that reply are still carried over.
    const QVX_control_result string_ok = Transport::control_result_from_string(
        "{\"error\":\"e\",\"error_code\":\"c\",\"ok\":\"true\",\"payload\":[1]}");
    EXPECT_FALSE(string_ok.ok);
    EXPECT_EQ(string_ok.error_code, "c");
    EXPECT_EQ(string_ok.message, "e");
    EXPECT_EQ(string_ok.payload.toList().size(), 1);

    struct Lease {
        const char* reply;
        int generation;
    };
    // 0 stands for no lease. A generation counts when "ok" is the boolean true and the number is
    // whole and fits an int: 7 passes, while 7.5, 1e12 and the text "7" give 0.
    for (const Lease& c : std::vector<Lease>{{"{\"ok\":true,\"lease_generation\":7}", 7},
                                             {"{\"ok\":false,\"lease_generation\":7}", 0},
                                             {"{\"ok\":true}", 0},
                                             {"{\"ok\":true,\"lease_generation\":\"7\"}", 0},
                                             {"{\"ok\":true,\"lease_generation\":7.5}", 0},
                                             {"{\"ok\":true,\"lease_generation\":1e12}", 0},
                                             {"{\"ok\":1,\"lease_generation\":7}", 0},
                                             {"[7]", 0}})
        EXPECT_EQ(Transport::lease_generation_from_reply(c.reply), c.generation) << c.reply;

    struct Id {
        const char* reply;
        std::uint64_t id;
    };
    // Ids cover the full 64 bits, which a double cannot hold exactly, hence decimal text: 2^64 - 1
    // is read back unchanged and 2^64 overflows to 0. A small JSON number such as 12 is accepted
    // too.
    for (const Id& c : std::vector<Id>{{"{\"subscription_id\":\"18446744073709551615\"}", 18446744073709551615u},
                                       {"{\"subscription_id\":\"18446744073709551616\"}", 0},
                                       {"{\"subscription_id\":\"12x\"}", 0},
                                       {"{\"subscription_id\":\"-1\"}", 0},
                                       {"{\"subscription_id\":12}", 12},
                                       {"{}", 0}}) {
        bool ok = false;
        EXPECT_EQ(Transport::subscription_id_from_object(parse_result_object(c.reply, &ok)), c.id) << c.reply;
    }
}

// A text near the valid ones: a byte changed, cut, doubled or inserted, some times over.
std::string mutated(std::string text, std::mt19937& random)
{
    // Mostly JSON punctuation, digits and the letters of true, false and null, so that edits often
    // stay close to valid JSON. \x01 is not allowed raw inside a JSON string, and \xff never
    // occurs in valid UTF-8.
    static const std::string bytes = "{}[]\":,0123456789.-+eEtruefalsn \\\x01\xff";
    // Gives 0 to 3 edits, so about a quarter of the texts stay intact and the accepting paths are
    // exercised as well.
    const int edits = static_cast<int>(random() % 4);
    // A cut at position 0 empties the text, and another edit would then take a remainder by zero.
    for (int edit = 0; edit < edits && !text.empty(); ++edit) {
        const std::size_t at = random() % text.size();
        switch (random() % 4) {
        case 0:
            text[at] = bytes[random() % bytes.size()];
            break;
        case 1:
            text.resize(at);
            break;
        case 2:
            // Repeats up to 7 bytes in place: "true" at position 1 with length 2 becomes "trurue".
            // substr stops at the end of the text, and length 0 changes nothing.
            text.insert(at, text.substr(at, random() % 8));
            break;
        default:
            text.insert(at, 1, bytes[random() % bytes.size()]);
        }
    }
    return text;
}

TEST(remote_provider_replies, random_texts_reach_only_the_defined_outcomes)
{
    // One generator drives both the choice of sample and its edits, so the same seed repeats the
    // whole run.
    std::mt19937 random(corvix::test::announced_test_seed());
    const std::vector<std::string> replies = {
        "{\"error\":\"\",\"error_code\":\"\",\"lease_generation\":7,\"ok\":true,\"payload\":null}",
        "{\"error\":\"\",\"error_code\":\"\",\"ok\":true,\"payload\":1,\"subscription_id\":\"18446744073709551615\"}",
        "{\"error\":\"provider bridge token is invalid\",\"error_code\":\"provider_unavailable\",\"ok\":false,"
        "\"payload\":null}",
        "{\"host_code\":0,\"unsubscribe_after_delivery\":true}",
        "{\"host_code\":4,\"unsubscribe_after_delivery\":false}",
        "ERROR: Hosted worker host is shutting down"};
    const std::vector<std::string> contexts = {
        worker_context(),
        worker_context(1, "s2", 2),
        "{\"caller_session_id\":\"s1\",\"request_policy\":{\"revision\":1,\"deadline_policy\":"
        "\"external_cancellation\"}}",
        "{\"deadline_ns_from_now\":9007199254740991,\"caller_worker_generation\":1}"};
    // Taken from the production mapping itself, so changed wording needs no edit here. A reply
    // that led to an outcome found only under an unlisted code, such as 2, would fail the test.
    std::set<std::pair<std::string, std::string>> host_outcomes;
    for (int code : {0, 1, 3, 4, 5, 6, 7})
        host_outcomes.insert({qvx_control_result_from_host_code(code).error_code.toStdString(),
                              qvx_control_result_from_host_code(code).message.toStdString()});
    const std::set<std::string> context_refusals = {
        failure_string(QVX_control_error_code::bad_arguments, "provider request context is invalid"),
        failure_string(QVX_control_error_code::bad_arguments,
                       "provider request policy is unavailable for worker callbacks"),
        failure_string(QVX_control_error_code::bad_arguments,
                       "provider request context identity does not match bridge")};
    const Bridge_identity identity{"s1", "p", "f", 1};
    for (int round = 0; round < 20000; ++round) {
        const std::string reply = mutated(replies[random() % replies.size()], random);
        bool is_object = false;
        // The same text goes to the bridge-reply readers and the host-answer reader, so each also
        // meets texts shaped for the other.
        const QJsonObject object = parse_result_object(reply, &is_object);
        const QVX_control_result result = Transport::control_result_from_string(reply);
        if (!is_object) {
            EXPECT_EQ(result.message, "provider bridge returned an invalid response") << reply;
            EXPECT_EQ(Transport::lease_generation_from_reply(reply), 0) << reply;
        } else {
            EXPECT_EQ(result.ok, object.value("ok") == QJsonValue(true)) << reply;
        }
        // Read even when the text is not an object: the answer must still hold a host code whose
        // failure is one of the known outcomes.
        const Host_answer answer = read_host_answer(reply);
        const QVX_control_result delivered = qvx_control_result_from_host_code(answer.host_code);
        if (!delivered.ok) {
            EXPECT_TRUE(host_outcomes.count({delivered.error_code.toStdString(), delivered.message.toStdString()}))
                << reply;
        }
        // An implication: unsubscribing is allowed when the text held the boolean true under that
        // key. For a text that is no object the lookup finds nothing, so the flag must be false.
        EXPECT_TRUE(!answer.unsubscribe_after_delivery || object.value("unsubscribe_after_delivery") == true)
            << reply;

        const std::string context = mutated(contexts[random() % contexts.size()], random);
        const Checked_context checked = check_call_context(context, identity);
        // A context is either refused with one of the three exact failure texts or accepted with a
        // deadline above 0; accepting one with no time left would fail here.
        if (checked.refusal) {
            EXPECT_TRUE(context_refusals.count(*checked.refusal)) << context;
        } else {
            EXPECT_GT(checked.context.deadline_ns_from_now, 0u) << context;
        }
    }
}

} // namespace
} // namespace qvx::test
