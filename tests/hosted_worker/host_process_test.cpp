// The worker host program started by the remote runtime of the probe, which is its swarm's coordinator: the
// application's calls in order, the exit after the unload owner's finish_unload, the UI and provider bridges,
// a crash and a killed coordinator.
#include "plugin_fixture.h"
#include "tests/support/process_signal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace hosted_worker_test {
namespace {

constexpr const char* loaded_reply = "QVX_REMOTE_UI_INPUT_V2_ADDRESSED";

QString marker()
{
    static int runs = 0;
    return QStringLiteral("hosted_worker_host_run_%1_%2").arg(getpid()).arg(++runs);
}

QString load_step(const char* plugin)
{
    return QStringLiteral("load=") + test_library(plugin);
}

// The processes whose environment holds the text.
int processes_with(const QString& text)
{
    int found = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        if (entry.toInt() > 0 && environ.open(QIODevice::ReadOnly) &&
            environ.readAll().contains(text.toUtf8()))
            ++found;
    }
    return found;
}

struct Host_run {
    QList<QJsonObject> steps;
    QJsonObject end;
};

Host_run run_host(const QString& run_marker, const QStringList& steps)
{
    QProcess probe;
    probe.start(
        QStringLiteral(HOSTED_WORKER_PROBE),
        QStringList{"host", "--host", QStringLiteral(HOSTED_WORKER_HOST_PROGRAM), "--marker", run_marker} +
            steps);
    if (!probe.waitForFinished(60000))
        return {};
    Host_run run;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty())
            run.steps.append(QJsonDocument::fromJson(line).object());
    }
    if (!run.steps.isEmpty())
        run.end = run.steps.takeLast();
    return run;
}

// Each step answered its reply, in order.
template <std::size_t N> void expect_replies(const Host_run& run, const char* const (&replies)[N])
{
    ASSERT_EQ(std::size_t(run.steps.size()), N) << run.end["error"].toString().toStdString();
    for (std::size_t step = 0; step < N; ++step) {
        SCOPED_TRACE(run.steps[step]["step"].toString().left(40).toStdString());
        EXPECT_EQ(run.steps[step]["reply"].toString(), replies[step])
            << run.steps[step]["error"].toString().toStdString();
    }
}

TEST(hosted_worker_host_process, a_whole_life_ends_with_exit_0_soon_after_finish)
{
    const QString run_marker = marker();
    const Host_run run =
        run_host(run_marker, {load_step("tp_minimal"), "start", "stop", "start", "unload", "stop", "finish"});
    ASSERT_EQ(run.steps.size(), 7) << run.end["error"].toString().toStdString();
    const char* replies[] = {loaded_reply,
                             "",
                             "",
                             "",
                             "",
                             "ERROR: Hosted worker host is shutting down and refused stop worker",
                             ""};
    for (int step = 0; step < run.steps.size(); ++step) {
        SCOPED_TRACE(run.steps[step]["step"].toString().toStdString());
        EXPECT_EQ(run.steps[step]["reply"].toString(), replies[step])
            << run.steps[step]["error"].toString().toStdString();
        EXPECT_TRUE(run.steps[step]["host_alive"].toBool());
    }
    EXPECT_EQ(run.end["exit"].toObject(), (QJsonObject{{"code", 0}}));
    EXPECT_LT(run.end["exit_ms"].toDouble(), 1000);
    EXPECT_EQ(processes_with(run_marker), 0);
}

TEST(hosted_worker_host_process, only_the_unload_owner_finishes_the_host)
{
    const Host_run owned = run_host(
        marker(), {load_step("tp_minimal"), "unload", "child-unload", "child-finish", "sleep=300", "finish"});
    ASSERT_EQ(owned.steps.size(), 6);
    EXPECT_EQ(owned.steps[2]["reply"].toString(), "ERROR: Hosted worker unload belongs to another caller");
    EXPECT_TRUE(owned.steps[4]["host_alive"].toBool()) << "another caller's finish_unload is ignored";
    EXPECT_EQ(owned.end["exit"].toObject(), (QJsonObject{{"code", 0}}));

    // The second client owns the unload now; nobody finishes it, so the probe reaps the host.
    const Host_run orphaned =
        run_host(marker(), {load_step("tp_minimal"), "child-unload", "unload", "finish"});
    ASSERT_EQ(orphaned.steps.size(), 4);
    EXPECT_EQ(orphaned.steps[1]["reply"].toString(), "");
    EXPECT_EQ(orphaned.steps[2]["reply"].toString(), "ERROR: Hosted worker unload belongs to another caller");
    EXPECT_EQ(orphaned.end["exit"].toObject(), (QJsonObject{{"signal", SIGKILL}}));
    EXPECT_GE(orphaned.end["exit_ms"].toDouble(), 2000);
}

TEST(hosted_worker_host_process, runtime_controls_and_whole_messages_arrive_through_the_transport)
{
    QTemporaryDir directory;
    const auto write = [&](const char* name, qsizetype size) -> QString {
        QFile file(directory.filePath(QLatin1String(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'm'));
        return QStringLiteral("submit=") + file.fileName();
    };
    const QString journal = directory.filePath(QStringLiteral("journal"));
    const QString payload = QString::fromUtf8(QJsonDocument(QJsonObject{{"journal", journal}}).toJson());
    const Host_run run = run_host(marker(), {load_step("tp_inputs"), QStringLiteral("start=") + payload,
                                             "control=gain,5,3:loud", "control=gain,3,-0.25",
                                             "control=gain,1,1", "control=gain,6,1", write("limit", 261120),
                                             write("past", 261121), "stop", "unload", "finish"});
    ASSERT_EQ(run.steps.size(), 11) << run.end["error"].toString().toStdString();
    const char* replies[] = {loaded_reply,
                             "",
                             "",
                             "",
                             "",
                             "ERROR: Unknown runtime-control value type 6",
                             R"({"code":0})",
                             R"({"code":3,"error":"Message exceeds the whole-message input hard limit."})",
                             "",
                             "",
                             ""};
    ASSERT_NO_FATAL_FAILURE(expect_replies(run, replies));
    QFile lines(journal);
    ASSERT_TRUE(lines.open(QIODevice::ReadOnly));
    const QStringList inputs = QString::fromUtf8(lines.readAll())
                                   .split(u'\n', Qt::SkipEmptyParts)
                                   .filter(QRegularExpression(QStringLiteral("set_value|submit_message")));
    ASSERT_EQ(inputs.size(), 4);
    EXPECT_EQ(inputs[0],
              "qvx_runtime_controls_set_value gain size=40 type=5 reserved=0 choice_size=16 index=3 "
              "choice=loud");
    EXPECT_EQ(inputs[1], "qvx_runtime_controls_set_value gain size=40 type=3 reserved=0 float=-0.25");
    EXPECT_EQ(inputs[2], "qvx_runtime_controls_set_value gain size=40 type=1 reserved=0 bool=1");
    EXPECT_TRUE(inputs[3].startsWith(
        "qvx_submit_message size=48 generation=3 text_size=261120 terminated=1 correlation=c1 deadline="));
}

// The runtime's UI bridge and a provider bridge named in the envelope: the plug-in's first frame is read
// back from the framebuffer file in the host's TMPDIR, and provider requests carry the bridge's token.
TEST(hosted_worker_host_process, the_ui_and_provider_bridges_reach_the_host)
{
    QTemporaryDir directory;
    const QString context = QStringLiteral(
        R"({"caller_session_id":"s9","request_id":"r1","deadline_ns_from_now":"5000","caller_worker_generation":"4"})");
    const auto request = [&](const char* token) -> QString {
        QJsonObject arguments;
        arguments.insert("token", QString::fromUtf8(token));
        arguments.insert("call_context_json", context);
        arguments.insert("namespace_id", "ns");
        arguments.insert("class_id", "cls");
        arguments.insert("request_kind", 2);
        arguments.insert("callable_name", "level");
        arguments.insert("arguments_json", "{}");
        return QStringLiteral("provider=") +
               QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
    };
    const Host_run run = run_host(marker(), {"--ui-bridge", "--provider-bridge", "--tmpdir", directory.path(),
                                             load_step("tp_full"), "start", request("$"), request("t0k3n"),
                                             "stop", "unload", "finish"});
    ASSERT_EQ(run.steps.size(), 7) << run.end["error"].toString().toStdString();
    const char* replies[] = {loaded_reply,
                             "",
                             R"({"host_code":0,"message":"","payload":{}})",
                             R"({"host_code":3,"message":""})",
                             "",
                             "",
                             ""};
    ASSERT_NO_FATAL_FAILURE(expect_replies(run, replies));
    EXPECT_EQ(
        run.end["ui"].toObject()["last_frame"].toObject(),
        (QJsonObject{{"width", 64}, {"height", 64}, {"top_left", "#ff0000"}, {"bottom_left", "#0000ff"}}));
    EXPECT_EQ(run.end["exit"].toObject(), (QJsonObject{{"code", 0}}));
    EXPECT_TRUE(QDir(directory.path()).entryList({QStringLiteral("*.qrui")}, QDir::Files).isEmpty())
        << "the surface's file went with the stop";
}

TEST(hosted_worker_host_process, a_crash_in_the_plugin_cancels_the_waiting_call)
{
    const Host_run run =
        run_host(marker(), {load_step("tp_minimal"), R"(start={"abort_in":"qvx_create"})", "stop"});
    ASSERT_EQ(run.steps.size(), 3);
    ASSERT_EQ(run.steps[0]["reply"].toString(), loaded_reply);
    EXPECT_EQ(run.steps[1]["error"].toString(), "rpc cancelled");
    EXPECT_LT(run.steps[1]["ms"].toDouble(), 2000);
    EXPECT_FALSE(run.steps[1]["host_alive"].toBool());
    EXPECT_EQ(run.end["exit"].toObject(), (QJsonObject{{"signal", SIGABRT}}));
}

TEST(hosted_worker_host_process, a_killed_coordinator_takes_the_host_with_it)
{
    const QString run_marker = marker();
    QProcess probe;
    probe.start(QStringLiteral(HOSTED_WORKER_PROBE),
                {"host", "--host", QStringLiteral(HOSTED_WORKER_HOST_PROGRAM), "--marker", run_marker,
                 load_step("tp_minimal"), "sleep=30000"});
    ASSERT_TRUE(probe.waitForReadyRead(30000));
    ASSERT_EQ(QJsonDocument::fromJson(probe.readLine()).object()["reply"].toString(), loaded_reply);
    ASSERT_EQ(processes_with(run_marker), 1);
    sorvane::test::signal_process(static_cast<pid_t>(probe.processId()), SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    while (processes_with(run_marker) != 0 &&
           std::chrono::steady_clock::now() - killed < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(2));
    probe.waitForFinished();
}

}
}
