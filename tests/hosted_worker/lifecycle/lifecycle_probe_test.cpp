#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace hosted_worker_test {
namespace {

TEST(hosted_worker_lifecycle_probe, race_of_receivers_and_a_shutdown_settles_each_operation_once)
{
    QProcess probe;
    probe.start(QStringLiteral(HOSTED_WORKER_PROBE),
                {QStringLiteral("lifecycle-race"), QStringLiteral("--operations"), QStringLiteral("2000"),
                 QStringLiteral("--seed"), QStringLiteral("110")});
    ASSERT_TRUE(probe.waitForFinished(180000));
    const QByteArray output = probe.readAllStandardOutput();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << output.constData();
    const QJsonObject answer = QJsonDocument::fromJson(output).object();
    EXPECT_EQ(answer.value("seed").toInt(), 110);
    EXPECT_EQ(answer.value("operations").toInt(), 2000);
    EXPECT_EQ(answer.value("delivered").toInt() + answer.value("cleaned").toInt(), 2000) << output.constData();
    EXPECT_GT(answer.value("delivered").toInt(), 0);
    EXPECT_GT(answer.value("cleaned").toInt(), 0);
    EXPECT_EQ(answer.value("twice").toInt(-1), 0);
    EXPECT_EQ(answer.value("lost").toInt(-1), 0);
    // A deferred shutdown must have been resumed to its end.
    EXPECT_EQ(answer.value("resumed").toBool(), answer.value("drain_deferred").toBool());
}

}
}
