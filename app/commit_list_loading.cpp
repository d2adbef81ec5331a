/*
 * Loads a repository's commit list, or one commit's message, as a variant map.
 * run_commit_list_task resolves an optional focus commit to a revision; without a focus it first
 * tries a list read ahead. load_commits_for_repo sends jj workspaces to the repository reader and
 * others to git log. For git, read_history_rows verifies the revision, builds the arguments and
 * streams the output through a Commit_history_reader, while the status is read alongside if the
 * query has a reader. A working-tree row may then go on top. Failures travel up as error maps or
 * failed Producer_results.
 */
#include "app/commit_list_loading.h"

#include "app/commit_history_reader.h"
#include "app/commit_ids.h"
#include "app/commit_list_prefetch.h"
#include "app/git_log_results.h"
#include "app/producer_result.h"
#include "app/repository_pathspec.h"
#include "app/working_tree_commit.h"
#include "git/concurrent_runs.h"
#include "git/git_capabilities.h"
#include "git/git_run.h"
#include "git/history_date_frontier.h"
#include "git/repository_markers.h"
#include "git/repository_reader.h"
#include "git/repository_status_loader.h"

#include <QDateTime>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <limits>

namespace sorvane::git_log {
namespace {

// Serves both as git's --max-count for an unfiltered list and as the count given to the date
// frontier, so the two limits stay equal.
constexpr int k_unfiltered_count = 501;
// Eight fields, the body included, are each closed by a NUL, because a body can hold newlines and
// so a newline can't mark its end. With format: git also puts a newline between records, which
// lands before the next id.
const QString k_log_format =
    QStringLiteral("--pretty=format:%H%x00%P%x00%an%x00%ae%x00%cI%x00%s%x00%D%x00%b%x00");

// A day's start in UTC; git reads the day in its own time zone, which starts it at most 14 hours earlier or
// 12 hours later, so a day either side covers every zone.
std::optional<qint64> utc_start_of_day(const QString& day)
{
    // Single-digit months and days parse too, as in 2024-3-5. Empty or unparsable text gives
    // nothing, and exclusions_before_day then leaves the log without exclusions.
    const QDate date = QDate::fromString(day, QStringLiteral("yyyy-M-d"));
    if (!date.isValid())
        return std::nullopt;
    return date.startOfDay(Qt::UTC).toSecsSinceEpoch();
}

// Commits the log can leave out with all they reach, since all of them are dated before the From day; the
// log then stops where they begin instead of walking the whole history to filter it. A list cut at a count
// keeps git's own walk where the range holds that many commits: that walk ends early by itself.
QStringList exclusions_before_day(const QString& repo_path, QString& revision, const QString& from_day,
                                  const QString& to_day, bool counted, const std::function<bool()>& cancel)
{
    constexpr qint64 day = 24 * 3600;
    const std::optional<qint64> from = utc_start_of_day(from_day);
    if (!from)
        return {};
    // The cut-off lies one day before From: for 2024-01-10 it is 2024-01-09 00:00 UTC, earlier
    // than that day's start in any zone.
    History_date_bounds bounds{*from - day, 0, 0, 0};
    if (counted) {
        // For a counted list the range is narrowed inwards, from the day after From to the UTC
        // start of To, so that a commit inside it passes git's date filters in any zone. From
        // 2024-01-10 to 2024-01-20 gives 01-11 00:00 to 01-20 00:00 UTC. An empty To leaves the
        // end open, and an unparsable one becomes -1.
        const std::optional<qint64> to =
            to_day.isEmpty() ? std::numeric_limits<qint64>::max() : utc_start_of_day(to_day);
        bounds = {*from - day, k_unfiltered_count, *from + day, to.value_or(-1)};
    }
    const History_date_frontier frontier = history_date_frontier(repo_path, revision, bounds, cancel);
    // Without a proven frontier the caller's revision stays as it was, and git filters the dates
    // by itself.
    if (!frontier.proven || frontier.excluded.isEmpty())
        return {};
    // The log must start from the tip that the exclusions were worked out for, so revision is
    // rewritten only together with a non-empty result.
    revision = frontier.tip;
    QStringList exclusions;
    exclusions.reserve(frontier.excluded.size());
    for (const QString& oid : frontier.excluded)
        exclusions.append(QLatin1Char('^') + oid);
    return exclusions;
}

QString run_code_or(const Git_process_result& run, const char* fallback)
{
    return run.error_code.isEmpty() ? QString::fromLatin1(fallback) : run.error_code;
}

// Which branch row's history to show around a focus commit: the requested branch when it holds the
// commit, else the current branch, else the first such row, else the commit itself.
Producer_result<QString> revision_containing(const Commit_list_task& task, const QString& focus_oid,
                                             const std::function<bool()>& cancel)
{
    using Result = Producer_result<QString>;
    if (task.include_history) {
        const Git_process_result ancestor =
            run_git_capped_stdout(task.repo_path,
                                  {QStringLiteral("merge-base"), QStringLiteral("--is-ancestor"), focus_oid,
                                   QStringLiteral("HEAD")},
                                  65536, 32, QStringLiteral("Git log"), QStringLiteral("git_containing_head"),
                                  6000, Git_credential_policy::non_interactive, cancel);
        if (ancestor.succeeded)
            return Result::success(QStringLiteral("HEAD"));
        // Exit code 1 is git's plain answer that the commit is not an ancestor, and the search
        // goes on to the branches. A timeout, a cancelled run or another exit code answers nothing
        // and is returned as a failure.
        const bool not_ancestor = ancestor.state == Process_result_state::finished && ancestor.normal_exit &&
                                  ancestor.exit_code == 1;
        if (!not_ancestor)
            return Result::failure(ancestor.error, run_code_or(ancestor, "git_containing_head_failed"));
    }
    const Git_process_result refs = run_git_capped_stdout(
        task.repo_path,
        {QStringLiteral("for-each-ref"), QStringLiteral("--contains=") + focus_oid,
         QStringLiteral("--format=%(refname)"), QStringLiteral("refs/heads"), QStringLiteral("refs/remotes")},
        33554432, 200000, QStringLiteral("Git log"), QStringLiteral("git_containing_branches"), 20000,
        Git_credential_policy::non_interactive, cancel);
    if (!refs.succeeded)
        return Result::failure(refs.error, run_code_or(refs, "git_containing_branches_failed"));
    // The set holds full names such as refs/heads/main, so a row is matched by its revision and
    // not by its display name.
    QSet<QString> containing;
    for (const QString& line : QString::fromUtf8(refs.standard_output).split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (!name.isEmpty())
            containing.insert(name);
    }
    QString current;
    QString first;
    // The requested branch returns at once wherever it stands, while the current and first rows
    // are only remembered. With rows main (current) and topic, a request for topic gives topic if
    // it holds the commit, and otherwise main if that does.
    for (const QVariant& entry : task.branch_rows) {
        const QVariantMap row = entry.toMap();
        const QString name = row.value(QStringLiteral("name")).toString();
        const QString revision = row.value(QStringLiteral("revision")).toString();
        if (!containing.contains(revision))
            continue;
        if (name == task.branch || revision == task.branch)
            return Result::success(revision);
        if (current.isEmpty() && row.value(QStringLiteral("current")).toBool())
            current = revision;
        if (first.isEmpty())
            first = revision;
    }
    if (!current.isEmpty())
        return Result::success(current);
    return Result::success(first.isEmpty() ? focus_oid : first);
}

QVariantMap load_jj_history(const Commit_history_query& query, const std::function<bool()>& cancel)
{
    // Owns the temporary reader until the read below is done; a reader passed in the query stays
    // the caller's.
    std::unique_ptr<Repository_reader> own_reader;
    Repository_reader* reader = query.reader;
    if (!reader) {
        own_reader = std::make_unique<Repository_reader>();
        reader = own_reader.get();
    }
    // include_working_copy follows query.reader and not the local pointer, so a caller that passed
    // no reader asks for no working copy although a reader is used here.
    const Repository_read_result read =
        reader->read(Repository_read_operation::history, query.repo_path,
                     QJsonObject{{QStringLiteral("relative_directory"), query.relative_directory},
                                 {QStringLiteral("branch"), query.revision},
                                 {QStringLiteral("from_date"), query.from_date},
                                 {QStringLiteral("to_date"), query.to_date},
                                 {QStringLiteral("filter_text"), query.filter_text},
                                 {QStringLiteral("focus_oid"), query.focus_oid},
                                 {QStringLiteral("include_working_copy"), query.reader != nullptr}},
                     cancel, 20000);
    if (!read.ok)
        return error_result(read.error, read.error_code);
    return ok_result(read.values.toVariantMap());
}

}

Producer_result<QString> verified_commit(const QString& repo_path, const QString& revision,
                                         const std::function<bool()>& cancel)
{
    // The value on success is the id git printed, without its line end, so a branch name or short
    // id comes back as the commit it stands for.
    const Git_process_result run =
        run_git_verify_commit(repo_path, revision, QStringLiteral("Git revision verification"),
                              QStringLiteral("git_revision"), cancel);
    if (!run.succeeded)
        return Producer_result<QString>::failure(run.error, run_code_or(run, "git_revision_invalid"));
    return Producer_result<QString>::success(QString::fromUtf8(run.standard_output).trimmed());
}

QStringList filter_terms(const QString& filter_text)
{
    // Text such as "  Fix  BUG " gives "fix" and "bug". Blank text gives an empty list, which
    // read_history_rows treats as no filter.
    static const QRegularExpression white_space(QStringLiteral("\\s+"));
    return filter_text.trimmed().toCaseFolded().split(white_space, Qt::SkipEmptyParts);
}

// Streams the log of the revision through the reader; nothing on an unborn branch.
Producer_result<History_rows> read_history_rows(const Commit_history_query& query,
                                                const std::function<bool()>& cancel)
{
    using Result = Producer_result<History_rows>;
    // A focus switches the filter off for the reader and for the choice of limits below, so filter
    // text left in the query has no effect on a focused list.
    const QString filter = query.focus_oid.isEmpty() ? query.filter_text : QString();
    const QStringList terms = filter_terms(filter);
    Commit_history_reader reader(terms, query.include_history ? QString() : query.focus_oid,
                                 query.include_history);

    QStringList arguments{QStringLiteral("log"), QStringLiteral("--date=iso-strict"),
                          QStringLiteral("--encoding=UTF-8"), k_log_format};
    QString revision = query.revision.trimmed();
    bool walks = true;
    bool counted = false;
    // A plain list is cut by count. A focus without a directory shows that one commit and walks
    // nothing. A filter gets no count, since git would apply it before the terms are matched and
    // so miss older matches. A focus with a directory and a whole history around a focus also walk
    // without a count.
    if (!query.include_history) {
        if (query.focus_oid.isEmpty() && terms.isEmpty()) {
            arguments.append(QStringLiteral("--max-count=%1").arg(k_unfiltered_count));
            counted = true;
        } else if (!query.focus_oid.isEmpty() && query.relative_directory.isEmpty()) {
            arguments.append(QStringLiteral("--no-walk"));
            revision = query.focus_oid;
            walks = false;
        }
    }
    const QString from = query.from_date.trimmed();
    const QString to = query.to_date.trimmed();
    // Plain --since stops at the first older commit, which can hide newer ones behind it when
    // dates are out of order; this form goes on past it. The time is spelled out because git fills
    // a bare date with the current time of day.
    if (!from.isEmpty())
        arguments.append(QStringLiteral("--since-as-filter=%1 00:00:00").arg(from));
    if (!to.isEmpty())
        arguments.append(QStringLiteral("--until=%1 23:59:59").arg(to));
    if (revision.isEmpty())
        revision = QStringLiteral("HEAD");

    // The revision's commit where verifying it named one, so that the frontier's walk need not ask again.
    QString commit;
    // HEAD is checked through its base: a result other than HEAD itself means there is no history
    // yet and gives an empty list, not an error. Other revisions are verified unless the caller
    // has just done so.
    if (revision == QLatin1String("HEAD")) {
        const Producer_result<QString> base = resolve_head_base(query.repo_path, cancel);
        if (!base.ok)
            return Result::failure(base.error, base.error_code);
        if (base.value != QLatin1String("HEAD"))
            return Result::success(History_rows{});
    } else if (!query.revision_verified) {
        const Producer_result<QString> verified = verified_commit(query.repo_path, revision, cancel);
        if (!verified.ok)
            return Result::failure(verified.error, verified.error_code);
        commit = verified.value;
    }
    if (!from.isEmpty() && !git_capability_available(Git_capability::log_since_as_filter, cancel, 10000)) {
        // The probe takes the same predicate, so its negative answer may only mean that it was
        // interrupted. Asking again here keeps a cancelled load from being reported as a git that
        // lacks the option.
        if (cancel && cancel())
            return Result::failure(QStringLiteral("Git log was cancelled."),
                                   QStringLiteral("git_log_cancelled"));
        return Result::failure(
            git_capability_unavailable_message(Git_capability::log_since_as_filter, cancel),
            git_capability_unavailable_error_code(Git_capability::log_since_as_filter));
    }
    // The frontier works on a copy, so that the log keeps the revision as it was named unless
    // exclusions were found. It is skipped without a From date and for a single commit, where no
    // walk could be shortened.
    QString walk_start = commit.isEmpty() ? revision : commit;
    const QStringList exclusions =
        walks && !from.isEmpty()
            ? exclusions_before_day(query.repo_path, walk_start, from, to, counted, cancel)
            : QStringList();
    if (!exclusions.isEmpty())
        revision = walk_start;
    // Order matters: after --end-of-options a revision that begins with a dash can't be read as an
    // option, the exclusions belong with the revisions, and the pathspec has to come last.
    arguments << QStringLiteral("--end-of-options") << revision << exclusions;
    append_scope_pathspec(arguments, query.relative_directory);

    const Git_process_result run = run_git_streamed_stdout(
        query.repo_path, arguments, [&reader](const QByteArray& chunk) { return reader.consume(chunk); },
        QStringLiteral("Git log"), QStringLiteral("git_log"), 20000, cancel);
    if (!run.succeeded) {
        // When the reader itself refused the output, its own error says what was wrong with the
        // records, so it takes the place of the run's general one.
        if (run.state == Process_result_state::output_consumer_failed && !reader.failure().isEmpty()) {
            const QVariantMap failure = reader.failure();
            return Result::failure(failure.value(QStringLiteral("error")).toString(),
                                   failure.value(QStringLiteral("error_code")).toString());
        }
        return Result::failure(run.error, run.error_code);
    }
    // Git can exit normally although the last record was not completed; such a list is refused as
    // a whole instead of being shown short.
    if (!reader.stream_complete())
        return Result::failure(QStringLiteral("Git log returned an incomplete commit record."),
                               QStringLiteral("git_log_malformed"));
    return Result::success({reader.rows(), reader.searched(), reader.truncated()});
}

namespace {

// The branch key repeats the query's revision as it was asked for, which may be empty, and not the
// commit that it was resolved to.
QVariantMap commit_list_result(const Commit_history_query& query, History_rows history)
{
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("repo_path"), query.repo_path},
            {QStringLiteral("relative_directory"), query.relative_directory},
            {QStringLiteral("branch"), query.revision},
            {QStringLiteral("commits"), history.rows},
            {QStringLiteral("searched_commits"), history.searched},
            {QStringLiteral("truncated"), history.truncated}};
}

// Heads the rows with the working-tree row when the status shows a change in scope; a failed status fails.
std::optional<QVariantMap> add_working_tree_row(const Commit_history_query& query,
                                                const vcs::Status_snapshot& status, History_rows& history)
{
    // A value returned here is an error map. Nothing means success, whether a row was added or
    // not, and the searched count stays that of the log alone.
    if (!status.ok)
        return error_result(status.error, status.error_code);
    if (status_has_changes_in_scope(status, query.relative_directory))
        history.rows.prepend(working_tree_commit());
    return std::nullopt;
}

// Dereferences the query's reader, so callers test it for null first.
vcs::Status_snapshot read_status(const Commit_history_query& query, const std::function<bool()>& cancel)
{
    return vcs::load_repo_status(*query.reader, query.repo_path, QString(), false, cancel, 20000, true);
}

// The list read ahead serves a request whose revision names the commit it was read from: the working tree
// is read now, while the revision is resolved, as a load of its own would read it.
std::optional<QVariantMap> handed_over(Commit_list_prefetch& prefetch, const Commit_history_query& query,
                                       const std::function<bool()>& cancel)
{
    const QString revision = query.revision.trimmed();
    Producer_result<QString> commit;
    vcs::Status_snapshot status;
    // Both tasks may poll for cancellation at once, so they share a serialized form of the
    // predicate.
    const std::function<bool()> shared = serialized_predicate(cancel);
    run_concurrently({[&] {
                          commit =
                              verified_commit(query.repo_path,
                                              revision.isEmpty() ? QStringLiteral("HEAD") : revision, shared);
                      },
                      [&] {
                          if (query.reader)
                              status = read_status(query, shared);
                      }});
    // Nothing means that the caller should load the list in the ordinary way. A revision that
    // fails to verify goes that way too, and the ordinary load then reports the error.
    if (!commit.ok)
        return std::nullopt;
    // Blocks until the reading ahead has ended, then gives rows only if they start from this very
    // commit.
    std::optional<History_rows> history = prefetch.rows_for(commit.value);
    if (!history)
        return std::nullopt;
    // A failed status is returned as the final result and not as nothing, so no second load is
    // started for it.
    if (query.reader)
        if (const auto failed = add_working_tree_row(query, status, *history))
            return failed;
    return commit_list_result(query, std::move(*history));
}

}

QVariantMap load_commits_for_repo(const Commit_history_query& query, const std::function<bool()>& cancel)
{
    // Must come before the git steps, since a jj workspace gets both its history and its working
    // copy from the reader.
    if (is_jj_workspace(query.repo_path))
        return load_jj_history(query, cancel);

    Producer_result<History_rows> history;
    vcs::Status_snapshot status;
    if (query.reader) {
        // The working tree is read while git walks the history: a filter's log reads all of it.
        const std::function<bool()> shared = serialized_predicate(cancel);
        // The two tasks write separate locals, which are read only after both have finished.
        run_concurrently({[&] { history = read_history_rows(query, shared); },
                          [&] { status = read_status(query, shared); }});
    } else {
        history = read_history_rows(query, cancel);
    }
    // The history's error is reported ahead of the status's if both fail.
    if (!history.ok)
        return error_result(history);
    if (query.reader)
        if (const auto failed = add_working_tree_row(query, status, history.value))
            return *failed;
    return commit_list_result(query, std::move(history.value));
}

QVariantMap run_commit_list_task(const Commit_list_task& task)
{
    const std::shared_ptr<std::atomic<bool>> flag = task.cancel_requested;
    // The predicate holds its own share of the flag; a task without a flag is never cancelled.
    const std::function<bool()> cancel = [flag] { return flag && flag->load(std::memory_order_acquire); };

    // The values are matched to the fields by position, so a change to the order in
    // Commit_history_query must be followed here. The focus stays empty until it has been
    // resolved.
    Commit_history_query query{task.repo_path,   task.relative_directory, task.branch, task.from_date,
                               task.to_date,     task.filter_text,        QString(),   task.include_history,
                               task.reader.get()};
    QVariantMap result;
    if (task.focus_oid.isEmpty()) {
        std::optional<QVariantMap> prefetched;
        // handed_over compares only the commit, so the dates, filter and directory of the prefetch
        // must already match this task when it is attached.
        if (task.prefetch)
            prefetched = handed_over(*task.prefetch, query, cancel);
        result = prefetched ? *prefetched : load_commits_for_repo(query, cancel);
    } else {
        Producer_result<QString> revision;
        QString focus = task.focus_oid;
        if (is_jj_workspace(task.repo_path)) {
            Repository_reader reader;
            // Reading the details without files only confirms that the commit exists; the focus
            // then serves as the revision itself.
            const Repository_read_result read = reader.read(
                Repository_read_operation::commit_details, task.repo_path,
                QJsonObject{{QStringLiteral("commit_oid"), focus}, {QStringLiteral("include_files"), false}},
                cancel, 6000);
            revision = read.ok ? Producer_result<QString>::success(focus)
                               : Producer_result<QString>::failure(read.error, read.error_code);
        } else {
            const Producer_result<QString> verified = verified_commit(task.repo_path, focus, cancel);
            // From here on the focus is the id that git printed, so a shortened id is widened
            // before it is searched for in branches and handed to the log.
            if (verified.ok)
                focus = verified.value;
            revision = verified.ok ? revision_containing(task, focus, cancel) : verified;
        }
        if (!revision.ok) {
            result = error_result(revision);
        } else {
            // The dates are cleared because a range that leaves out the focus commit would hide
            // the very row asked for. revision_verified stays false, since the revision may now be
            // a branch that has not been verified itself.
            query.revision = revision.value;
            query.from_date.clear();
            query.to_date.clear();
            query.focus_oid = focus;
            result = load_commits_for_repo(query, cancel);
        }
    }
    // Errors are stamped with the generations as well as lists, so that the receiver can match
    // either to its request.
    return identify_async_result(result, task.repo_path, task.relative_directory, task.scope_generation,
                                 task.request_generation);
}

}

namespace sorvane {

QVariantMap load_repository_commits(QString repo_path, QString relative_directory, QString branch,
                                    QString from_date, QString to_date, QString filter_text,
                                    Repository_reader* reader, std::function<bool()> cancel)
{
    // No focus and no whole history are asked for here; a null reader leaves out the working-tree
    // row.
    return git_log::load_commits_for_repo(
        {repo_path, relative_directory, branch, from_date, to_date, filter_text, QString(), false, reader},
        cancel);
}

QVariantMap load_repository_commit_message(QString repo_path, QString commit_oid,
                                           std::function<bool()> cancel)
{
    // Shortened ids, branch names and the working-tree marker are all refused here, before
    // anything is run.
    if (repo_path.isEmpty() || !git_log::is_commit_oid(commit_oid))
        return git_log::error_result(QStringLiteral("A repository and a committed OID are required."),
                                     QStringLiteral("invalid_commit"));
    if (is_jj_workspace(repo_path)) {
        Repository_reader reader;
        const Repository_read_result read = reader.read(
            Repository_read_operation::commit_details, repo_path,
            QJsonObject{{QStringLiteral("commit_oid"), commit_oid}, {QStringLiteral("include_files"), false}},
            cancel, 6000);
        if (!read.ok)
            return git_log::error_result(read.error, read.error_code);
        return git_log::ok_result(read.values.toVariantMap());
    }
    // The -1 keeps the log from going on to the ancestors, and %B gives the subject and body as
    // one unwrapped text.
    const Git_process_result run = run_git_capped_stdout(
        repo_path,
        {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%B"),
         QStringLiteral("--end-of-options"), commit_oid},
        0x3FC00, 32768, QStringLiteral("Git commit message"), QStringLiteral("git_commit_message"), 6000,
        Git_credential_policy::non_interactive, cancel);
    if (!run.succeeded)
        return git_log::error_result(run.error, run.error_code);
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("oid"), commit_oid},
            {QStringLiteral("full_message"), QString::fromUtf8(run.standard_output)}};
}

}
