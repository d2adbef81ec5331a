/*
 * Resolves a path to a repository root, a directory below it and a repository identity. start()
 * first looks for a jj workspace, whose identity a pool thread reads through Repository_reader.
 * Otherwise one QProcess runs git rev-parse twice, for the root and then for the common directory,
 * and the phase field tells the handlers which run they serve. Process signals, two timers and
 * cancel() all end in finish(), which lets only the first outcome through. A failure is first
 * recorded in the failure field, because fail() builds its text and code from it.
 */
#include "app/sorvane_git_scope_probe.h"

#include "app/repository_identity.h"
#include "app/start_up_repository.h"
#include "git/git_capabilities.h"
#include "git/git_command.h"
#include "git/git_failure_message.h"
#include "git/repository_markers.h"
#include "git/repository_paths.h"
#include "git/repository_read.h"
#include "git/repository_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Bytes of stderr kept per git run; append_stderr() drops the rest and remembers that it did.
constexpr qsizetype k_stderr_cap = 16384;
constexpr int k_capability_timeout_ms = 10000;
constexpr int k_jj_open_deadline_ms = 6000;

QString cleaned_path(const QString& path)
{
    // Separators are converted first because cleanPath() resolves "." and ".." between forward
    // slashes.
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

// Unlike the manager's answers, the probe's failures always carry a code.
QVariantMap error_result(quint64 request_id, const QString& error, const QString& code)
{
    return {{QStringLiteral("ok"), false},
            {QStringLiteral("request_id"), QVariant::fromValue(request_id)},
            {QStringLiteral("error"), error},
            {QStringLiteral("error_code"), code}};
}

}

namespace sorvane {

QString git_stdout_record(const QByteArray& output)
{
    QString text = QString::fromUtf8(output);
    // Removes one line feed at most, since a path may itself end in one: "a\n\n" gives "a\n".
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

}

// Validates by text first and by file system last. "src/../lib/" comes back as "lib", while
// "a/../.." cleans to ".." and is refused. The root has one spelling, the empty string, so "." and
// "src/.." are refused too. An empty string in the result is therefore a success and differs from
// nullopt.
std::optional<QString> normalized_relative_directory(const QString& top_level,
                                                     const QString& relative_directory, QString* error)
{
    if (relative_directory.isEmpty())
        return QString();
    const auto refuse = [error](const QString& message) -> std::optional<QString> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    // A QString can hold U+0000, but native path calls end a name there and would look at a
    // shorter path.
    if (relative_directory.contains(QChar(u'\0')))
        return refuse(QStringLiteral("The directory path contains an invalid character."));
    const QString cleaned = cleaned_path(relative_directory);
    // absoluteFilePath() returns an argument that is already absolute unchanged, so the condition
    // below also has to test that the cleaned path is relative.
    const QString absolute = cleaned_path(QDir(top_level).absoluteFilePath(cleaned));
    if (cleaned == QLatin1String(".") || !QDir::isRelativePath(cleaned) || cleaned == QLatin1String("..") ||
        cleaned.startsWith(QLatin1String("../")) || !sorvane::vcs::path_is_at_or_below(absolute, top_level))
        return refuse(QStringLiteral("The directory must be relative to the repository root."));
    if (!QFileInfo(absolute).isDir())
        return refuse(QStringLiteral("The selected directory no longer exists."));
    return cleaned;
}

Sorvane_git_scope_probe::Sorvane_git_scope_probe(quint64 request_id, QString repo_path,
                                                 QString relative_directory, Scope_probe_deadlines deadlines)
    : request_id(request_id), deadlines(deadlines), requested_repo_path(std::move(repo_path)),
      requested_relative_directory(std::move(relative_directory))
{
}

Sorvane_git_scope_probe::~Sorvane_git_scope_probe() = default;

void Sorvane_git_scope_probe::start()
{
    // True when cancel() came before start(); finished() has then been emitted already.
    if (done)
        return;
    const QFileInfo requested(requested_repo_path);
    // A file, or a path that does not exist, is replaced by its parent: "/r/src/a.cpp" probes
    // "/r/src".
    probe_directory = requested.isDir() ? requested.absoluteFilePath() : requested.absolutePath();
    // A jj workspace takes precedence over git. On that route the process and both timers stay
    // null.
    top_level = sorvane::jj_workspace_root(probe_directory);
    if (!top_level.isEmpty()) {
        start_jj_read();
        return;
    }

    // Created here and not in the constructor, so the process and timers belong to the thread that
    // runs start().
    process = new QProcess(this);
    phase_timer = new QTimer(this);
    kill_timer = new QTimer(this);
    phase_timer->setSingleShot(true);
    kill_timer->setSingleShot(true);
    // A coarse timer may fire up to 5% early; the deadlines are minimums git is granted.
    phase_timer->setTimerType(Qt::PreciseTimer);
    kill_timer->setTimerType(Qt::PreciseTimer);
    // Direct connections run the handlers inside the emission, so a failure can already be
    // reported before process->start() returns.
    connect(process, &QProcess::started, this, &Sorvane_git_scope_probe::handle_process_started,
            Qt::DirectConnection);
    connect(
        process, &QProcess::finished, this,
        [this](int exit_code, QProcess::ExitStatus status) {
            handle_process_finished(exit_code, status == QProcess::NormalExit);
        },
        Qt::DirectConnection);
    connect(process, &QProcess::errorOccurred, this, &Sorvane_git_scope_probe::handle_process_error,
            Qt::DirectConnection);
    // Output is drained as it arrives; handle_process_finished() collects what is left.
    connect(
        process, &QProcess::readyReadStandardOutput, this,
        [this] { stdout_data.append(process->readAllStandardOutput()); }, Qt::DirectConnection);
    connect(
        process, &QProcess::readyReadStandardError, this,
        [this] { append_stderr(process->readAllStandardError()); }, Qt::DirectConnection);
    connect(phase_timer, &QTimer::timeout, this, &Sorvane_git_scope_probe::handle_phase_timeout,
            Qt::DirectConnection);
    connect(kill_timer, &QTimer::timeout, this, &Sorvane_git_scope_probe::handle_kill_timeout,
            Qt::DirectConnection);
    start_probe({QStringLiteral("rev-parse"), QStringLiteral("--show-toplevel")}, deadlines.root_ms);
}

void Sorvane_git_scope_probe::start_jj_read()
{
    QString error;
    // The root is already known here, so a bad directory is refused before any read is queued.
    const std::optional<QString> relative =
        normalized_relative_directory(top_level, requested_relative_directory, &error);
    if (!relative) {
        finish(error_result(request_id, error, QStringLiteral("invalid_directory_scope")));
        return;
    }
    relative_directory = *relative;
    reader = std::make_shared<sorvane::Repository_reader>();
    read_watcher = new QFutureWatcher<sorvane::Repository_read_result>(this);
    // Connected before setFuture(), because a read that ends at once could otherwise finish
    // unnoticed.
    connect(read_watcher, &QFutureWatcherBase::finished, this,
            &Sorvane_git_scope_probe::handle_read_finished);
    // The task captures the reader and root by value and never touches the probe. The shared
    // pointer keeps the reader alive on the pool thread, while the member copy lets cancel() ask
    // it to stop.
    read_watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [reader = reader, root = top_level] {
            return reader->read(sorvane::Repository_read_operation::open, root, QJsonObject(), {},
                                k_jj_open_deadline_ms);
        }));
}

void Sorvane_git_scope_probe::handle_read_finished()
{
    const sorvane::Repository_read_result read = read_watcher->result();
    reader.reset();
    // A stop request may arrive too late to prevent a successful read, so cancellation is tested
    // before the result and wins over it.
    if (cancelled) {
        finish({});
        return;
    }
    if (read.ok) {
        finish(success_result(sorvane::normalized_git_repository_identity(
            read.values.value(QStringLiteral("repo_identity")).toString())));
        return;
    }
    finish(error_result(request_id, read.error, read.error_code));
}

// Starts one git run with all per-run state reset, so stderr or a failure from the root run cannot
// colour a message about the identity run.
void Sorvane_git_scope_probe::start_probe(const QStringList& arguments, int deadline_ms)
{
    stdout_data.clear();
    stderr_data.clear();
    stderr_truncated = false;
    process_error_text.clear();
    failure = Probe_failure::none;
    phase_deadline_ms = deadline_ms;
    // The second run starts from the root that the first one found.
    const QString directory = phase == Probe_phase::root ? probe_directory : top_level;
    const auto policy = sorvane::Git_credential_policy::non_interactive;
    process->setProcessEnvironment(sorvane::git_process_environment(policy));
    // The timer serves two purposes: it first limits the start, then handle_process_started()
    // restarts it with the phase deadline. With the defaults the root run gets up to 10000 ms to
    // start and 6000 ms to work. It is armed before start() so that a started signal raised inside
    // that call replaces the allowance and is not overwritten by it.
    phase_timer->start(deadlines.start_allowance_ms);
    process->start(QStringLiteral("git"), sorvane::git_command_arguments(directory, arguments, policy),
                   QIODevice::ReadWrite);
}

void Sorvane_git_scope_probe::append_stderr(const QByteArray& chunk)
{
    // With 16000 bytes stored there is room for 384: a chunk of 1000 keeps 384 and sets the flag,
    // a chunk of exactly 384 does not. An empty chunk never sets it, even when the buffer is full.
    const qsizetype room = k_stderr_cap - stderr_data.size();
    if (room > 0)
        stderr_data.append(chunk.left(room));
    if (chunk.size() > room)
        stderr_truncated = true;
}

void Sorvane_git_scope_probe::handle_process_started()
{
    // A late start must not re-arm the timer that begin_termination() has stopped.
    if (done || terminating)
        return;
    phase_timer->start(phase_deadline_ms);
}

void Sorvane_git_scope_probe::handle_phase_timeout()
{
    if (done || terminating)
        return;
    // Set before begin_termination(), which calls fail() at once if no process is running.
    failure = Probe_failure::timed_out;
    begin_termination();
}

void Sorvane_git_scope_probe::handle_process_error()
{
    // Killing git makes QProcess report a crash. Ignoring it while terminating keeps timed_out as
    // the recorded cause.
    if (done || terminating)
        return;
    process_error_text = process->errorString();
    // Only noted here; finished follows a crash, and its handler reads the remaining output before
    // reporting.
    if (process->error() == QProcess::Crashed) {
        failure = Probe_failure::crashed;
    } else if (process->state() == QProcess::NotRunning) {
        // Nothing is running, so no finished signal will follow and the failure has to be reported
        // here.
        failure = process->error() == QProcess::FailedToStart ? Probe_failure::start_failed
                                                              : Probe_failure::process_error;
        fail();
    } else {
        // Git is still running. The recorded failure makes handle_process_finished() fail the run
        // even if git exits with 0.
        failure = Probe_failure::process_error;
    }
}

void Sorvane_git_scope_probe::handle_process_finished(int exit_code, bool normal_exit)
{
    if (done)
        return;
    phase_timer->stop();
    kill_timer->stop();
    // Bytes may still be buffered when the process ends, and the checks below need the complete
    // output.
    stdout_data.append(process->readAllStandardOutput());
    append_stderr(process->readAllStandardError());
    // Once termination has begun its cause stands: a git that exits with 0 just after the deadline
    // is still reported as timed out.
    if (terminating) {
        if (cancelled)
            finish({});
        else
            fail();
        return;
    }
    // Tested before the exit code, which has no meaning for a process that crashed.
    if (!normal_exit) {
        failure = Probe_failure::crashed;
        fail();
        return;
    }
    if (failure != Probe_failure::none) {
        fail();
        return;
    }
    if (exit_code != 0) {
        failure = Probe_failure::exit_status;
        fail();
        return;
    }
    // Invalid bytes decode to U+FFFD, which encodes back as EF BF BD. A single FF in a name thus
    // returns as three bytes and fails the comparison with the raw output.
    const QString text = sorvane::git_stdout_record(stdout_data);
    // A path git names in bytes that are no UTF-8 text has no QString that reaches it again.
    if (text.toUtf8() != stdout_data.chopped(stdout_data.endsWith('\n') ? 1 : 0)) {
        finish(error_result(request_id, sorvane::unreadable_path_name_text(text),
                            QStringLiteral("unreadable_path_name")));
        return;
    }
    if (phase == Probe_phase::identity) {
        const QString identity = sorvane::normalized_git_repository_identity(text);
        if (identity.isEmpty()) {
            failure = Probe_failure::malformed_output;
            fail();
            return;
        }
        finish(success_result(identity));
        return;
    }
    // From here on the root run is handled. Exit code 0 with nothing but a line feed is no usable
    // root.
    if (text.isEmpty()) {
        failure = Probe_failure::malformed_output;
        fail();
        return;
    }
    top_level = cleaned_path(text);
    QString error;
    // The directory can be checked only now, since it is relative to the root git has just named.
    const std::optional<QString> relative =
        normalized_relative_directory(top_level, requested_relative_directory, &error);
    if (!relative) {
        finish(error_result(request_id, error, QStringLiteral("invalid_directory_scope")));
        return;
    }
    relative_directory = *relative;
    // Must change before start_probe(), which picks the working directory by phase, and before a
    // later fail(), which picks its wording by it.
    phase = Probe_phase::identity;
    // Tested before the run below, which depends on --path-format for an absolute answer.
    if (!sorvane::git_capability_available(sorvane::Git_capability::rev_parse_path_format, {},
                                           k_capability_timeout_ms)) {
        failure = Probe_failure::capability_missing;
        fail();
        return;
    }
    // Linked worktrees share one common directory, so they yield the same identity. Without the
    // absolute format git may answer just ".git", which would look alike for different
    // repositories. QProcess is already in the NotRunning state when it emits finished, so it can
    // be started again from this handler.
    start_probe({QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"),
                 QStringLiteral("--git-common-dir")},
                deadlines.identity_ms);
}

void Sorvane_git_scope_probe::handle_kill_timeout()
{
    if (done || !terminating)
        return;
    // Git outlived the kill grace period. The outcome is reported before the delete, because the
    // QProcess destructor waits for the process to end. By then done is set, so late signals
    // change nothing.
    if (cancelled)
        finish({});
    else
        fail();
    delete process;
    process = nullptr;
}

void Sorvane_git_scope_probe::cancel(qulonglong id)
{
    // Requests for another id and repeated requests are ignored. A cancel during a timeout's
    // termination still counts and suppresses the error result.
    if (id != request_id || done || cancelled)
        return;
    cancelled = true;
    // A read on the pool thread cannot be killed, only asked to stop. handle_read_finished() emits
    // the end once the read returns.
    if (reader) {
        reader->request_stop();
        return;
    }
    begin_termination();
}

void Sorvane_git_scope_probe::begin_termination()
{
    // The timers are null if cancel() arrives before start().
    if (phase_timer)
        phase_timer->stop();
    // Set before kill(), so that the handlers treat the resulting crash as expected.
    terminating = true;
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        // Either the finished signal or this timer concludes, whichever comes first.
        kill_timer->start(deadlines.kill_grace_ms);
        return;
    }
    // With no running process there is no signal to wait for, so the outcome is reported directly.
    if (cancelled)
        finish({});
    else
        fail();
}

void Sorvane_git_scope_probe::fail()
{
    // What git wrote to stderr is preferred as detail; QProcess's own error text is used only when
    // stderr is blank. The truncation mark applies to stderr alone.
    const QString output = QString::fromLocal8Bit(stderr_data);
    const bool has_output = !output.trimmed().isEmpty();
    const QString detail = has_output ? output : process_error_text;
    const bool truncated = has_output && stderr_truncated;
    const bool root = phase == Probe_phase::root;
    QString sentence;
    QString code;
    switch (failure) {
    case Probe_failure::start_failed:
        sentence = root ? QStringLiteral("Git could not be started while locating the repository root.")
                        : QStringLiteral("Git could not be started while identifying the repository.");
        // A failed start has one code for both phases; only the sentence tells them apart.
        code = QStringLiteral("git_scope_probe_start_failed");
        break;
    case Probe_failure::crashed:
        sentence = root ? QStringLiteral("Git terminated unexpectedly while locating the repository root.")
                        : QStringLiteral("Git terminated unexpectedly while identifying the repository.");
        code = root ? QStringLiteral("repository_root_probe_crashed")
                    : QStringLiteral("repository_identity_probe_crashed");
        break;
    case Probe_failure::timed_out:
        sentence = root ? QStringLiteral("Git timed out while locating the repository root.")
                        : QStringLiteral("Git timed out while identifying the repository.");
        code = root ? QStringLiteral("repository_root_probe_timeout")
                    : QStringLiteral("repository_identity_probe_timeout");
        break;
    case Probe_failure::process_error:
        sentence = root
                       ? QStringLiteral("Git encountered a process error while locating the repository root.")
                       : QStringLiteral("Git encountered a process error while identifying the repository.");
        code = root ? QStringLiteral("repository_root_probe_process_error")
                    : QStringLiteral("repository_identity_probe_process_error");
        break;
    case Probe_failure::malformed_output:
        sentence = root ? QStringLiteral("Git returned no usable repository root.")
                        : QStringLiteral("Git returned no usable repository identity.");
        code = root ? QStringLiteral("repository_root_probe_malformed")
                    : QStringLiteral("repository_identity_probe_malformed");
        break;
    case Probe_failure::capability_missing:
        sentence = sorvane::git_capability_unavailable_message(sorvane::Git_capability::rev_parse_path_format,
                                                               std::function<bool()>());
        code = sorvane::git_capability_unavailable_error_code(sorvane::Git_capability::rev_parse_path_format);
        break;
    case Probe_failure::none:
    case Probe_failure::exit_status:
        sentence =
            root ? QStringLiteral("Git could not inspect the selected path: %1").arg(requested_repo_path)
                 : QStringLiteral("Could not identify repository: %1").arg(top_level);
        code = root ? QStringLiteral("repository_root_probe_failed")
                    : QStringLiteral("repository_identity_failed");
        break;
    }
    const sorvane::Git_failure_message message =
        sorvane::bounded_git_failure_message({sorvane::Git_failure_part{sentence, detail, truncated}});
    // Only a root run that ended by itself with a failing status may become not_git_repository. A
    // timeout or crash keeps its own code whatever stderr says.
    const bool plain_failure = failure == Probe_failure::none || failure == Probe_failure::exit_status;
    if (root && plain_failure && message.not_a_repository)
        code = QStringLiteral("not_git_repository");
    finish(error_result(request_id, message.text, code));
}

void Sorvane_git_scope_probe::finish(const QVariantMap& result)
{
    if (done)
        return;
    // Set before the signals, so a cancel() or handler called from a receiver finds the probe
    // closed.
    done = true;
    // An empty map stands for cancellation: no result is sent, but finished() still is.
    if (!result.isEmpty())
        Q_EMIT result_ready(result);
    Q_EMIT finished();
}

// Valid only after the root and relative directory are set. An empty relative_directory means the
// root itself.
QVariantMap Sorvane_git_scope_probe::success_result(const QString& identity) const
{
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("request_id"), QVariant::fromValue(request_id)},
            {QStringLiteral("repo_path"), top_level},
            {QStringLiteral("relative_directory"), relative_directory},
            {QStringLiteral("repo_identity"), identity}};
}
