// remote_probe provider: the bridge answering step lines alone, and with --peer the worker host stand-in's
// transport and its echoes of a hundred published events.

#include "provider_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace qvx::test {
namespace {

// The probe's answer lines to the step lines.
QStringList run_probe(const QStringList& arguments, const QStringList& steps)
{
    // A failure to start or finish in time is a test failure plus an empty list, so a caller that
    // compares or counts lines fails too instead of reading a missing answer.
    QProcess probe;
    probe.start(QStringLiteral(REMOTE_PROBE), QStringList{"provider"} + arguments);
    // All steps are queued at once, one per line, with a newline after the last as well. Closing
    // the channel lets the queued bytes go out first and then gives the probe its end of input.
    probe.write((steps.join('\n') + '\n').toUtf8());
    probe.closeWriteChannel();
    if (!probe.waitForFinished(90000)) {
        probe.kill();
        // The second wait lets the killed process end before the QProcess is destroyed.
        probe.waitForFinished();
        ADD_FAILURE() << "remote_probe did not finish";
        return {};
    }
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    // The output ends in a newline, so empty parts are dropped to make the list size equal the
    // number of answers.
    return QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The JSON is compact because a newline ends a step. Steps for the bridge alone carry the token as
// their first argument; steps under --peer leave it out.
QString step(const char* rpc, const QJsonArray& args)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"rpc", rpc}, {"args", args}}).toJson(QJsonDocument::Compact));
}

const QString invalid_token = QStringLiteral(
    "{\"error\":\"provider bridge token is invalid\",\"error_code\":\"provider_unavailable\",\"ok\":false,"
    "\"payload\":null}");

// The six steps pair with the six lines by position. The token cut to 63 characters and the full
// token after the clear must give the same refusal. "Action" with a capital is refused as a route
// kind, and "t.off" lies in the granted namespace "t" but is not registered.
TEST(remote_provider_probe, the_bridge_answers_steps_verbatim_and_refuses_after_clear)
{
    const QString token = QString::fromStdString(provider_token);
    const QString context = QString::fromStdString(worker_context());
    const QStringList lines = run_probe(
        {}, {step("resolve_provider_lease", {token, "t", "t.x"}),
             step("resolve_provider_lease", {token.left(63), "t", "t.x"}),
             step("call_provider_route", {token, "Action", "t", "t.x", "", 0, "echo", "{}", context}),
             step("enumerate_provider_instances", {token, "t", "t.off", 0, "", "{}"}),
             "{\"op\":\"clear\"}", step("resolve_provider_lease", {token, "t", "t.x"})});
    EXPECT_EQ(lines, (QStringList{
                         "{\"error\":\"\",\"error_code\":\"\",\"lease_generation\":1,\"ok\":true,\"payload\":null}",
                         invalid_token,
                         "{\"error\":\"provider route kind is invalid\",\"error_code\":\"bad_arguments\","
                         "\"ok\":false,\"payload\":null}",
                         "{\"error\":\"provider namespace is not available\",\"error_code\":\"provider_unavailable\","
                         "\"ok\":false,\"payload\":null}",
                         "{}", invalid_token}));
}

// The clear between the two publishes is what ends delivery: 100 events arrive before it and 0
// after it, where echoed_in_order is false as well.
TEST(remote_provider_probe, a_hundred_events_reach_the_peer_and_come_back_in_order)
{
    const QStringList lines = run_probe(
        {"--peer"}, {step("subscribe_provider_events", {"t", "t.x", "", "tick", "{}", 0}),
                     "{\"op\":\"publish\",\"count\":100}", "{\"op\":\"clear\"}", "{\"op\":\"publish\",\"count\":1}"});
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "{\"error\":\"\",\"error_code\":\"\",\"ok\":true,\"payload\":1,\"subscription_id\":\"1\"}");
    EXPECT_EQ(lines[1], "{\"delivered\":100,\"echoed_in_order\":true}");
    EXPECT_EQ(lines[2], "{}");
    EXPECT_EQ(lines[3], "{\"delivered\":0,\"echoed_in_order\":false}");
}

// The event type alone is 300000 characters. The second step must get subscription id 1, which
// shows that the refused one used up no id. Only the start of the error is compared, as the rest
// is the cause.
TEST(remote_provider_probe, a_step_too_long_for_the_peer_is_refused_and_the_next_still_answers)
{
    const QStringList lines = run_probe(
        {"--peer"}, {step("subscribe_provider_events", {"t", "t.x", "", QString(300000, 'x'), "{}", 0}),
                     step("subscribe_provider_events", {"t", "t.x", "", "tick", "{}", 0})});
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject refusal = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_TRUE(refusal.value("error").toString().startsWith("the step could not be sent to the peer: "))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1],
              "{\"error\":\"\",\"error_code\":\"\",\"ok\":true,\"payload\":1,\"subscription_id\":\"1\"}");
}

} // namespace
} // namespace qvx::test
