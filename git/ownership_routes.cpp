/*
 * Decides whether a repository request is answered natively or, when the native reader reports the
 * ownership as unavailable, with a scope that the selected Git has confirmed. Such a refusal is
 * remembered in `routes`, so later requests other than "open" go to Git first without repeating
 * the native attempt. A remembered route is used only while Git still reports the same
 * directories, and one that names an ownership path is rechecked natively once it expires. A
 * successful native "open" drops the routes recorded for that path.
 */
#include "git/git_run.h"
#include "git/repository_reader_state.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace sorvane {

namespace {

constexpr qint64 ownership_probe_output_limit = 393216;
constexpr int ownership_probe_line_limit = 3;

// Compares the directories themselves rather than their spelling, so a symbolic link to the top
// level matches it. A path that is missing, is not a directory or cannot be examined counts as
// different.
bool same_directory(const QString& repository, const QString& top_level)
{
    std::error_code error;
    const std::filesystem::path requested(QFile::encodeName(repository).toStdString());
    const std::filesystem::path reported(QFile::encodeName(top_level).toStdString());
    const bool is_directory = std::filesystem::is_directory(requested, error);
    if (error || !is_directory)
        return false;
    const bool equivalent = std::filesystem::equivalent(requested, reported, error);
    return !error && equivalent;
}

QString scope_key(const QJsonObject& scope, const char* key)
{
    return repository_path_key(scope.value(QLatin1String(key)).toString());
}

}

// Runs one rev-parse in the requested repository and returns its two Git directories as the scope.
// `result` is the answer to build on when the run fails: its fields stay unless the run has
// something more specific to say.
Repository_read_result Repository_reader::State::selected_git_scope(Read_request& request,
                                                                    Repository_read_result result)
{
    const QString repository = request.request.value(QStringLiteral("repo_path")).toString();
    const Git_process_result run = run_git_capped_stdout(
        repository,
        {QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"),
         QStringLiteral("--show-toplevel"), QStringLiteral("--absolute-git-dir"),
         QStringLiteral("--git-common-dir")},
        ownership_probe_output_limit, ownership_probe_line_limit,
        QStringLiteral("Repository ownership check"), QStringLiteral("repository_read_ownership_probe"), -1,
        Git_credential_policy::non_interactive, [this, &request] { return is_interrupted(request); });

    // An interruption outranks whatever the run returned, but the answer still has to tell whether
    // the Git process has settled.
    if (is_interrupted(request)) {
        Repository_read_result answer = interrupted(request);
        answer.settled = run.custody_settled;
        return answer;
    }
    if (run.succeeded && run.custody_settled) {
        const QString text = QString::fromUtf8(run.standard_output);
        QStringList lines = text.split(QLatin1Char('\n'));
        // Output ending in a newline splits into one piece too many: "a\nb\nc\n" gives four, the
        // last of them empty.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (QString& line : lines)
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
        // Decoding replaces invalid UTF-8, so encoding the text again and comparing it exposes
        // paths that were altered. A path containing a newline yields more than three lines and is
        // refused as well.
        const bool valid = text.toUtf8() == run.standard_output && lines.size() == 3 &&
                           std::all_of(lines.cbegin(), lines.cend(),
                                       [](const QString& line) {
                                           return !QDir::isRelativePath(line) && !line.contains(QChar(0));
                                       }) &&
                           same_directory(repository, lines[0]);
        if (!valid)
            return reader_failure(
                QStringLiteral("Selected Git did not validate the requested repository root."),
                QStringLiteral("repository_read_ownership_scope_invalid"));
        // In a linked worktree the Git directory differs from the common one and both are listed;
        // in an ordinary repository they are the same and appear once.
        QJsonArray directories{lines[1]};
        if (repository_path_key(lines[2]) != repository_path_key(lines[1]))
            directories.append(lines[2]);
        Repository_read_result scope;
        scope.ok = true;
        scope.values = QJsonObject{{QStringLiteral("git_directory"), lines[1]},
                                   {QStringLiteral("common_directory"), lines[2]},
                                   {QStringLiteral("directories"), directories}};
        return scope;
    }

    if (!run.error.isEmpty())
        result.error = run.error;
    // Git ran and exited by itself, only with a failure, so the error code passed in by the caller
    // stays in place. Any other ending brings its own code or the general probe code.
    if (run.error_code.isEmpty() && run.normal_exit && run.custody_settled) {
        result.settled = true;
    } else {
        result.error_code = run.error_code.isEmpty()
                                ? QStringLiteral("repository_read_ownership_probe_failed")
                                : run.error_code;
        result.settled = run.custody_settled;
    }
    result.cancelled = run.state == Process_result_state::cancelled;
    result.ok = false;
    return result;
}

// Matches on the ownership path inside the stored answer, not on the map key, because one path can
// stand behind several routes, each for a different operation.
void Repository_reader::State::forget_ownership_routes(const QString& path)
{
    const QString key = repository_path_key(path);
    for (auto route = routes.begin(); route != routes.end();) {
        if (repository_path_key(route->result.ownership_path) == key)
            route = routes.erase(route);
        else
            ++route;
    }
}

qint64 Repository_reader::State::route_expiry() const
{
    return clock() + ownership_route_lifetime_ms;
}

// Looks for a stored route first, then tries the native reader, and turns to Git only for an
// ownership refusal. Falling out of the first block means that no route applies any more and the
// native attempt decides afresh.
Repository_read_result Repository_reader::State::route_git_request(Read_request& request,
                                                                   std::unique_ptr<Read_process>& process,
                                                                   QJsonObject& context)
{
    const QString operation = request.request.value(QStringLiteral("operation")).toString();
    const QString repository_key =
        repository_path_key(request.request.value(QStringLiteral("repo_path")).toString());
    // A path cannot contain a NUL character, so the joined key can never equal the key of another
    // repository.
    const QString operation_key = repository_key + QChar(0) + operation;

    if (operation != u"open") {
        // A route for the whole repository takes precedence over one recorded for this operation
        // alone.
        QString found_key = routes.contains(repository_key)  ? repository_key
                            : routes.contains(operation_key) ? operation_key
                                                             : QString();
        if (!found_key.isNull()) {
            // The route is copied because the branches below remove or replace map entries while
            // its fields are still needed.
            const Ownership_route route = routes.value(found_key);
            const Repository_read_result scope = selected_git_scope(request, route.result);
            if (!scope.ok)
                return scope;
            const bool same_layout =
                scope_key(scope.values, "git_directory") == scope_key(route.scope, "git_directory") &&
                scope_key(scope.values, "common_directory") == scope_key(route.scope, "common_directory");
            // The path now leads to other Git directories, so the earlier refusal says nothing
            // about this repository.
            if (!same_layout) {
                routes.remove(found_key);
            } else if (!route.result.ownership_path.isEmpty() && clock() >= route.expires_at_ms) {
                // The recheck opens the path whose ownership was refused, which may differ from
                // the requested one, under the cancellation and deadline of the original request.
                Read_request recheck;
                recheck.request = request.request;
                recheck.request.insert(QStringLiteral("operation"), QStringLiteral("open"));
                recheck.request.insert(QStringLiteral("repo_path"), route.result.ownership_path);
                recheck.cancel = request.cancel;
                recheck.deadline = request.deadline;
                const Repository_read_result answer = execute_native(recheck, process, context);
                if (answer.ok) {
                    // The path can be opened natively again, so its routes go and the request
                    // itself continues to the native attempt below.
                    forget_ownership_routes(route.result.ownership_path);
                } else if (answer.error_code == u"repository_ownership_unavailable" && !answer.cancelled &&
                           answer.settled) {
                    // The refusal still stands, so only the expiry moves; the stored answer and
                    // scope remain the basis for later comparisons.
                    Ownership_route renewed = route;
                    renewed.expires_at_ms = route_expiry();
                    routes.insert(found_key, renewed);
                    return compatibility_result(scope);
                } else {
                    // A cancelled, unsettled or different failure neither confirms nor lifts the
                    // refusal, so the route goes and the caller gets that failure.
                    routes.remove(found_key);
                    return answer;
                }
            } else {
                return compatibility_result(scope);
            }
        }
    }

    const Repository_read_result answer = execute_native(request, process, context);
    if (answer.ok && operation == u"open")
        forget_ownership_routes(request.request.value(QStringLiteral("repo_path")).toString());
    // Only a settled ownership refusal that was not cancelled may lead to Git; successes and other
    // failures are final here.
    if (answer.error_code != u"repository_ownership_unavailable" || answer.cancelled || !answer.settled)
        return answer;

    const Repository_read_result scope = selected_git_scope(request, answer);
    if (!scope.ok)
        return scope;
    // If the refused path is the repository itself, the route serves all its operations except
    // "open". If it is another path, only this operation is known to meet it, so the route is
    // limited to that.
    const QString key =
        repository_path_key(answer.ownership_path) == repository_key ? repository_key : operation_key;
    routes.insert(key, Ownership_route{answer, scope.values, route_expiry()});
    return operation == u"open" ? scope : compatibility_result(scope);
}

}
