// A host that crashes while its worker runs or starts: the signals in order, the automatic restart after the
// cool-down under the same instance until the limit, a close or stop that comes in the cool-down or meets the
// host's end (closed or stopped, never waiting for a host that is gone), a restart's spawn thread outliving
// its session, the count after a start of the user, and a call in flight when the plug-in dies.

#include "tests/hosted_worker/crash/crash_fixture.h"

#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/hosted_worker_start_exit_observation.h"
#include "tests/hosted_worker/support/marked_processes.h"
#include "tests/hosted_worker/support/probe_lines.h"
#include "tests/support/event_wait.h"
#include "tests/support/process_signal.h"

#include <corvix/detail/instance_id.h>
#include <corvix/detail/process/managed_process.h>
#include <corvix/detail/rpc_call.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <signal.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

namespace hosted_worker_test {
namespace {

using namespace std::chrono_literals;
using Phase = qvx::QVX_Hosted_worker_session_phase;

const QString too_many = QStringLiteral("error Hosted worker host ended unexpectedly too many times");

QString crash_report(qvx::process_exit_t exit)
{
    return QStringLiteral("error ") +
           qvx::process_unexpected_exit_report(QStringLiteral("Hosted worker host"), exit);
}

// The pids of the processes whose environment holds the text.
std::vector<pid_t> pids_with(const QByteArray& text)
{
    std::vector<pid_t> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        if (entry.toInt() > 0 && environ.open(QIODevice::ReadOnly) && environ.readAll().contains(text))
            pids.push_back(entry.toInt());
    }
    return pids;
}

class hosted_worker_crash : public Crash_fixture {};

TEST_F(hosted_worker_crash, a_running_host_that_crashes_is_restarted_after_the_cooldown_until_the_limit)
{
    use("tp_inputs");
    restart_after_crash(true, 3, 500);
    ASSERT_NO_FATAL_FAILURE(start_running());
    const qvx::process_exit_t killed{2, SIGKILL};
    for (int crash = 1; crash <= 4; ++crash) {
        SCOPED_TRACE(crash);
        const Host_identity before = current_host(*session);
        ASSERT_GT(before.pid, 0);
        const Clock::time_point killed_at = Clock::now();
        ASSERT_EQ(sorvane::test::signal_process(before.pid, SIGKILL), 0);
        if (crash < 4) {
            ASSERT_TRUE(wait_for(QStringLiteral("start_finished 0 0"), killed_at))
                << trace().join(" | ").toStdString();
            EXPECT_EQ(trace(),
                      QStringList({exit_line("crashed", killed), "phase 0", "running 0",
                                   exit_line("auto_restart_scheduled", killed), "phase 1", "starting 1",
                                   "phase 2", "starting 0", "running 1", "started", "start_finished 0 0"}));
            const std::optional<Clock::time_point> starting = wait_for(QStringLiteral("phase 1"), killed_at);
            ASSERT_TRUE(starting);
            EXPECT_GE(*starting - killed_at, 500ms);
            const Host_identity after = current_host(*session);
            EXPECT_NE(after.pid, before.pid);
            EXPECT_GT(after.pid, 0);
            EXPECT_EQ(after.name, before.name);
            EXPECT_EQ(after.instance_id, before.instance_id);
            EXPECT_EQ(after.generation, before.generation + 1);
            clear_trace();
            continue;
        }
        ASSERT_TRUE(wait_for(exit_line("terminal_crash", killed), killed_at))
            << trace().join(" | ").toStdString();
        sorvane::test::pump_events(1000);
        EXPECT_EQ(trace(), QStringList({exit_line("crashed", killed), "phase 0", "running 0", too_many,
                                        crash_report(killed), exit_line("terminal_crash", killed)}));
        EXPECT_EQ(session->phase(), Phase::idle);
        EXPECT_EQ(session->last_error(), crash_report(killed).mid(6));
    }
}

TEST_F(hosted_worker_crash, the_restart_settings_decide_what_follows_a_crash)
{
    use("tp_inputs");
    const qvx::process_exit_t killed{2, SIGKILL};
    const QStringList crash_signals{exit_line("crashed", killed), "phase 0", "running 0"};
    const struct {
        const char* name;
        bool enabled;
        int max_restarts;
        int cooldown_ms;
        QStringList after_crash;
    } cases[] = {
        {"restart off", false, 3, 500, {crash_report(killed), exit_line("terminal_crash", killed)}},
        {"a negative limit is none",
         true,
         -1,
         500,
         {too_many, crash_report(killed), exit_line("terminal_crash", killed)}},
        {"a negative cool-down is none",
         true,
         1,
         -40,
         {exit_line("auto_restart_scheduled", killed), "phase 1", "starting 1", "phase 2", "starting 0",
          "running 1", "started", "start_finished 0 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart_after_crash(c.enabled, c.max_restarts, c.cooldown_ms);
        if (!session->running()) {
            ASSERT_NO_FATAL_FAILURE(start_running());
        }
        clear_trace();
        const Clock::time_point killed_at = Clock::now();
        ASSERT_TRUE(kill_host());
        ASSERT_TRUE(wait_for(c.after_crash.last(), killed_at)) << trace().join(" | ").toStdString();
        sorvane::test::pump_events(300);
        EXPECT_EQ(trace(), crash_signals + c.after_crash);
    }
}

TEST_F(hosted_worker_crash, a_close_during_the_cooldown_abandons_the_restart)
{
    use("tp_inputs");
    restart_after_crash(true, 3, 500);
    ASSERT_NO_FATAL_FAILURE(start_running());
    const qvx::process_exit_t killed{2, SIGKILL};
    const Clock::time_point killed_at = Clock::now();
    ASSERT_TRUE(kill_host());
    ASSERT_TRUE(wait_for(exit_line("auto_restart_scheduled", killed), killed_at));
    ASSERT_TRUE(session->close_async()) << session->last_error().toStdString();
    ASSERT_TRUE(wait_for(QStringLiteral("close_finished 0 0"), killed_at)) << trace().join(" | ").toStdString();
    // The restart would have been due by now.
    const Clock::time_point due = killed_at + 500ms;
    sorvane::test::pump_events(
        static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count()) + 500);
    EXPECT_EQ(trace().filter(QStringLiteral("phase 1")), QStringList());
    EXPECT_EQ(session->phase(), Phase::idle);
    EXPECT_EQ(processes_with((QStringLiteral("QVX_TEST_RUN=") + marker).toUtf8()), 0);
    // The close that abandoned it does not hold back the next start.
    ASSERT_NO_FATAL_FAILURE(start_running());
}

TEST_F(hosted_worker_crash, a_start_of_the_user_after_the_last_restart_counts_restarts_afresh)
{
    use("tp_inputs");
    restart_after_crash(true, 1, 0);
    ASSERT_NO_FATAL_FAILURE(start_running());
    const qvx::process_exit_t killed{2, SIGKILL};
    Clock::time_point killed_at = Clock::now();
    ASSERT_TRUE(kill_host());
    ASSERT_TRUE(wait_for(QStringLiteral("start_finished 0 0"), killed_at)) << trace().join(" | ").toStdString();
    killed_at = Clock::now();
    ASSERT_TRUE(kill_host());
    ASSERT_TRUE(wait_for(exit_line("terminal_crash", killed), killed_at)) << trace().join(" | ").toStdString();
    ASSERT_NO_FATAL_FAILURE(start_running());
    killed_at = Clock::now();
    ASSERT_TRUE(kill_host());
    EXPECT_TRUE(wait_for(exit_line("auto_restart_scheduled", killed), killed_at))
        << trace().join(" | ").toStdString();
    ASSERT_TRUE(wait_for(QStringLiteral("start_finished 0 0"), killed_at)) << trace().join(" | ").toStdString();
}

// A call of this process still waits on the host's process: the close's unload is out.
bool call_pending_to(unsigned long long host_instance_id)
{
    const std::lock_guard registry(corvix::s_outstanding_rpcs_mutex());
    return std::any_of(corvix::s_outstanding_rpcs().begin(), corvix::s_outstanding_rpcs().end(),
                       [host_instance_id](corvix::Outstanding_rpc_control* call) {
                           const std::lock_guard lock(call->mutex);
                           return call->pending && corvix::process_id_of(call->target_instance_id) ==
                                                       corvix::process_id_of(host_instance_id);
                       });
}

// The close stops observing the host before it asks for the unload: a host that dies as the close begins or
// runs is what the close is for, not a crash. Whether its end was recorded just before the close, reaches its
// custody only once the unload is out, or comes while the worker unloads, the close ends closed and at once,
// and nothing restarts.
TEST_F(hosted_worker_crash, a_host_that_dies_as_a_close_begins_or_runs_ends_with_the_close)
{
    enum class Death { recorded_before_the_close, noticed_once_the_unload_is_out, while_the_worker_unloads };
    const struct {
        const char* name;
        Death death;
    } cases[] = {
        {"recorded just before the close", Death::recorded_before_the_close},
        {"noticed only once the unload is out", Death::noticed_once_the_unload_is_out},
        {"while the worker unloads", Death::while_the_worker_unloads},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_session();
        use("tp_inputs", c.death == Death::while_the_worker_unloads
                             ? QJsonObject{{"sleep_ms", QJsonObject{{"qvx_destroy", 20000}}}}
                             : QJsonObject{});
        restart_after_crash(true, 3, 0);
        ASSERT_NO_FATAL_FAILURE(start_running());
        const Host_identity host = current_host(*session);
        // From when the close can know of the host's end.
        Clock::time_point known_at = Clock::now();
        switch (c.death) {
        case Death::recorded_before_the_close:
            ASSERT_EQ(sorvane::test::signal_process(host.pid, SIGKILL), 0);
            // No event runs meanwhile: the record waits for the owner thread when the close comes.
            ASSERT_TRUE(qvx::wait_for_start_state_crash(
                qvx::Hosted_worker_crash_test_access::state(*session).start_state,
                {host.instance_id, host.request_id, host.generation}, 10s));
            ASSERT_TRUE(session->close_async()) << session->last_error().toStdString();
            break;
        case Death::noticed_once_the_unload_is_out: {
            // The reaping waits for this lock, and the custody hears of the end only from it.
            const std::unique_lock reaping(corvix::s_mproc->spawned_children_mutex);
            ASSERT_EQ(sorvane::test::signal_process(host.pid, SIGKILL), 0);
            ASSERT_TRUE(session->close_async()) << session->last_error().toStdString();
            ASSERT_TRUE(sorvane::test::wait_until([&] { return call_pending_to(host.instance_id); }, 20000));
            known_at = Clock::now();
            break;
        }
        case Death::while_the_worker_unloads:
            ASSERT_TRUE(session->close_async()) << session->last_error().toStdString();
            ASSERT_TRUE(sorvane::test::wait_until(
                [this] { return journal_lines().filter(QStringLiteral("qvx_destroy")).size() == 1; }, 30000));
            ASSERT_EQ(sorvane::test::signal_process(host.pid, SIGKILL), 0);
            known_at = Clock::now();
            break;
        }
        ASSERT_TRUE(sorvane::test::wait_until(
            [this] {
                return !trace().filter(QRegularExpression(QStringLiteral("^close_finished "))).isEmpty();
            },
            30000));
        const std::optional<Clock::time_point> finished =
            wait_for(QStringLiteral("close_finished 0 0"), known_at, 0);
        ASSERT_TRUE(finished) << trace().join(" | ").toStdString();
        // An unload of a host that is gone would have run out its 5 s.
        EXPECT_LT(*finished - known_at, 3s) << "the close waited for a host that was gone";
        sorvane::test::pump_events(500);
        EXPECT_EQ(trace(), QStringList({"phase 3", "running 0", "phase 0", "stopped", "close_finished 0 0"}));
        EXPECT_EQ(session->phase(), Phase::idle);
        EXPECT_EQ(processes_with((QStringLiteral("QVX_TEST_RUN=") + marker).toUtf8()), 0);
        clear_trace();
    }
}

// The same for a stop: a host whose end was recorded just before the stop, or reaches its custody only once
// the stop's unload is out, is what the stop is for. The stop succeeds at once, the crash goes with it, and
// nothing restarts.
TEST_F(hosted_worker_crash, a_host_that_dies_as_a_stop_begins_ends_with_the_stop)
{
    for (const bool noticed_once_the_unload_is_out : {false, true}) {
        SCOPED_TRACE(noticed_once_the_unload_is_out ? "noticed only once the unload is out"
                                                    : "recorded just before the stop");
        make_session();
        use("tp_inputs");
        restart_after_crash(true, 3, 0);
        ASSERT_NO_FATAL_FAILURE(start_running());
        const Host_identity host = current_host(*session);
        std::promise<void> killed;
        std::future<void> kill_sent = killed.get_future();
        std::thread reaper_holder;
        if (noticed_once_the_unload_is_out) {
            // The reaping waits for this lock, and the custody hears of the end only from it. A stop blocks
            // this thread, so another one holds the lock until the unload is out.
            reaper_holder = std::thread([&] {
                const std::unique_lock reaping(corvix::s_mproc->spawned_children_mutex);
                const bool sent = sorvane::test::signal_process(host.pid, SIGKILL) == 0;
                killed.set_value();
                const auto until = Clock::now() + 20s;
                while (sent && !call_pending_to(host.instance_id) && Clock::now() < until)
                    std::this_thread::sleep_for(5ms);
            });
            kill_sent.wait();
        } else {
            ASSERT_EQ(sorvane::test::signal_process(host.pid, SIGKILL), 0);
            // No event runs meanwhile: the record waits for the owner thread when the stop comes.
            ASSERT_TRUE(qvx::wait_for_start_state_crash(
                qvx::Hosted_worker_crash_test_access::state(*session).start_state,
                {host.instance_id, host.request_id, host.generation}, 10s));
        }
        const Clock::time_point began = Clock::now();
        const bool stopped = session->stop();
        const Clock::duration took = Clock::now() - began;
        if (reaper_holder.joinable())
            reaper_holder.join();
        EXPECT_TRUE(stopped) << session->last_error().toStdString();
        EXPECT_EQ(session->last_error(), QString());
        // An unload of a host that is gone would have run out its 5 s.
        EXPECT_LT(took, 3s) << "the stop waited for a host that was gone";
        sorvane::test::pump_events(500);
        EXPECT_EQ(trace(), QStringList({"phase 0", "running 0", "stopped"}));
        EXPECT_EQ(session->phase(), Phase::idle);
        EXPECT_EQ(processes_with((QStringLiteral("QVX_TEST_RUN=") + marker).toUtf8()), 0);
        clear_trace();
    }
}

TEST_F(hosted_worker_crash, the_probe_closes_at_once_after_killing_its_host_and_never_waits_for_it)
{
    const QList<QJsonObject> lines = probe_lines(
        QStringLiteral(HOSTED_WORKER_PROBE),
        {"session", "--host", QStringLiteral(HOSTED_WORKER_HOST_PROGRAM), "--package",
         QStringLiteral(HOSTED_WORKER_TEST_PACKAGES) + "/tp_minimal", "--marker", marker, "start",
         "wait=start_finished", "kill-host", "close", "wait=close_finished"},
        tmpdir.path());
    double started_ms = -1;
    double closed_ms = -1;
    int crashes = 0;
    QJsonObject close_result;
    for (const QJsonObject& object : lines) {
        if (object.contains("action"))
            continue;
        const QString name = object.value("signal").toString();
        if (name == "start_finished")
            started_ms = object.value("ms").toDouble(-1);
        else if (name == "crashed")
            ++crashes;
        else if (name == "close_finished") {
            closed_ms = object.value("ms").toDouble(-1);
            close_result = object.value("args").toArray().first().toObject();
        }
    }
    ASSERT_GE(started_ms, 0);
    ASSERT_GE(closed_ms, 0);
    // Whether the host's end is known before the unload is sent or cancels it, the close takes it over at
    // once, closed.
    const QJsonObject closed{{"request_id", "1"}, {"outcome", 0}, {"failure_stage", 0}, {"error", ""}};
    EXPECT_EQ(close_result, closed)
        << QJsonDocument(close_result).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_LE(crashes, 1);
    // A dead host's unload would have waited its 5 s.
    EXPECT_LT(closed_ms - started_ms, 4000);
    EXPECT_EQ(processes_with((QStringLiteral("QVX_TEST_RUN=") + marker).toUtf8()), 0);
}

TEST_F(hosted_worker_crash, a_session_destroyed_before_its_restart_starts_no_host)
{
    const qvx::process_exit_t killed{2, SIGKILL};
    // With no cool-down the restart is on its way when the session goes; with one it still waits.
    for (const int cooldown_ms : {0, 400}) {
        SCOPED_TRACE(cooldown_ms);
        make_session();
        use("tp_inputs");
        restart_after_crash(true, 3, cooldown_ms);
        ASSERT_NO_FATAL_FAILURE(start_running());
        const Clock::time_point killed_at = Clock::now();
        ASSERT_TRUE(kill_host());
        ASSERT_TRUE(wait_for(exit_line("auto_restart_scheduled", killed), killed_at));
        session.reset();
        sorvane::test::pump_events(800);
        const QByteArray marker_entry = (QStringLiteral("QVX_TEST_RUN=") + marker).toUtf8();
        EXPECT_TRUE(sorvane::test::wait_until([&] { return processes_with(marker_entry) == 0; }, 5000));
        // Without a cool-down the restart may have begun its start before the session went.
        EXPECT_EQ(trace().mid(0, 4), QStringList({exit_line("crashed", killed), "phase 0", "running 0",
                                                  exit_line("auto_restart_scheduled", killed)}));
        clear_trace();
    }
}

TEST_F(hosted_worker_crash, a_restart_body_still_running_after_its_session_went_touches_nothing_of_it)
{
    // The spawn thread of a restart may outlive the session that scheduled it.
    use("tp_inputs");
    const std::function<void()> body = qvx::QVX_Hosted_worker_session::restart_body(session->delivery_registry());
    session.reset();
    std::thread(body).join();
    sorvane::test::pump_events(200);
    EXPECT_EQ(processes_with((QStringLiteral("QVX_TEST_RUN=") + marker).toUtf8()), 0);
}

TEST_F(hosted_worker_crash, a_crash_during_a_start_fails_the_start_at_the_crash_stage_and_never_restarts)
{
    use("tp_inputs", {{"sleep_ms", QJsonObject{{"qvx_create", 20000}}}});
    restart_after_crash(true, 3, 0);
    ASSERT_TRUE(session->start_async());
    ASSERT_TRUE(sorvane::test::wait_until(
        [this] { return journal_lines().filter(QStringLiteral("qvx_create")).size() == 1; }, 30000))
        << trace().join(" | ").toStdString();
    const std::vector<pid_t> hosts = pids_with((QStringLiteral("QVX_TEST_RUN=") + marker).toUtf8());
    ASSERT_EQ(hosts.size(), 1U);
    clear_trace();
    const Clock::time_point killed_at = Clock::now();
    ASSERT_EQ(sorvane::test::signal_process(hosts.front(), SIGKILL), 0);
    const qvx::process_exit_t killed{2, SIGKILL};
    ASSERT_TRUE(wait_for(QStringLiteral("start_finished 1 6"), killed_at)) << trace().join(" | ").toStdString();
    sorvane::test::pump_events(1000);
    EXPECT_EQ(trace(),
              QStringList({exit_line("crashed", killed), "phase 3", "starting 0", "phase 0",
                           crash_report(killed), exit_line("terminal_crash", killed), "start_finished 1 6"}));
    EXPECT_EQ(session->phase(), Phase::idle);
}

// The files of the two rings that the host writes, of one kind: "_control", or "" for the data files.
std::vector<std::string> host_ring_files(unsigned long long host_instance_id, const std::string& suffix)
{
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", host_instance_id);
    const QRegularExpression ring_file(QRegularExpression::anchoredPattern(
        QString::fromStdString("re[qp]" + std::string(hex) + "_cust[0-9]+_occ[0-9]+" + suffix)));
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(corvix::s_mproc->swarm_directory)) {
        if (ring_file.match(QString::fromStdString(entry.path().filename().string())).hasMatch())
            files.push_back(entry.path().string());
    }
    return files;
}

// Another process of the user cuts the files of the rings the running host writes: both sides give the rings
// up, and the host, which nobody can read any more, is ended as a crash, once, under the restart policy as
// any crash; a close then finishes at once.
TEST_F(hosted_worker_crash, a_host_whose_ring_files_are_cut_is_ended_as_a_crash_and_a_close_then_finishes_at_once)
{
    const qvx::process_exit_t killed{2, SIGKILL};
    const struct {
        const char* name;
        const char* suffix;
        bool restart;
        QStringList after_cut;
    } cases[] = {
        {"control files, no restart",
         "_control",
         false,
         {exit_line("crashed", killed), "phase 0", "running 0", crash_report(killed),
          exit_line("terminal_crash", killed)}},
        {"data files, restarted",
         "",
         true,
         {exit_line("crashed", killed), "phase 0", "running 0", exit_line("auto_restart_scheduled", killed),
          "phase 1", "starting 1", "phase 2", "starting 0", "running 1", "started", "start_finished 0 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_session();
        use("tp_inputs");
        restart_after_crash(c.restart, 1, 300);
        ASSERT_NO_FATAL_FAILURE(start_running());
        const Host_identity before = current_host(*session);
        const std::vector<std::string> files = host_ring_files(before.instance_id, c.suffix);
        ASSERT_EQ(files.size(), 2U);
        const Clock::time_point cut_at = Clock::now();
        for (const std::string& file : files)
            ASSERT_EQ(::truncate(file.c_str(), 0), 0) << file;
        ASSERT_TRUE(wait_for(c.after_cut.back(), cut_at, 20000)) << trace().join(" | ").toStdString();
        sorvane::test::pump_events(500);
        EXPECT_EQ(trace(), c.after_cut);
        if (c.restart) {
            EXPECT_NE(current_host(*session).pid, before.pid);
        }
        clear_trace();
        const Clock::time_point closing = Clock::now();
        ASSERT_TRUE(session->close_async()) << session->last_error().toStdString();
        const std::optional<Clock::time_point> closed = wait_for(QStringLiteral("close_finished 0 0"), closing);
        ASSERT_TRUE(closed) << trace().join(" | ").toStdString();
        // The unload of a host that cannot answer would have waited its 5 s.
        EXPECT_LT(*closed - closing, 3s);
        EXPECT_TRUE(sorvane::test::wait_until(
            [&] { return processes_with((QStringLiteral("QVX_TEST_RUN=") + marker).toUtf8()) == 0; }, 5000));
        clear_trace();
    }
}

TEST_F(hosted_worker_crash, a_plugin_crash_in_the_middle_of_a_message_cancels_the_message)
{
    use("tp_inputs", {{"abort_in", "qvx_submit_message"}});
    ASSERT_NO_FATAL_FAILURE(start_running());
    const unsigned long long generation = session->start_generation();
    qvx::QVX_Hosted_worker_session* s = session.get();
    const Clock::time_point sent = Clock::now();
    std::future<std::pair<qvx::QVX_Hosted_worker_message_result, Clock::duration>> submission =
        std::async(std::launch::async, [s, generation] {
            const auto begun = Clock::now();
            auto result = s->submit_message(generation, "hello", QStringLiteral("m1"), 20s);
            return std::make_pair(result, Clock::now() - begun);
        });
    ASSERT_TRUE(sorvane::test::wait_until(
        [&] { return submission.wait_for(0s) == std::future_status::ready; }, 20000));
    const auto [result, took] = submission.get();
    EXPECT_EQ(result.code, 14);
    EXPECT_EQ(result.error.toStdString(), "Hosted worker whole-message RPC was cancelled during shutdown");
    // The crash, not the message's own 20 s deadline, ends the wait.
    EXPECT_LT(took, 3s);
    EXPECT_TRUE(wait_for(exit_line("crashed", {2, SIGABRT}), sent));
}

TEST_F(hosted_worker_crash, the_probe_kills_its_host_and_prints_the_restart_with_the_time_of_each_signal)
{
    const QList<QJsonObject> lines = probe_lines(
        QStringLiteral(HOSTED_WORKER_PROBE),
        {"session", "--host", QStringLiteral(HOSTED_WORKER_HOST_PROGRAM), "--package",
         QStringLiteral(HOSTED_WORKER_TEST_PACKAGES) + "/tp_minimal", "--marker", marker, "--auto-restart", "1",
         "--cooldown-ms", "300", "start", "wait=start_finished", "kill-host", "wait=start_finished", "kill-host",
         "wait=terminal_crash", "close", "wait=close_finished"},
        tmpdir.path());
    QStringList seen;
    QList<double> times;
    QList<int> killed;
    for (const QJsonObject& object : lines) {
        if (object.contains("action")) {
            if (object.value("action") == "kill-host")
                killed << object.value("pid").toInt();
            continue;
        }
        const QString name = object.value("signal").toString();
        if (name == "crashed" || name == "auto_restart_scheduled" || name == "terminal_crash")
            seen << name + " " +
                        QString::fromUtf8(
                            QJsonDocument(object.value("args").toArray()).toJson(QJsonDocument::Compact));
        else if (name == "start_finished")
            seen << name + " " + QString::number(object.value("args")[0].toObject().value("outcome").toInt());
        if (!name.isEmpty())
            times << object.value("ms").toDouble(-1);
    }
    const QString exit = R"([{"kind":2,"value":9}])";
    EXPECT_EQ(seen, QStringList({"start_finished 0", "crashed " + exit, "auto_restart_scheduled " + exit,
                                 "start_finished 0", "crashed " + exit, "terminal_crash " + exit}))
        << testing::PrintToString(lines);
    ASSERT_EQ(killed.size(), 2);
    EXPECT_GT(killed[0], 0);
    EXPECT_GT(killed[1], 0);
    EXPECT_NE(killed[0], killed[1]);
    ASSERT_FALSE(times.isEmpty());
    EXPECT_GE(times.first(), 0);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
}

}
}
