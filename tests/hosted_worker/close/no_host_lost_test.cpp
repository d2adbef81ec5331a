// No worker host outlives the program that started it: probe runs that start and close workers in a loop are
// killed with SIGKILL at seeded random moments, and afterwards no process carries the runs' marker.
#include "tests/corvix/support/test_seed.h"
#include "tests/hosted_worker/support/marked_processes.h"
#include "tests/support/event_wait.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <random>

namespace hosted_worker_test {
namespace {

constexpr int runs = 20;
constexpr int loops = 12;
// Twelve loops take a second or more: the kill falls anywhere in them.
constexpr int latest_kill_ms = 1000;

TEST(hosted_worker_close_no_host_lost, runs_killed_at_random_moments_leave_no_host_behind)
{
    QTemporaryDir tmpdir;
    ASSERT_TRUE(tmpdir.isValid());
    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QStringList actions;
    for (int loop = 0; loop < loops; ++loop)
        actions << "start" << "wait=start_finished" << "close" << "wait=close_finished";
    std::mt19937 random(corvix::test::announced_test_seed());
    std::uniform_int_distribution<int> kill_after(1, latest_kill_ms);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", tmpdir.path());
    int killed = 0;
    for (int run = 0; run < runs; ++run) {
        const int kill_ms = kill_after(random);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        // timeout ends the probe with SIGKILL at the chosen moment, or lets it finish before that.
        process.start(QStringLiteral("timeout"),
                      QStringList{"-s", "KILL", QString::number(kill_ms / 1000.0, 'f', 3), QStringLiteral(HOSTED_WORKER_PROBE),
                                  "session", "--host", QStringLiteral(HOSTED_WORKER_HOST_PROGRAM), "--package",
                                  QStringLiteral(HOSTED_WORKER_TEST_PACKAGES) + "/tp_minimal", "--marker", marker}
                          + actions);
        ASSERT_TRUE(process.waitForFinished(30000)) << "run " << run;
        // timeout signals its own process group, itself included.
        killed += process.exitStatus() == QProcess::CrashExit || process.exitCode() == 128 + 9 ? 1 : 0;
    }
    EXPECT_GT(killed, 0) << "no run was killed before it finished";
    const QByteArray marker_entry = (QStringLiteral("QVX_TEST_RUN=") + marker).toUtf8();
    EXPECT_TRUE(sorvane::test::wait_until([&] { return processes_with(marker_entry) == 0; }, 5000))
        << processes_with(marker_entry) << " processes still carry " << marker_entry.toStdString();
}

}
}
