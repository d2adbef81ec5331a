// session --host PATH --package DIR [--marker M] [--session-id N] [--payload TEXT] ACTION…: a hosted worker
// session of this process, with an interprocess runtime founded here, for the worker library in the package
// DIR (an empty PATH leaves the host to the runtime's default). Actions, one output line each:
// envelope → {"action":"envelope","text"} the start envelope as it stands; submit=FILE →
// {"action":"submit","code","error"} hands the file's bytes to the worker as a whole message of the current
// generation (at least 1), correlation "probe", due in 5 s; sleep=MS runs the event loop; start →
// {"action","admitted","last_error"} the session's own start, start-within=MS the same with a deadline MS
// from now; close → {"action","admitted","last_error"}; stop → {"action","ok","last_error"}; wait=SIGNAL →
// {"action","signal","seen"} runs the event loop until the signal's next emission, at most 30 s; kill-host →
// {"action","pid"} sends SIGKILL to the session's current host (pid -1: none).
// --auto-restart MAX --cooldown-ms MS restart a crashed host. The session's signals come as
// {"signal","args","ms"} lines when they are emitted, "ms" counted from the probe's start (a binary event's
// payload as text, its reply released at once; a start or close result by field, a host's end as
// {"kind","value"}).
// The last line, once the runtime is down, is {"hosts":[{"pid","exit"}]}: every host the run spawned.
// destroy → {"action":"destroy"} deletes the session there (what its destruction emits comes first); later
// actions other than sleep, wait and quit fail. quit → {"action":"quit"} runs the application's event loop
// and ends it, and ends the run there, as an application that quits with its worker running. --tmpdir D is
// the TMPDIR of this process and of the hosts.

#include "hosted_worker/qvx_hosted_worker_session.h"
#include "probe_commands.h"
#include "probe_output.h"
#include "remote/qvx_remote_runtime.h"
#include "session_hosts.h"
#include "tests/hosted_worker/support/crash_test_access.h"
#include "tests/support/process_signal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

namespace qvx::hosted_worker_probe {

namespace {

using Runtime = QVX_RemoteRuntime;

struct Session_options {
    QString host;
    bool has_host = false;
    QString package;
    QString marker;
    unsigned long long session_id = 1;
    QString payload;
    QString tmpdir;
    QStringList actions;
    int auto_restarts = -1;
    int cooldown_ms = 500;
};

bool read_session_options(int argc, char** argv, Session_options* options, QString* error)
{
    for (int index = 0; index < argc; ++index) {
        const QString argument = QString::fromUtf8(argv[index]);
        const bool has_value = index + 1 < argc;
        if (argument.startsWith(QStringLiteral("--")) && !has_value) {
            *error = argument + QStringLiteral(" needs a value");
            return false;
        }
        if (argument == QStringLiteral("--host")) {
            options->host = QString::fromUtf8(argv[++index]);
            options->has_host = true;
        } else if (argument == QStringLiteral("--package")) {
            options->package = QString::fromUtf8(argv[++index]);
        } else if (argument == QStringLiteral("--marker")) {
            options->marker = QString::fromUtf8(argv[++index]);
        } else if (argument == QStringLiteral("--tmpdir")) {
            options->tmpdir = QString::fromUtf8(argv[++index]);
        } else if (argument == QStringLiteral("--payload")) {
            options->payload = QString::fromUtf8(argv[++index]);
        } else if (argument == QStringLiteral("--auto-restart") || argument == QStringLiteral("--cooldown-ms")) {
            bool ok = false;
            const int value = QString::fromUtf8(argv[++index]).toInt(&ok);
            if (!ok) {
                *error = argument + QStringLiteral(" takes a number");
                return false;
            }
            (argument == QStringLiteral("--auto-restart") ? options->auto_restarts : options->cooldown_ms) = value;
        } else if (argument == QStringLiteral("--session-id")) {
            bool ok = false;
            options->session_id = QString::fromUtf8(argv[++index]).toULongLong(&ok);
            if (!ok || options->session_id == 0) {
                *error = QStringLiteral("--session-id takes a positive number");
                return false;
            }
        } else {
            options->actions.append(argument);
        }
    }
    if (!options->has_host || options->package.isEmpty()) {
        *error = QStringLiteral("session needs --host PATH and --package DIR");
        return false;
    }
    return true;
}

// The package's worker library: its one lib*.so.
QString package_library(const QString& package)
{
    const QStringList libraries = QDir(package).entryList({QStringLiteral("lib*.so")}, QDir::Files);
    return libraries.isEmpty() ? QString() : QDir(package).absoluteFilePath(libraries.first());
}

// Emissions so far by signal name, for wait=SIGNAL.
QHash<QString, int>& signal_counts()
{
    static QHash<QString, int> counts;
    return counts;
}

// Started with the command.
QElapsedTimer& since_start()
{
    static QElapsedTimer timer;
    return timer;
}

void print_signal(const char* name, const QJsonArray& args)
{
    ++signal_counts()[QString::fromLatin1(name)];
    print_json({{QStringLiteral("signal"), QString::fromLatin1(name)},
                {QStringLiteral("args"), args},
                {QStringLiteral("ms"), static_cast<double>(since_start().elapsed())}});
}

QJsonObject exit_fields(const process_exit_t& exit)
{
    return {{QStringLiteral("kind"), exit.kind}, {QStringLiteral("value"), exit.value}};
}

QJsonObject start_result_fields(const QVX_Hosted_worker_start_result& result)
{
    return {{QStringLiteral("request_id"), QString::number(result.request_id)},
            {QStringLiteral("outcome"), static_cast<int>(result.outcome)},
            {QStringLiteral("failure_stage"), static_cast<int>(result.failure_stage)},
            {QStringLiteral("error"), result.error}};
}

QJsonObject close_result_fields(const QVX_Hosted_worker_close_result& result)
{
    return {{QStringLiteral("request_id"), QString::number(result.request_id)},
            {QStringLiteral("outcome"), static_cast<int>(result.outcome)},
            {QStringLiteral("failure_stage"), static_cast<int>(result.failure_stage)},
            {QStringLiteral("error"), result.error}};
}

void print_lifecycle_signals(QVX_Hosted_worker_session& session)
{
    QObject::connect(&session, &QVX_Hosted_worker_session::phase_changed, &session,
                     [](QVX_Hosted_worker_session_phase phase) { print_signal("phase_changed", {int(phase)}); });
    QObject::connect(&session, &QVX_Hosted_worker_session::starting_changed, &session,
                     [](bool value) { print_signal("starting_changed", {value}); });
    QObject::connect(&session, &QVX_Hosted_worker_session::running_changed, &session,
                     [](bool value) { print_signal("running_changed", {value}); });
    QObject::connect(&session, &QVX_Hosted_worker_session::started, &session, [] { print_signal("started", {}); });
    QObject::connect(&session, &QVX_Hosted_worker_session::stopped, &session, [] { print_signal("stopped", {}); });
    QObject::connect(&session, &QVX_Hosted_worker_session::start_finished, &session,
                     [](const QVX_Hosted_worker_start_result& result) {
                         print_signal("start_finished", {start_result_fields(result)});
                     });
    QObject::connect(&session, &QVX_Hosted_worker_session::close_finished, &session,
                     [](const QVX_Hosted_worker_close_result& result) {
                         print_signal("close_finished", {close_result_fields(result)});
                     });
    QObject::connect(&session, &QVX_Hosted_worker_session::crashed, &session,
                     [](const process_exit_t& exit) { print_signal("crashed", {exit_fields(exit)}); });
    QObject::connect(&session, &QVX_Hosted_worker_session::auto_restart_scheduled, &session,
                     [](const process_exit_t& exit) { print_signal("auto_restart_scheduled", {exit_fields(exit)}); });
    QObject::connect(&session, &QVX_Hosted_worker_session::terminal_crash, &session,
                     [](const process_exit_t& exit) { print_signal("terminal_crash", {exit_fields(exit)}); });
}

void print_signals(QVX_Hosted_worker_session& session)
{
    QObject::connect(&session, &QVX_Hosted_worker_session::last_error_changed, &session,
                     [&session] { print_signal("last_error_changed", {session.last_error()}); });
    QObject::connect(&session, &QVX_Hosted_worker_session::worker_event, &session,
                     [](const QString& source, const QString& stream, int index, double timestamp,
                        const QVariantMap& payload) {
                         print_signal("worker_event",
                                      {source, stream, index, timestamp, QJsonObject::fromVariantMap(payload)});
                     });
    QObject::connect(&session, &QVX_Hosted_worker_session::worker_binary_event, &session,
                     [](const QString& source, const QString& stream, int index, double timestamp,
                        const QByteArray& payload, const std::shared_ptr<QVX_Deferred_rpc_reply>&) {
                         print_signal("worker_binary_event",
                                      {source, stream, index, timestamp, QString::fromUtf8(payload)});
                     });
    QObject::connect(&session, &QVX_Remote_surface_session::surface_created, &session,
                     [] { print_signal("surface_created", {}); });
    QObject::connect(&session, &QVX_Hosted_worker_session::surface_ready, &session,
                     [] { print_signal("surface_ready", {}); });
}

class Session_run {
public:
    explicit Session_run(const Session_options& options) : options(options)
    {
        session.set_session_id(options.session_id);
        session.set_host_executable_path(options.host);
        session.set_worker_dll_path(package_library(options.package));
        session.set_worker_start_payload(options.payload);
        QStringList overrides;
        if (!options.marker.isEmpty())
            overrides.append(QStringLiteral("QVX_TEST_RUN=") + options.marker);
        if (!options.tmpdir.isEmpty())
            overrides.append(QStringLiteral("TMPDIR=") + options.tmpdir);
        session.set_host_environment_overrides(overrides);
        if (options.auto_restarts >= 0) {
            session.set_auto_restart_enabled(true);
            session.set_max_auto_restarts(options.auto_restarts);
            session.set_restart_cooldown_ms(options.cooldown_ms);
        }
        print_signals(session);
        print_lifecycle_signals(session);
    }

    // The session was destroyed, and the action needs it.
    bool lacks_session_for(const QString& action) const
    {
        return !owned && !action.startsWith(QStringLiteral("sleep=")) && !action.startsWith(QStringLiteral("wait="))
               && action != QStringLiteral("quit");
    }
    bool quit_requested() const { return quitting; }

    // False for an action it does not know or a file it cannot read.
    bool run(const QString& action)
    {
        if (action == QStringLiteral("destroy")) {
            owned.reset();
            print_json({{QStringLiteral("action"), action}});
        } else if (action == QStringLiteral("quit")) {
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
            QCoreApplication::exec();
            quitting = true;
            print_json({{QStringLiteral("action"), action}});
        } else if (action == QStringLiteral("envelope")) {
            print_json({{QStringLiteral("action"), action},
                        {QStringLiteral("text"), session.build_start_payload_json()}});
        } else if (action.startsWith(QStringLiteral("submit="))) {
            const std::optional<QByteArray> message = read_regular_file(action.mid(7));
            if (!message)
                return false;
            const QVX_Hosted_worker_message_result result = session.submit_message(
                std::max(session.start_generation(), 1ULL), *message, QStringLiteral("probe"),
                std::chrono::seconds(5));
            print_json({{QStringLiteral("action"), QStringLiteral("submit")},
                        {QStringLiteral("code"), result.code},
                        {QStringLiteral("error"), result.error}});
        } else if (action.startsWith(QStringLiteral("sleep="))) {
            QCoreApplication::processEvents();
            QEventLoop loop;
            QTimer::singleShot(action.mid(6).toInt(), &loop, &QEventLoop::quit);
            loop.exec();
        } else if (action == QStringLiteral("start") || action.startsWith(QStringLiteral("start-within="))) {
            const bool admitted = action == QStringLiteral("start")
                                      ? session.start_async()
                                      : session.start_async_until(std::chrono::steady_clock::now()
                                                                  + std::chrono::milliseconds(action.mid(13).toInt()));
            print_json({{QStringLiteral("action"), action},
                        {QStringLiteral("admitted"), admitted},
                        {QStringLiteral("last_error"), session.last_error()}});
        } else if (action == QStringLiteral("close")) {
            const bool admitted = session.close_async();
            print_json({{QStringLiteral("action"), action},
                        {QStringLiteral("admitted"), admitted},
                        {QStringLiteral("last_error"), session.last_error()}});
        } else if (action == QStringLiteral("stop")) {
            const bool ok = session.stop();
            print_json({{QStringLiteral("action"), action},
                        {QStringLiteral("ok"), ok},
                        {QStringLiteral("last_error"), session.last_error()}});
        } else if (action == QStringLiteral("kill-host")) {
            const pid_t pid = hosted_worker_test::current_host(session).pid;
            print_json({{QStringLiteral("action"), action},
                        {QStringLiteral("pid"),
                         pid > 0 && sorvane::test::signal_process(pid, SIGKILL) == 0 ? pid : -1}});
        } else if (action.startsWith(QStringLiteral("wait="))) {
            const QString name = action.mid(5);
            const int before = signal_counts().value(name);
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (signal_counts().value(name) > before)
                    loop.quit();
            });
            QTimer::singleShot(30000, &loop, &QEventLoop::quit);
            poll.start(10);
            if (signal_counts().value(name) == before)
                loop.exec();
            print_json({{QStringLiteral("action"), QStringLiteral("wait")},
                        {QStringLiteral("signal"), name},
                        {QStringLiteral("seen"), signal_counts().value(name) > before}});
        } else {
            return false;
        }
        return true;
    }

    QVX_RemoteRuntime::Hosted_worker_native_recovery native_recovery() const { return session.native_recovery(); }

private:
    const Session_options& options;
    std::optional<QVX_Hosted_worker_session> owned{std::in_place};
    QVX_Hosted_worker_session& session = *owned;
    bool quitting = false;
};

}

int run_session_command(int argc, char** argv)
{
    since_start().start();
    Session_options options;
    QString error;
    if (!read_session_options(argc, argv, &options, &error))
        return fail(error);
    if (!options.tmpdir.isEmpty() && setenv("TMPDIR", options.tmpdir.toLocal8Bit().constData(), 1) != 0)
        return fail(QStringLiteral("--tmpdir could not be set"));
    static char program_name[] = "hosted_worker_probe";
    static char* program_argv[] = {program_name, nullptr};
    if (!Runtime::initialize(1, program_argv, "hosted_worker_probe_session_" + std::to_string(getpid())))
        return fail(QStringLiteral("the interprocess runtime did not initialize"));
    int status = 0;
    std::unique_ptr<Session_hosts> hosts;
    {
        Session_run run(options);
        hosts = std::make_unique<Session_hosts>(run.native_recovery());
        for (const QString& action : options.actions) {
            if (run.lacks_session_for(action)) {
                status = fail(QStringLiteral("the session was destroyed before: ") + action);
                break;
            }
            if (!run.run(action)) {
                status = fail(QStringLiteral("unknown action or unreadable file: ") + action);
                break;
            }
            if (run.quit_requested())
                break;
        }
    }
    // A start or close still running keeps the shutdown going after it returns; the process must outlive it.
    std::optional<Runtime::Shutdown_completion> completion;
    const Runtime::Shutdown_completion_observation observation = Runtime::observe_shutdown_completion(
        QCoreApplication::instance(), [&completion](Runtime::Shutdown_completion value) { completion = value; });
    if (Runtime::shutdown()) {
        const QDeadlineTimer limit(30000);
        while (!completion && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    print_json({{QStringLiteral("hosts"), hosts->report(std::chrono::seconds(5))}});
    return status;
}

}
