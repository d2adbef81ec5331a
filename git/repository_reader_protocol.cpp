/*
 * Carries one read to the helper process and back as JSON lines. execute_native gathers Git's
 * configuration paths if needed, reuses or starts a helper, sends the request, polls for one
 * response line and checks it before building the result. When an exchange breaks off or its reply
 * cannot be parsed, the helper is retired, because a late reply could be taken for the answer to
 * the next request. retire() also records in custody_confirmed whether the process is known to be
 * gone, which decides if another may start.
 */
#include "git/git_command.h"
#include "git/git_run.h"
#include "git/repository_markers.h"
#include "git/repository_reader_state.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace sorvane {

namespace {

constexpr int helper_start_deadline_ms = 10000;
// Keeps each blocking wait short so that cancellation and deadline are looked at again between
// slices.
constexpr int wait_slice_ms = 20;
constexpr qsizetype error_buffer_limit = 65536;

bool absolute_without_nul(const QJsonValue& value)
{
    return value.isString() && !QDir::isRelativePath(value.toString()) &&
           !value.toString().contains(QChar(0));
}

// Both directories must be absolute and must also appear in the directories list themselves. With
// both at /r/.git, the list ["/r/.git"] passes and an empty list fails.
bool valid_repository_layout(const QJsonObject& values)
{
    const QJsonValue git_directory = values.value(QStringLiteral("git_directory"));
    const QJsonValue common_directory = values.value(QStringLiteral("common_directory"));
    const QJsonValue directories = values.value(QStringLiteral("directories"));
    if (!absolute_without_nul(git_directory) || !absolute_without_nul(common_directory) ||
        !directories.isArray())
        return false;
    const QJsonArray list = directories.toArray();
    if (!list.contains(git_directory) || !list.contains(common_directory))
        return false;
    return std::all_of(list.begin(), list.end(),
                       [](const QJsonValue& entry) { return absolute_without_nul(entry); });
}

// An unknown version, a relative path or a missing object all give an empty string, so a caller
// sees either a usable absolute path or none.
QString ownership_path_of(const QJsonObject& response)
{
    const QJsonValue ownership = response.value(QStringLiteral("ownership"));
    if (!ownership.isObject())
        return {};
    const QJsonObject object = ownership.toObject();
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue path = object.value(QStringLiteral("path"));
    if (!version.isDouble() || version.toDouble() != 1.0 || !absolute_without_nul(path))
        return {};
    return path.toString();
}

// Missing or mistyped fields become false or empty; execute_native has made sure beforehand that
// ok is a boolean. cancelled and settled are not taken from the response and keep their defaults.
Repository_read_result result_from_response(const QJsonObject& response)
{
    Repository_read_result result;
    result.ok = response.value(QStringLiteral("ok")).toBool();
    result.unsupported = response.value(QStringLiteral("unsupported")).toBool(false);
    result.values = response.value(QStringLiteral("values")).toObject();
    result.error = response.value(QStringLiteral("error")).toString();
    result.error_code = response.value(QStringLiteral("error_code")).toString();
    result.compatibility_reason = response.value(QStringLiteral("compatibility_reason")).toString();
    return result;
}

// Splits on newlines, skips empty pieces and drops a trailing carriage return: "a\r\n\nb\n"
// becomes ["a", "b"].
QJsonArray output_lines(const QByteArray& output)
{
    QJsonArray lines;
    for (QByteArray line : output.split('\n')) {
        if (line.isEmpty())
            continue;
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(QString::fromUtf8(line));
    }
    return lines;
}

}

// custody is built on the raw process pointer, so process has to be initialised first.
Read_process::Read_process()
    : process(std::make_unique<QProcess>()), custody(std::make_unique<Process_custody>(process.get()))
{
}

// Asks git var for three variables in turn and stores each answer as a list of paths in context.
// The first failure returns at once and leaves the lists already stored, which the caller has to
// clear.
Repository_read_result Repository_reader::State::configure_context(Read_request& request,
                                                                   QJsonObject& context)
{
    static const std::pair<const char*, const char*> pairs[] = {
        {"GIT_CONFIG_GLOBAL", "config_global_paths"},
        {"GIT_CONFIG_SYSTEM", "config_system_paths"},
        {"GIT_ATTR_SYSTEM", "attributes_system_paths"},
    };
    const QString repository = request.request.value(QStringLiteral("repo_path")).toString();
    for (const auto& [variable, key] : pairs) {
        const Git_process_result run = run_git(repository, {QStringLiteral("var"), QLatin1String(variable)},
                                               -1, 10000, Git_credential_policy::non_interactive,
                                               [this, &request] { return is_interrupted(request); });
        // True when git ran to its own end, left nothing behind and printed nothing to standard
        // output. Only then is its exit code read as an answer.
        const bool plain_exit = run.state != Process_result_state::cancelled && run.normal_exit &&
                                run.error_code.isEmpty() && run.custody_settled &&
                                run.standard_output.isEmpty();
        if (run.succeeded) {
            context.insert(QLatin1String(key), output_lines(run.standard_output));
        } else if (plain_exit && run.exit_code == 1 && run.standard_error.isEmpty()) {
            // Exit code 1 without any message means that the variable has no value. The empty list
            // records this as a known result, distinct from a key that was never asked for.
            context.insert(QLatin1String(key), QJsonArray());
        } else if (plain_exit && run.exit_code == 129 &&
                   run.standard_error.contains("git var (-l | <variable>)")) {
            // Exit code 129 with the usage text means that this git var does not accept the
            // variable. The result is marked unsupported with a reason, which sets it apart from
            // an ordinary failure.
            Repository_read_result result =
                reader_failure(QStringLiteral("This Git cannot report its configuration search paths."),
                               QStringLiteral("repository_read_config_paths_unsupported"));
            result.unsupported = true;
            result.compatibility_reason = QStringLiteral("git_config_paths");
            return result;
        } else {
            // Text and code from the git run take precedence over the general ones, and an
            // unsettled process is passed on as an unsettled result.
            Repository_read_result result = reader_failure(
                run.error.isEmpty() ? QStringLiteral("Git could not identify its configuration sources.")
                                    : run.error,
                run.error_code.isEmpty() ? QStringLiteral("repository_read_config_sources_failed")
                                         : run.error_code);
            result.cancelled = run.state == Process_result_state::cancelled;
            result.settled = run.custody_settled;
            return result;
        }
    }
    Repository_read_result result;
    result.ok = true;
    return result;
}

// Ends the helper, if there is one, and leaves process null. A result passed in is changed only
// when the cleanup did not settle at once; then the custody error replaces whatever the read had
// to say, even a success.
void Repository_reader::State::retire(std::unique_ptr<Read_process>& process, Repository_read_result* result)
{
    if (!process)
        return;
    Process_custody& custody = *process->custody;
    const bool settled_at_once = custody.settle() == 0 && !custody.settle_overran;
    if (settled_at_once) {
        custody_confirmed.store(true, std::memory_order_release);
    } else {
        // The second stage of cleanup, whose true return is taken as not finished. If it finishes,
        // the read still fails, but as settled and with a timeout code, and new helpers stay
        // allowed.
        const bool confirmed = !custody.finish_cleanup();
        custody_confirmed.store(confirmed, std::memory_order_release);
        if (result) {
            result->ok = false;
            result->settled = confirmed;
            result->error =
                confirmed
                    ? QStringLiteral(
                          "Repository reading exceeded its initial native-cleanup wait; its helper has now "
                          "physically settled.")
                    : QStringLiteral(
                          "Repository reading lost its process owner; helper cleanup is unconfirmed.");
            result->error_code = confirmed ? QStringLiteral("repository_read_custody_timeout")
                                           : QStringLiteral("repository_read_custody_unconfirmed");
        }
    }
    // Routes go together with the helper, so the next one starts without them. The caller's
    // context is kept.
    routes.clear();
    process.reset();
}

Repository_read_result Repository_reader::State::execute_native(Read_request& request,
                                                                std::unique_ptr<Read_process>& process,
                                                                QJsonObject& context)
{
    // Takes the result by value so that retire can overwrite it with a custody error before it is
    // returned.
    const auto fail_and_retire = [this, &process](Repository_read_result result) {
        retire(process, &result);
        return result;
    };
    if (is_interrupted(request))
        return interrupted(request);
    if (!custody_confirmed.load(std::memory_order_acquire)) {
        Repository_read_result result =
            reader_failure(QStringLiteral("Repository helper cleanup remains unconfirmed."),
                           QStringLiteral("repository_read_custody_unconfirmed"));
        result.settled = false;
        return result;
    }

    const QString operation = request.request.value(QStringLiteral("operation")).toString();
    // Only the first Git read other than open has to gather the paths; a filled context is reused
    // from then on. Jujutsu reads and open go ahead without it.
    if (!is_jj_workspace(request.request.value(QStringLiteral("repo_path")).toString()) &&
        context.isEmpty() && operation != u"open") {
        Repository_read_result configured = configure_context(request, context);
        if (!configured.ok) {
            // With one of three lists stored, context would no longer be empty and the next read
            // would skip the missing two. Clearing it makes that read ask for all of them again.
            context = QJsonObject();
            return configured;
        }
    }

    // The helper may have ended since the last read. If its cleanup settles at once, the error
    // stays empty and a new helper is started below; otherwise the custody failure is the answer.
    if (process && process->custody->workload_finished()) {
        Repository_read_result retired;
        retire(process, &retired);
        if (!retired.error.isEmpty())
            return retired;
    }

    if (!process) {
        process = std::make_unique<Read_process>();
        Process_custody& custody = *process->custody;
        if (!custody.usable())
            return fail_and_retire(
                reader_failure(QStringLiteral("The system refused repository helper custody."),
                               QStringLiteral("repository_read_start_failed")));
        QProcess& helper = *process->process;
        helper.setProgram(helper_program);
        helper.setArguments({});
        helper.setProcessEnvironment(git_process_environment(Git_credential_policy::non_interactive));
        helper.setProcessChannelMode(QProcess::SeparateChannels);
        // The predicate holds a reference to this request, while the helper may serve many. It is
        // therefore replaced by an empty one as soon as the workload has started.
        custody.set_start_cancellation_predicate([this, &request] { return is_interrupted(request); });
        if (!custody.start(helper_program, {}, QIODevice::ReadWrite)) {
            return fail_and_retire(
                is_interrupted(request)
                    ? interrupted(request)
                    : reader_failure(QStringLiteral("The repository helper could not be started."),
                                     QStringLiteral("repository_read_start_failed")));
        }
        const QDeadlineTimer start_deadline(helper_start_deadline_ms, Qt::CoarseTimer);
        for (;;) {
            if (custody.workload_started()) {
                custody.set_start_cancellation_predicate({});
                break;
            }
            if (is_interrupted(request))
                return fail_and_retire(interrupted(request));
            if (start_deadline.hasExpired() || custody.workload_finished() ||
                helper.error() == QProcess::FailedToStart) {
                return fail_and_retire(reader_failure(
                    QStringLiteral("The repository helper failed to start: %1").arg(helper.errorString()),
                    QStringLiteral("repository_read_start_failed")));
            }
            // A running QProcess is not enough to go on: the loop ends well only when custody
            // reports the workload as started. Until the process runs, the wait is on QProcess,
            // afterwards on custody.
            if (helper.state() != QProcess::Running)
                helper.waitForStarted(wait_slice_ms);
            else
                custody.observe_owner(wait_slice_ms);
        }
    }

    Process_custody& custody = *process->custody;
    QProcess& helper = *process->process;
    // The path lists are added to a copy at the top level, beside operation and options, so the
    // stored request stays as it was.
    QJsonObject line_object = request.request;
    for (auto key = context.constBegin(); key != context.constEnd(); ++key)
        line_object.insert(key.key(), key.value());
    const QByteArray line = QJsonDocument(line_object).toJson(QJsonDocument::Compact) + '\n';
    // write only queues the bytes in QProcess; they leave during the waits in the loop below.
    if (helper.write(line) != line.size())
        return fail_and_retire(
            reader_failure(QStringLiteral("The repository helper request could not be written."),
                           QStringLiteral("repository_read_write_failed")));

    QByteArray output;
    QByteArray errors;
    qsizetype line_end = -1;
    for (;;) {
        if (is_interrupted(request))
            return fail_and_retire(interrupted(request));
        output.append(helper.readAllStandardOutput());
        // Standard error is drained on every turn, because a helper blocked on a full pipe would
        // never get to its response.
        const QByteArray error_chunk = helper.readAllStandardError();
        // Reads everything but keeps only what fits: with 65000 bytes held, a chunk of 1000 adds
        // 536 and the rest is dropped.
        errors.append(error_chunk.left(std::max<qsizetype>(0, error_buffer_limit - errors.size())));
        line_end = output.indexOf('\n');
        if (line_end >= 0)
            break;
        if (custody.workload_finished()) {
            // The helper's last words may still sit in the pipe after its end was reported.
            helper.waitForReadyRead(wait_slice_ms);
            errors.append(helper.readAllStandardError().left(
                std::max<qsizetype>(0, error_buffer_limit - errors.size())));
            return fail_and_retire(
                reader_failure(QStringLiteral("The repository helper ended before completing its read. %1")
                                   .arg(QString::fromUtf8(errors).trimmed()),
                               QStringLiteral("repository_read_helper_failed")));
        }
        // Unsent bytes come first, since the helper cannot answer a line before its newline has
        // arrived.
        if (helper.bytesToWrite() > 0)
            helper.waitForBytesWritten(wait_slice_ms);
        else
            helper.waitForReadyRead(wait_slice_ms);
    }

    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(output.left(line_end), &parse_error);
    // The newline must be the last byte received. One request gets one line, so anything after it
    // means that both sides are out of step and the helper cannot be reused.
    if (parse_error.error != QJsonParseError::NoError || !document.isObject() ||
        line_end != output.size() - 1 || !document.object().value(QStringLiteral("ok")).isBool()) {
        return fail_and_retire(
            reader_failure(QStringLiteral("The repository helper returned an invalid response."),
                           QStringLiteral("repository_read_invalid_response")));
    }
    // A valid response that arrives after cancellation or past the deadline is still discarded.
    if (is_interrupted(request))
        return fail_and_retire(interrupted(request));
    if (custody.workload_finished())
        return fail_and_retire(reader_failure(
            QStringLiteral("Repository helper custody ended before its response was accepted."),
            QStringLiteral("repository_read_helper_failed")));

    const QJsonObject response = document.object();
    Repository_read_result result = result_from_response(response);
    // The exchange itself was complete here, so the read fails but the helper stays alive for the
    // next one.
    if (result.ok && operation == u"open" && !valid_repository_layout(result.values))
        return reader_failure(QStringLiteral("Repository access check returned invalid routing."),
                              QStringLiteral("repository_read_invalid_response"));
    // Filled for failed responses too, so the caller can see which path an ownership refusal was
    // about.
    result.ownership_path = ownership_path_of(response);
    return result;
}

}
