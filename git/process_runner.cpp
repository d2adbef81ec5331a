/*
 * Runs one program until it ends, is cancelled, times out or breaks an output limit, and answers
 * the outcome as a value. run_process turns the options into drain settings, run_process_drained
 * resolves the program and sets up custody, and run_in_custody starts it, feeds its input and then
 * loops: take in the owner's reports, wait, drain both channels. Run_buffers carries the collected
 * output from pass to pass. However that loop ends, custody is stopped and settled before the last
 * reading, so that late output is still picked up. settle_into comes last and can turn a success
 * into a failure.
 */
#include "git/process_custody.h"
#include "git/process_output_wait.h"
#include "git/process_program.h"
#include "git/process_run.h"
#include "logging/log_stream.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <optional>

namespace sorvane {
namespace {

// How one run's output is bounded, named and consumed.
struct Process_drain_options {
    std::optional<qint64> stdout_byte_limit;
    std::optional<int> stdout_line_limit;
    std::optional<qint64> stderr_byte_limit;
    // Switched off only for the last reading after a stop, where excess output is dropped instead
    // of failing the run.
    bool fail_on_stdout_overflow = true;
    Stderr_overflow stderr_overflow = Stderr_overflow::fail;
    QString label;
    QString error_prefix;
    std::function<bool(const QByteArray&)> stdout_consumer;
    // This and the deadline are filled in by run_in_custody, and only when there is a consumer;
    // otherwise its main loop alone checks for cancellation and timeout.
    std::function<bool()> cancellation_predicate;
    std::optional<QDeadlineTimer> deadline;
};

// "<prefix>_<code>", or "process_<code>" without a prefix.
QString process_error_code(const Process_drain_options& drain, const QString& code)
{
    if (!drain.error_prefix.isEmpty())
        return QStringLiteral("%1_%2").arg(drain.error_prefix, code);
    return QStringLiteral("process_%1").arg(code);
}

// Upper bound of one read, so that a consumer gets pieces of limited size and the cancellation and
// deadline checks run between them.
constexpr qint64 chunk_bytes = 65536;

QString run_name(const Process_drain_options& drain, const QString& program)
{
    return drain.label.isEmpty() ? program : drain.label;
}

Git_process_result failure(Process_result_state state, bool started, QString error, QString error_code)
{
    Git_process_result result;
    result.state = state;
    result.started = started;
    result.error = std::move(error);
    result.error_code = std::move(error_code);
    return result;
}

// Unlike the other failures, this one has a fixed error code that ignores the caller's prefix;
// start_failure tells the causes apart.
Git_process_result not_started(const QString& error, Process_start_failure why)
{
    Git_process_result result =
        failure(Process_result_state::not_started, false, error, QStringLiteral("process_start_failed"));
    result.start_failure = why;
    return result;
}

Git_process_result cancelled_process_start_result(const Process_drain_options& drain, const QString& program)
{
    return failure(Process_result_state::cancelled, false,
                   QStringLiteral("%1 was cancelled.").arg(run_name(drain, program)),
                   process_error_code(drain, QStringLiteral("cancelled")));
}

Git_process_result timed_out_process_start_result(const Process_drain_options& drain, const QString& program)
{
    return failure(Process_result_state::timed_out, false,
                   QStringLiteral("%1 did not start before the timeout.").arg(run_name(drain, program)),
                   process_error_code(drain, QStringLiteral("start_timeout")));
}

// For failures found while reading output, so started is always true here. The pattern must
// contain %1 for the run's name.
Git_process_result drain_failure(Process_result_state state, const char* pattern, const char* code,
                                 const Process_drain_options& drain, const QString& program)
{
    return failure(state, true, QString::fromLatin1(pattern).arg(run_name(drain, program)),
                   process_error_code(drain, QString::fromLatin1(code)));
}

// Moves what QProcess has buffered from stderr into err, keeping at most the byte limit. Answers a
// result only if the limit is broken and overflow counts as failure. It leaves the read channel on
// stderr, so whoever reads stdout next has to select it again.
std::optional<Git_process_result> drain_stderr(QProcess* process, const Process_drain_options& drain,
                                               const QString& program, QByteArray* err)
{
    process->setReadChannel(QProcess::StandardError);
    while (process->bytesAvailable() >= 1) {
        qint64 n = std::min<qint64>(process->bytesAvailable(), chunk_bytes);
        // Reads one byte past the limit at most, which is enough to prove an overflow. With a
        // limit of 10 and 8 bytes kept, n is at most 3: 2 are appended and the third triggers the
        // failure.
        if (drain.stderr_byte_limit && drain.stderr_overflow == Stderr_overflow::fail)
            n = std::min<qint64>(n, std::max<qint64>(*drain.stderr_byte_limit - err->size(), 0) + 1);
        const QByteArray chunk = process->read(n);
        if (chunk.isEmpty())
            break;
        if (!drain.stderr_byte_limit) {
            err->append(chunk);
            continue;
        }
        const qint64 keep = std::max<qint64>(*drain.stderr_byte_limit - err->size(), 0);
        err->append(chunk.first(std::min<qint64>(keep, chunk.size())));
        // With keep_head the loop goes on reading and dropping, so that the excess does not pile
        // up in the QProcess buffer.
        if (chunk.size() > keep && drain.stderr_overflow != Stderr_overflow::keep_head) {
            Git_process_result result =
                drain_failure(Process_result_state::error_output_limit_exceeded,
                              "%1 error output exceeded the byte limit.", "stderr_too_large", drain, program);
            result.standard_error = *err;
            return result;
        }
    }
    return std::nullopt;
}

// Empties stdout first, then stderr, without waiting for more. A stdout failure takes precedence
// over a stderr one, and either result carries what was kept of the other channel. The caller must
// pass the same buffers and line count on each call, because the limits apply to the whole run and
// not to one call.
std::optional<Git_process_result> drain_process_output(QProcess* process, const Process_drain_options& drain,
                                                       const QString& program, QByteArray* out,
                                                       QByteArray* err, int* lines)
{
    std::optional<Git_process_result> stdout_failure;
    process->setReadChannel(QProcess::StandardOutput);
    while (process->bytesAvailable() >= 1) {
        // Checked before each chunk because a slow consumer could otherwise hold this loop far
        // beyond a cancellation or the deadline.
        if (drain.cancellation_predicate && drain.cancellation_predicate()) {
            stdout_failure = drain_failure(Process_result_state::cancelled, "%1 was cancelled.", "cancelled",
                                           drain, program);
            break;
        }
        if (drain.deadline && drain.deadline->hasExpired()) {
            stdout_failure =
                drain_failure(Process_result_state::timed_out, "%1 timed out.", "timeout", drain, program);
            break;
        }
        qint64 n = std::min<qint64>(process->bytesAvailable(), chunk_bytes);
        // The same one-byte-over reading as for stderr. It is left out for a consumer, which has
        // no byte limit, and for the last reading, which has to go through everything anyway.
        if (drain.stdout_byte_limit && drain.fail_on_stdout_overflow && !drain.stdout_consumer)
            n = std::min<qint64>(n, std::max<qint64>(*drain.stdout_byte_limit - out->size(), 0) + 1);
        const QByteArray chunk = process->read(n);
        if (chunk.isEmpty())
            break;
        // Consumed chunks never reach out, so neither the byte limit nor the line limit below
        // applies to them.
        if (drain.stdout_consumer) {
            if (!drain.stdout_consumer(chunk)) {
                stdout_failure = drain_failure(Process_result_state::output_consumer_failed,
                                               "%1 output could not be consumed.", "stdout_consumer_failed",
                                               drain, program);
                break;
            }
            continue;
        }
        // Keeps the part that still fits: with a limit of 10 and 8 bytes held, a chunk of 3 adds
        // 2. Output of exactly 10 bytes is no overflow.
        if (drain.stdout_byte_limit && out->size() + chunk.size() > *drain.stdout_byte_limit) {
            const qint64 keep = std::max<qint64>(*drain.stdout_byte_limit - out->size(), 0);
            out->append(chunk.first(std::min<qint64>(keep, chunk.size())));
            if (drain.fail_on_stdout_overflow) {
                stdout_failure =
                    drain_failure(Process_result_state::output_limit_exceeded,
                                  "%1 output exceeded the byte limit.", "too_large", drain, program);
                stdout_failure->standard_output = *out;
                break;
            }
            continue;
        }
        out->append(chunk);
        if (drain.stdout_line_limit) {
            *lines += static_cast<int>(std::count(chunk.cbegin(), chunk.cend(), '\n'));
            // Counts newline characters, not lines: with a limit of 2, "a\nb\nc" passes and a
            // third newline fails. The chunk that breaks the limit has already been appended
            // whole.
            if (*lines > *drain.stdout_line_limit) {
                stdout_failure =
                    drain_failure(Process_result_state::output_limit_exceeded,
                                  "%1 output exceeded the line limit.", "too_many_lines", drain, program);
                stdout_failure->standard_output = *out;
                break;
            }
        }
    }
    if (!stdout_failure) {
        std::optional<Git_process_result> stderr_failure = drain_stderr(process, drain, program, err);
        if (stderr_failure)
            stderr_failure->standard_output = *out;
        return stderr_failure;
    }
    // The run has failed already, so stderr is read only to accompany that failure; keep_head
    // stops it from raising one of its own.
    Process_drain_options keep_head = drain;
    keep_head.stderr_overflow = Stderr_overflow::keep_head;
    drain_stderr(process, keep_head, program, err);
    stdout_failure->standard_error = *err;
    return stdout_failure;
}

// The last reading after the child has been stopped: cannot fail, drops what is beyond the limits.
void drain_process_output_without_failure(QProcess* process, const Process_drain_options& drain,
                                          const QString& program, QByteArray* out, QByteArray* err,
                                          int* lines)
{
    Process_drain_options last = drain;
    // The consumer is not called again after a stop. The limit of 0 makes the rest of stdout be
    // read and dropped instead of being collected in out.
    if (last.stdout_consumer) {
        last.stdout_consumer = {};
        last.stdout_byte_limit = 0;
    }
    // With these checks cleared, nothing can end the reading early. A run that was stopped because
    // of a cancellation would otherwise fail here again before its first chunk.
    last.cancellation_predicate = {};
    last.deadline.reset();
    last.stdout_line_limit.reset();
    last.fail_on_stdout_overflow = false;
    last.stderr_overflow = Stderr_overflow::keep_head;
    drain_process_output(process, last, program, out, err, lines);
}

// Blocks until custody has settled or its owner is lost. The request to stop has to come first,
// since settling waits for the processes to be gone.
void kill_and_reap(Process_custody& custody)
{
    custody.request_stop();
    if (custody.settle() != 0)
        custody.finish_cleanup();
}

// Output and the owner's reports (the exit among them) are awaited together, so that neither waits for the
// other: a child writing more than a pipe holds is read as it writes. A child that writes many small pieces
// (git flushes every commit of a log) would wake the run at each one, and each wake-up costs the writer more
// than its write: after a small read the pipe is left to fill for a moment before the next wait. The owner's
// report (the child's exit among them) ends that moment at once: nothing more is coming then.
void wait_for_output_or_owner(QProcess* process, Process_custody& custody, int slice_ms, bool* trickling)
{
    constexpr int fill_pause_ms = 2;
    constexpr qint64 small_read_bytes = 32768;
    // The pause is taken out of the slice, so the total wait stays the same: 50 ms becomes 2 ms of
    // filling and up to 48 ms of polling. A slice of 2 ms or less skips the pause. The answer of
    // the pause can be ignored, because a descriptor still readable ends the following poll at
    // once.
    if (*trickling && slice_ms > fill_pause_ms) {
        wait_for_owner_event(custody.owner_event_descriptor(), fill_pause_ms);
        slice_ms -= fill_pause_ms;
    }
    if (wait_for_output_or_owner_event(process, custody.owner_event_descriptor(), slice_ms))
        custody.observe_owner(0);
    // bytesAvailable counts the current read channel only, and the previous drain left that on
    // stderr. As the drain also emptied stdout, the count is what has come in since: 100 bytes
    // mean trickling, while 0 or 40000 do not.
    process->setReadChannel(QProcess::StandardOutput);
    const qint64 taken_in = process->bytesAvailable();
    *trickling = taken_in > 0 && taken_in < small_read_bytes;
}

struct Run_buffers {
    QByteArray out;
    QByteArray err;
    int lines = 0;
};

// Ends a running workload for a reason found outside the drain. The order matters: stopping first
// lets the last reading collect what was written up to the end, and only then are the buffers
// copied into the result.
Git_process_result stopped_process_result(QProcess* process, Process_custody& custody,
                                          Process_result_state state, const QString& error,
                                          const QString& error_code, const Process_drain_options& drain,
                                          const QString& program, Run_buffers& buffers)
{
    kill_and_reap(custody);
    drain_process_output_without_failure(process, drain, program, &buffers.out, &buffers.err, &buffers.lines);
    Git_process_result result = failure(state, true, error, error_code);
    result.standard_output = buffers.out;
    result.standard_error = buffers.err;
    return result;
}

// Custody must have come to rest before a result is answered; a slow rest is reported, a lost owner too.
void settle_into(Git_process_result& result, Process_custody& custody, const Process_drain_options& drain,
                 const QString& program)
{
    // Even a run that exited with 0 is answered as failed if custody overran its bounded wait. Its
    // state, exit code and output stay as they were; only succeeded, the error texts and
    // custody_settled are changed.
    if (custody.settle_bounded() != 0)
        custody.settle_overran = true;
    if (!custody.settle_overran)
        return;
    // Waits without bound. False means that everything has come to rest, only late; true means
    // that nobody can confirm that the descendants are gone.
    const bool lost = custody.finish_cleanup();
    result.succeeded = false;
    const QString name = run_name(drain, program);
    if (!lost) {
        result.custody_settled = true;
        result.error =
            QStringLiteral("%1 exceeded its initial native-cleanup wait. Its original process custody "
                           "has now physically settled.")
                .arg(name);
        result.error_code = process_error_code(drain, QStringLiteral("custody_wait_expired"));
        return;
    }
    result.custody_settled = false;
    qz_debug_warning() << "Process custody diagnostic: The operation is unsettled."
                       << " thread=" << static_cast<const void*>(QThread::currentThreadId())
                       << " program=" << program << " operation=" << drain.label;
    result.error =
        QStringLiteral("%1 lost its final process owner; descendant cleanup is unconfirmed.").arg(name);
    result.error_code = process_error_code(drain, QStringLiteral("custody_unconfirmed"));
}

// Answers by value on every path and leaves the final check of custody to settle_into. It writes
// into drain, which is why the caller hands over its own copy.
Git_process_result run_in_custody(QProcess* process, Process_custody& custody, const QString& program,
                                  const QString& resolved, const QStringList& arguments,
                                  const Process_options& options, Process_drain_options& drain,
                                  const QDeadlineTimer& start_deadline)
{
    const std::function<bool()>& cancelled = options.cancellation_predicate;
    const auto is_cancelled = [&cancelled] { return cancelled && cancelled(); };
    if (is_cancelled())
        return cancelled_process_start_result(drain, program);
    if (start_deadline.hasExpired())
        return timed_out_process_start_result(drain, program);

    // The drain reads stdout and stderr under separate limits, so the channels must not be merged.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    if (options.environment)
        process->setProcessEnvironment(*options.environment);
    if (!options.working_directory.isEmpty())
        process->setWorkingDirectory(options.working_directory);
    // A start that fails may have left something behind, so custody is stopped before answering.
    // Cancellation is asked again afterwards, because the start can also fail through the
    // cancellation predicate given to custody, and that should read as cancelled.
    if (!custody.start(resolved, arguments, QIODevice::ReadWrite)) {
        kill_and_reap(custody);
        if (is_cancelled())
            return cancelled_process_start_result(drain, program);
        return not_started(
            QStringLiteral("%1 could not enter native process custody.").arg(run_name(drain, program)),
            Process_start_failure::start_failed);
    }
    custody.observe_owner(0);
    // A workload that has started is still sent into the loop if the deadline has passed; the loop
    // then stops it and reports a start timeout.
    if (!custody.workload_started() || start_deadline.hasExpired()) {
        while (true) {
            const qint64 remaining = start_deadline.remainingTime();
            if (remaining < 1) {
                kill_and_reap(custody);
                return timed_out_process_start_result(drain, program);
            }
            // At most 50 ms at a time, so that a cancellation or a report from the owner is
            // noticed soon even with a long start limit.
            const int slice = static_cast<int>(std::min<qint64>({remaining, INT_MAX, 50}));
            custody.observe_owner(0);
            if (custody.workload_started() || process->waitForStarted(slice))
                break;
            if (process->state() == QProcess::NotRunning || process->error() == QProcess::FailedToStart)
                return not_started(process->errorString(), Process_start_failure::start_failed);
            if (is_cancelled()) {
                kill_and_reap(custody);
                return cancelled_process_start_result(drain, program);
            }
        }
    }

    Run_buffers buffers;
    // The run's own time starts here, so time spent on starting does not count against timeout_ms.
    QElapsedTimer elapsed;
    elapsed.start();
    if (drain.stdout_consumer) {
        drain.cancellation_predicate = cancelled;
        if (options.timeout_ms >= 0)
            drain.deadline = QDeadlineTimer(options.timeout_ms, Qt::CoarseTimer);
    }
    // Input that is set but empty still closes the write channel, so the child reads end of file
    // at once. Without any input set, the channel stays open.
    if (options.standard_input) {
        if (!options.standard_input->isEmpty() &&
            process->write(*options.standard_input) != options.standard_input->size())
            return stopped_process_result(
                process, custody, Process_result_state::input_failed,
                QStringLiteral("%1 input could not be written.").arg(run_name(drain, program)),
                process_error_code(drain, QStringLiteral("stdin_write_failed")), drain, program, buffers);
        // QProcess closes the pipe only once the buffered input is written; the waits in the loop
        // below move that input along.
        process->closeWriteChannel();
    }

    bool trickling = false;
    while (true) {
        custody.observe_owner(0);
        // Asked before cancellation and timeout, so a workload already known to have finished is
        // not reported as cancelled or timed out by this loop.
        if (custody.workload_finished())
            break;
        if (is_cancelled())
            return stopped_process_result(process, custody, Process_result_state::cancelled,
                                          QStringLiteral("%1 was cancelled.").arg(run_name(drain, program)),
                                          process_error_code(drain, QStringLiteral("cancelled")), drain,
                                          program, buffers);
        int slice = 50;
        if (options.timeout_ms >= 0) {
            const qint64 remaining = options.timeout_ms - elapsed.elapsed();
            if (remaining <= 0)
                return stopped_process_result(process, custody, Process_result_state::timed_out,
                                              QStringLiteral("%1 timed out.").arg(run_name(drain, program)),
                                              process_error_code(drain, QStringLiteral("timeout")), drain,
                                              program, buffers);
            slice = static_cast<int>(std::min<qint64>(remaining, 50));
        }
        wait_for_output_or_owner(process, custody, slice, &trickling);
        if (std::optional<Git_process_result> failed =
                drain_process_output(process, drain, program, &buffers.out, &buffers.err, &buffers.lines)) {
            // The drain's failure keeps its state and error, but its output is replaced below by
            // the fuller buffers from after the stop.
            kill_and_reap(custody);
            drain_process_output_without_failure(process, drain, program, &buffers.out, &buffers.err,
                                                 &buffers.lines);
            failed->standard_output = buffers.out;
            failed->standard_error = buffers.err;
            return *failed;
        }
    }

    // The workload has ended, but other processes of its group may still hold the pipes. Settling
    // first makes the following drain the last one needed.
    kill_and_reap(custody);
    // The limits and the consumer still apply to this remainder, so a workload that exited with 0
    // can fail here.
    if (std::optional<Git_process_result> failed =
            drain_process_output(process, drain, program, &buffers.out, &buffers.err, &buffers.lines))
        return *failed;
    Git_process_result result;
    result.state = Process_result_state::finished;
    result.started = true;
    result.standard_output = std::move(buffers.out);
    result.standard_error = std::move(buffers.err);
    result.normal_exit = custody.workload_normal_exit();
    result.exit_code = custody.workload_exit_code();
    result.succeeded = result.normal_exit && result.exit_code == 0;
    // The child's own stderr serves as the message if it has any text. error_code stays empty: a
    // nonzero exit is told by state finished together with exit_code.
    if (!result.succeeded) {
        result.error = QString::fromLocal8Bit(result.standard_error).trimmed();
        if (result.error.isEmpty())
            result.error =
                QStringLiteral("%1 exited with code %2").arg(run_name(drain, program)).arg(result.exit_code);
    }
    return result;
}

Git_process_result run_process_drained(const QString& program, const QStringList& arguments,
                                       Process_options options, const Process_drain_options& given_drain)
{
    Process_drain_options drain = given_drain;
    const auto start_limit = [&options] {
        // QDeadlineTimer takes a negative time as never expiring, so negative limits become 0,
        // which expires at once.
        return QDeadlineTimer(std::max(options.start_timeout_ms, 0), Qt::CoarseTimer);
    };
    QDeadlineTimer start_deadline = start_limit();
    const auto is_cancelled = [&options] {
        return options.cancellation_predicate && options.cancellation_predicate();
    };
    if (is_cancelled())
        return cancelled_process_start_result(drain, program);
    const std::optional<QString> resolved = resolve_process_program(program, options);
    if (is_cancelled())
        return cancelled_process_start_result(drain, program);
    // A run without a time limit gets its full start time again after the PATH search; for other
    // runs the search counts against it.
    if (options.timeout_ms < 0)
        start_deadline = start_limit();
    if (start_deadline.hasExpired())
        return timed_out_process_start_result(drain, program);
    if (!resolved)
        return not_started(QStringLiteral("%1 could not be resolved from PATH.").arg(program),
                           Process_start_failure::program_not_found);

    // Custody keeps a plain pointer to the QProcess. Locals are destroyed in reverse order, so
    // declaring the process first keeps it alive until custody is gone.
    const auto process = std::make_unique<QProcess>();
    Process_custody custody(process.get());
    custody.set_start_cancellation_predicate(options.cancellation_predicate);
    if (!custody.usable())
        return not_started(QStringLiteral("%1 could not be started: the system refused process custody.")
                               .arg(run_name(drain, program)),
                           Process_start_failure::custody_refused);
    Git_process_result result =
        run_in_custody(process.get(), custody, program, *resolved, arguments, options, drain, start_deadline);
    settle_into(result, custody, drain, program);
    return result;
}

}

std::optional<QString> resolve_process_program(const QString& program, const Process_options& options)
{
    // "/usr/bin/git" differs from its file name "git" and is returned without checking that it
    // exists; plain "git" goes on to the search.
    if (QFileInfo(program).fileName() != program)
        return program;
    // The environment meant for the child decides where its program is found, not the caller's, if
    // one was given.
    const QProcessEnvironment environment =
        options.environment ? *options.environment : QProcessEnvironment::systemEnvironment();
    QStringList entries;
    for (const QString& entry : environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'))) {
        // Empty and relative entries would depend on the current directory. "/usr/bin::tools:/bin"
        // leaves "/usr/bin" and "/bin".
        if (!entry.isEmpty() && !QDir::isRelativePath(entry))
            entries << entry;
    }
    // findExecutable searches the system PATH when given an empty list, which would bypass the
    // filtering above.
    if (entries.isEmpty())
        return std::nullopt;
    const QString found = QStandardPaths::findExecutable(program, entries);
    if (found.isEmpty())
        return std::nullopt;
    return QFileInfo(found).absoluteFilePath();
}

Git_process_result run_process(const QString& program, const QStringList& arguments, Process_options options)
{
    // Filled before options is moved away in the last line; the other order would copy from
    // emptied strings and functions.
    Process_drain_options drain;
    drain.stdout_byte_limit = options.stdout_byte_limit;
    drain.stdout_line_limit = options.stdout_line_limit;
    drain.stderr_byte_limit = options.stderr_byte_limit;
    drain.stderr_overflow = options.stderr_overflow;
    drain.label = options.label;
    drain.error_prefix = options.error_prefix;
    drain.stdout_consumer = options.stdout_consumer;
    return run_process_drained(program, arguments, std::move(options), drain);
}

}
