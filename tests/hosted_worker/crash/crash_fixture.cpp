/*
 * Runs one worker session per test and turns its signals into text lines stamped with the time
 * they came. Signal handlers on any thread append to one mutex-guarded list, which the waiting and
 * reading helpers scan or copy under the same lock. A session needs its plug-in and payload set
 * before it is started. Teardown works inwards out: host first, then session, then runtime, and
 * last a check for leftover processes.
 */
#include "tests/hosted_worker/crash/crash_fixture.h"

#include "hosted_worker/hosted_worker_session_private.h"
#include "remote/qvx_remote_runtime.h"
#include "tests/hosted_worker/plugin_fixture.h"
#include "tests/hosted_worker/support/marked_processes.h"
#include "tests/hosted_worker/support/runtime_finalization.h"
#include "tests/support/event_wait.h"
#include "tests/support/process_signal.h"

#include <QFile>
#include <QJsonDocument>

#include <signal.h>
#include <stdlib.h>

namespace hosted_worker_test {
namespace {

using Runtime = qvx::QVX_RemoteRuntime;
using Session = qvx::QVX_Hosted_worker_session;

// A writable array, because argv takes char* and a string literal does not convert to that.
char program_name[] = "hosted_worker_crash";
char* program_argv[] = {program_name, nullptr};

}

// Tests build their expected lines with this too: {2, SIGKILL} under "crashed" gives "crashed 2
// 9".
QString exit_line(const char* name, const qvx::process_exit_t& exit)
{
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(name)).arg(exit.kind).arg(exit.value);
}

void Crash_fixture::SetUp()
{
    ASSERT_TRUE(tmpdir.isValid());
    // The swarm's directory lies below TMPDIR: the host finds it only below the same one.
    ASSERT_EQ(setenv("TMPDIR", tmpdir.path().toLocal8Bit().constData(), 1), 0);
    ASSERT_TRUE(Runtime::initialize(1, program_argv, "hosted_worker_crash_" + marker.toStdString()));
    make_session();
}

void Crash_fixture::make_session()
{
    // The old session is destroyed only after the new one exists. The trace is kept, so a test
    // that loops over sessions clears it itself.
    session = std::make_unique<qvx::QVX_Hosted_worker_session>();
    session->set_host_executable_path(QStringLiteral(HOSTED_WORKER_HOST_PROGRAM));
    session->set_host_environment_overrides(
        {QStringLiteral("QVX_TEST_RUN=") + marker, QStringLiteral("TMPDIR=") + tmpdir.path()});
    trace_signals();
}

void Crash_fixture::TearDown()
{
    // Null when a test has destroyed its session or SetUp failed early, since TearDown runs even
    // then.
    if (session) {
        const corvix::Managed_child_custody custody =
            qvx::Hosted_worker_crash_test_access::state(*session).host_custody;
        if (custody.record())
            Runtime::cleanup_hosted_worker_host(custody, 3000);
        // The session is declared before the mutex and the lines, so left to the destructor it
        // would outlive them, and a late signal would write into destroyed members.
        session.reset();
    }
    Runtime::shutdown();
    EXPECT_TRUE(hosted_worker_test::runtime_finalized());
    const QByteArray marker_entry = (QStringLiteral("QVX_TEST_RUN=") + marker).toUtf8();
    EXPECT_TRUE(sorvane::test::wait_until([&] { return processes_with(marker_entry) == 0; }, 5000))
        << "a process still carries " << marker_entry.toStdString();
}

void Crash_fixture::trace_signals()
{
    Session* s = session.get();
    // Direct connections: each line is noted on the thread that emitted it.
    QObject::connect(s, &Session::phase_changed, [this](qvx::QVX_Hosted_worker_session_phase phase) {
        note(QStringLiteral("phase %1").arg(int(phase)));
    });
    QObject::connect(s, &Session::starting_changed,
                     [this](bool value) { note(QStringLiteral("starting %1").arg(value)); });
    QObject::connect(s, &Session::running_changed,
                     [this](bool value) { note(QStringLiteral("running %1").arg(value)); });
    QObject::connect(s, &Session::started, [this] { note(QStringLiteral("started")); });
    QObject::connect(s, &Session::stopped, [this] { note(QStringLiteral("stopped")); });
    // The handler reads the text from the session at the moment of the signal; an empty error
    // leaves the line "error " with its trailing space.
    QObject::connect(s, &Session::last_error_changed,
                     [this, s] { note(QStringLiteral("error ") + s->last_error()); });
    QObject::connect(s, &Session::start_finished, [this](const qvx::QVX_Hosted_worker_start_result& result) {
        note(QStringLiteral("start_finished %1 %2").arg(int(result.outcome)).arg(int(result.failure_stage)));
    });
    QObject::connect(s, &Session::close_finished, [this](const qvx::QVX_Hosted_worker_close_result& result) {
        note(QStringLiteral("close_finished %1 %2").arg(int(result.outcome)).arg(int(result.failure_stage)));
    });
    QObject::connect(s, &Session::crashed,
                     [this](qvx::process_exit_t exit) { note(exit_line("crashed", exit)); });
    QObject::connect(s, &Session::auto_restart_scheduled,
                     [this](qvx::process_exit_t exit) { note(exit_line("auto_restart_scheduled", exit)); });
    QObject::connect(s, &Session::terminal_crash,
                     [this](qvx::process_exit_t exit) { note(exit_line("terminal_crash", exit)); });
}

void Crash_fixture::use(const char* plugin, QJsonObject payload)
{
    // Replaces any "journal" entry in this copy of the payload. The path is the one
    // journal_lines() reads, and is the same for every session of a test.
    payload.insert(QStringLiteral("journal"), tmpdir.filePath(QStringLiteral("journal")));
    session->set_worker_dll_path(test_library(plugin));
    session->set_worker_start_payload(
        QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
}

// Values pass through unchecked, so a test can hand the session a negative limit or cool-down.
void Crash_fixture::restart_after_crash(bool enabled, int max_restarts, int cooldown_ms)
{
    session->set_auto_restart_enabled(enabled);
    session->set_max_auto_restarts(max_restarts);
    session->set_restart_cooldown_ms(cooldown_ms);
}

void Crash_fixture::start_running()
{
    // Taken before the start, so an earlier start's "start_finished 0 0" still in the trace cannot
    // satisfy the wait.
    const Clock::time_point since = Clock::now();
    ASSERT_TRUE(session->start_async()) << session->last_error().toStdString();
    ASSERT_TRUE(wait_for(QStringLiteral("start_finished 0 0"), since)) << trace().join(" | ").toStdString();
    ASSERT_TRUE(session->running());
    clear_trace();
}

QStringList Crash_fixture::journal_lines() const
{
    QFile journal(tmpdir.filePath(QStringLiteral("journal")));
    // No file yet counts as no lines, so a test can poll before the worker has written anything.
    if (!journal.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(journal.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool Crash_fixture::kill_host()
{
    const pid_t pid = current_host(*session).pid;
    // To POSIX kill, a pid of 0 or below means a group of processes, not one host.
    return pid > 0 && sorvane::test::signal_process(pid, SIGKILL) == 0;
}

void Crash_fixture::note(const QString& line)
{
    const std::lock_guard lock(trace_mutex);
    // The time is read under the lock, so the entries stay in time order whichever threads add
    // them.
    lines.emplace_back(line, Clock::now());
}

QStringList Crash_fixture::trace() const
{
    const std::lock_guard lock(trace_mutex);
    QStringList texts;
    for (const auto& [text, when] : lines)
        texts.append(text);
    return texts;
}

void Crash_fixture::clear_trace()
{
    const std::lock_guard lock(trace_mutex);
    lines.clear();
}

// Returns the time the line was noted, not when the poll found it: a line noted 520 ms after a
// kill and found at 530 measures as 520. Empty on timeout. The lock is held only during each scan,
// so signals on other threads can add lines between polls.
std::optional<Crash_fixture::Clock::time_point>
Crash_fixture::wait_for(const QString& line, Clock::time_point since, int timeout_ms)
{
    std::optional<Clock::time_point> seen;
    sorvane::test::wait_until(
        [&] {
            const std::lock_guard lock(trace_mutex);
            for (const auto& [text, when] : lines) {
                if (text == line && when >= since) {
                    seen = when;
                    return true;
                }
            }
            return false;
        },
        timeout_ms);
    return seen;
}

}
