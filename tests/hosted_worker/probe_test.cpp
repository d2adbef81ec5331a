#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace hosted_worker_test {
namespace {

struct Probe_answer {
    int exit_code = -1;
    QByteArray output;
    QJsonObject json;
};

Probe_answer run_probe(const QStringList& arguments)
{
    QProcess probe;
    probe.start(QStringLiteral(HOSTED_WORKER_PROBE), arguments);
    if (!probe.waitForFinished(60000))
        return {};
    const QByteArray output = probe.readAllStandardOutput();
    return {probe.exitCode(), output, QJsonDocument::fromJson(output).object()};
}

TEST(hosted_worker_gate_probe, gate_stress_accounts_for_every_call)
{
    const Probe_answer answer = run_probe({"gate-stress", "--threads", "8", "--calls", "1000", "--rounds", "2"});
    ASSERT_EQ(answer.exit_code, 0) << answer.output.toStdString();
    EXPECT_EQ(answer.output.count('\n'), 1);
    const QJsonObject& j = answer.json;
    EXPECT_EQ(j.keys(), (QStringList{"calls", "cancelled", "counters_left", "drained_action_runs", "drained_off_owner",
                                     "late_bodies", "ran", "refused", "rounds"}));
    EXPECT_EQ(j["rounds"].toInt(), 2);
    EXPECT_EQ(j["calls"].toInt(), 2000);
    EXPECT_EQ(j["ran"].toInt() + j["refused"].toInt() + j["cancelled"].toInt(), 2000);
    EXPECT_EQ(j["drained_action_runs"].toInt(), 2);
    EXPECT_EQ(j["drained_off_owner"].toInt(), 0);
    EXPECT_EQ(j["late_bodies"].toInt(), 0);
    EXPECT_EQ(j["counters_left"].toInt(), 0);
}

TEST(hosted_worker_gate_probe, gate_stress_refuses_bad_options)
{
    for (const QStringList& arguments : {QStringList{"gate-stress", "--threads", "0", "--calls", "1", "--rounds", "1"},
                                         QStringList{"gate-stress", "--threads", "2"},
                                         QStringList{"gate-stress", "--calls", "1", "--rounds", "1", "--speed", "2"},
                                         QStringList{"unknown"}}) {
        const Probe_answer answer = run_probe(arguments);
        EXPECT_EQ(answer.exit_code, 1) << arguments.join(' ').toStdString();
        EXPECT_TRUE(answer.json.contains("error")) << arguments.join(' ').toStdString();
    }
}

TEST(hosted_worker_services_probe, services_codes_per_state)
{
    const Probe_answer answer = run_probe({"services"});
    ASSERT_EQ(answer.exit_code, 0) << answer.output.toStdString();
    const struct {
        const char* state;
        int code;
    } states[] = {{"null_context", 3}, {"invalidated", 4}, {"torn_down", 5}};
    for (const auto& state : states) {
        const QJsonObject codes = answer.json[state.state].toObject();
        EXPECT_EQ(codes.size(), 14) << state.state;
        for (auto code = codes.begin(); code != codes.end(); ++code)
            EXPECT_EQ(code.value().toInt(), state.code) << state.state << " " << code.key().toStdString();
    }
    EXPECT_TRUE(answer.json["torn_down"].toObject().contains("request_event_binary_credit"));
    EXPECT_FALSE(answer.json["torn_down"].toObject().contains("cancel_event_binary_credit"));
}

}
}
