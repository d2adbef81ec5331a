// The remote runtime as the application runs it, in a remote_probe of its own: the process indices it hands
// out, worker hosts that crash, are killed or live on until shutdown, and hosts outliving a killed probe.

#include "tests/remote/support/run_remote_probe.h"
#include "tests/support/event_wait.h"
#include "tests/support/process_liveness.h"

#include "tests/corvix/support/temp_dir.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <signal.h>

#include <vector>

namespace remote_runtime_test {
namespace {

// Extends a copy of the current environment, so the probe keeps the search paths it needs and this
// process is left unchanged.
QProcessEnvironment probe_environment(const std::string& peer_directory)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QVX_TEST_PEER_DIR", QString::fromStdString(peer_directory));
    return environment;
}

// Gone, or a zombie that nobody reaps once its parent was killed.
bool process_ended(int pid)
{
    return !sorvane::test::process_alive(pid);
}

// A missing or non-numeric pid becomes 0 here, which is why the tests assert a positive pid before
// they use it.
std::vector<int> host_pids(const QJsonObject& started)
{
    std::vector<int> pids;
    for (const QJsonValue& host : started.value("hosts").toArray())
        pids.push_back(host.toObject().value("pid").toInt());
    return pids;
}

// Returns the next line that holds a JSON object and skips other output. The 30 s bound each wait
// for new data, not the whole call; on a timeout or the probe's exit the result is an empty
// object.
QJsonObject read_json_line(QProcess& probe)
{
    // Buffered lines are tried first: waiting reports only new data, so a line already received
    // together with the previous one would otherwise be missed.
    while (probe.canReadLine() || probe.waitForReadyRead(30000)) {
        while (probe.canReadLine()) {
            const QJsonDocument line = QJsonDocument::fromJson(probe.readLine().trimmed());
            if (line.isObject())
                return line.object();
        }
    }
    return {};
}

TEST(remote_runtime_probe, indices_run_from_three_to_127)
{
    const QJsonObject answer =
        qvx::test::run_remote_probe({"runtime-indices"}, QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(answer.value("first").toInt(), 3);
    // Both ends count, so 125 indices are handed out before the next request fails with the error
    // below.
    EXPECT_EQ(answer.value("last").toInt(), 127);
    EXPECT_EQ(answer.value("error").toString(), "Corvix process index space exhausted");
}

TEST(remote_runtime_probe, shutdown_cleans_up_crashed_killed_and_live_hosts_and_finalises)
{
    // Declared before the process, so it is destroyed after it and the directory exists for as
    // long as the probe may use it.
    corvix::test::Temp_dir directory;
    QProcess probe;
    probe.setProcessEnvironment(probe_environment(directory.path()));
    probe.start(QStringLiteral(REMOTE_PROBE),
                {"runtime-smoke", "--hosts", "3", "--segv", "1", "--sigkill", "1", "--hold-ms", "1000"});
    // The probe answers twice, first with its hosts and then with the outcome of its shutdown, so
    // the order of these two reads matters.
    const QJsonObject started = read_json_line(probe);
    const QJsonObject finished = read_json_line(probe);
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();

    const QJsonArray hosts = started.value("hosts").toArray();
    ASSERT_EQ(hosts.size(), 3);
    for (int position = 0; position < 3; ++position)
        EXPECT_EQ(hosts.at(position).toObject().value("index").toInt(), 3 + position);
    // An entry pairs a process index with a signal. Only the host that crashed by itself is
    // listed; the one ended by SIGKILL must not appear as a crash.
    EXPECT_EQ(finished.value("crashes").toArray(), (QJsonArray{QJsonArray{3, SIGSEGV}}));
    // Compared as a JSON value, because toBool would turn a missing key into false and let the
    // check pass.
    EXPECT_EQ(finished.value("shutdown"), QJsonValue(false));
    EXPECT_EQ(finished.value("completion").toString(), "finalized");
    const QString swarm_directory = finished.value("swarm_dir").toString();
    EXPECT_FALSE(swarm_directory.isEmpty());
    EXPECT_FALSE(QDir(swarm_directory).exists()) << swarm_directory.toStdString();
    for (const int pid : host_pids(started)) {
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(process_ended(pid)) << pid;
    }
}

TEST(remote_runtime_probe, hosts_of_a_killed_probe_end_with_their_lifeline)
{
    corvix::test::Temp_dir directory;
    QProcess probe;
    probe.setProcessEnvironment(probe_environment(directory.path()));
    probe.start(QStringLiteral(REMOTE_PROBE), {"runtime-smoke", "--hosts", "2", "--hold-ms", "60000"});
    const std::vector<int> pids = host_pids(read_json_line(probe));
    ASSERT_EQ(pids.size(), 2u);
    // On Unix this sends SIGKILL, so the probe gets no chance to clean up and the hosts have to
    // notice its end themselves. The 60 s hold keeps it from finishing earlier.
    probe.kill();
    ASSERT_TRUE(probe.waitForFinished(10000));
    // The lifeline ends a host 100 ms after its launcher went; the limit leaves room for a busy machine.
    for (const int pid : pids) {
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(sorvane::test::wait_until([pid] { return process_ended(pid); }, 3000)) << pid;
    }
}

}
}
