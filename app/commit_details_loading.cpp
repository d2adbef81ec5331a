/*
 * Gathers the details of one commit or of the working tree: the message, the revision count and a
 * row per changed file. The task body calls one loader, which chooses between the repository
 * reader for a jj workspace, the status list for the working tree and several git runs for a
 * commit. Both git ways join files with line counts through a map keyed by path, and one shared
 * function filters the rows by directory. Failures come back as error maps in place of the
 * details. The same cancel predicate is handed down to the reads and git runs started here.
 */
#include "app/commit_details_loading.h"

#include "app/commit_base.h"
#include "app/commit_ids.h"
#include "app/git_log_results.h"
#include "app/repository_pathspec.h"
#include "git/concurrent_runs.h"
#include "git/git_path_text.h"
#include "git/git_run.h"
#include "git/repository_markers.h"
#include "git/repository_paths.h"
#include "git/repository_reader.h"
#include "git/repository_status_loader.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <chrono>
#include <future>
#include <optional>

namespace sorvane::git_log {
namespace {

// Counts the records read, not the rows kept, so files outside the viewed directory use it up too.
constexpr int k_file_entry_limit = 100000;

// Only the first character decides, so a status with a similarity score works as well: R087 gives
// Renamed. An unknown letter is shown as it came.
QString status_label(const QString& status)
{
    if (status.isEmpty())
        return QStringLiteral("Changed");
    switch (status.at(0).unicode()) {
    case u'?':
        return QStringLiteral("Untracked");
    case u'U':
        return QStringLiteral("Conflicted");
    case u'M':
        return QStringLiteral("Modified");
    case u'A':
        return QStringLiteral("Added");
    case u'D':
        return QStringLiteral("Deleted");
    case u'R':
        return QStringLiteral("Renamed");
    case u'C':
        return QStringLiteral("Copied");
    case u'T':
        return QStringLiteral("Type changed");
    default:
        return status;
    }
}

// Folds the two state letters of a status entry into one status. The order of the tests is the
// rule: untracked, then conflicts, then the single letters by precedence.
QString working_tree_status(const vcs::Status_entry& entry)
{
    const QChar x = entry.index_state;
    const QChar y = entry.worktree_state;
    const auto either = [x, y](char c) { return x == QLatin1Char(c) || y == QLatin1Char(c); };
    const auto both = [x, y](char c) { return x == QLatin1Char(c) && y == QLatin1Char(c); };
    if (entry.untracked || both('?'))
        return QStringLiteral("??");
    // git also marks a conflict with DD (deleted on both sides) and AA (added on both sides),
    // which hold no U. Tested after the loop below, they would pass for a plain deletion or
    // addition.
    if (either('U') || both('D') || both('A'))
        return QStringLiteral("U");
    // The order of the letters is their precedence: a file renamed in the index and deleted on
    // disk (R and D) is reported as R, one added and then modified (A and M) as A.
    for (const char c : {'R', 'C', 'A', 'D', 'T'})
        if (either(c))
            return QString(QLatin1Char(c));
    return QStringLiteral("M");
}

// The reader gets the directory and the commit id as arguments, and its values are passed on as
// they come: none of the row building below is applied to them.
QVariantMap load_jj_details(Repository_reader& reader, const QString& repo_path,
                            const QString& relative_directory, const QString& commit_oid,
                            const std::function<bool()>& cancel)
{
    const Repository_read_result read =
        reader.read(Repository_read_operation::commit_details, repo_path,
                    QJsonObject{{QStringLiteral("relative_directory"), relative_directory},
                                {QStringLiteral("commit_oid"), commit_oid}},
                    cancel, 20000);
    if (!read.ok)
        return error_result(read.error, read.error_code);
    return ok_result(read.values.toVariantMap());
}

// The status gives the files and the numstat gives their line counts; the two are joined by path.
// If either fails, the whole answer is that error.
QVariantMap load_working_tree_details(Repository_reader& reader, const QString& repo_path,
                                      const QString& relative_directory, const std::function<bool()>& cancel)
{
    const vcs::Status_snapshot status =
        vcs::load_repo_status(reader, repo_path, QString(), false, cancel, 20000, true);
    if (!status.ok)
        return error_result(status.error, status.error_code);
    const auto counts =
        numstat_by_path(load_worktree_numstat(repo_path, Git_numstat_line_endings::exact, cancel));
    if (!counts.ok)
        return error_result(counts);
    QList<QVariant> rows;
    for (const vcs::Status_entry& entry : status.entries) {
        if (entry.ignored)
            continue;
        const QString file_status = working_tree_status(entry);
        // git's comparison with HEAD never lists an untracked file: counts under its path belong to the
        // tracked entry of the same path (a file removed from the index but kept on disk).
        const bool untracked = file_status == QLatin1String("??");
        // A path without counts gets an empty map here, which append_changed_file shows as "-" for
        // both numbers.
        append_changed_file(rows, entry.path, entry.original_path, file_status,
                            untracked ? QVariantMap() : counts.value.value(entry.path), relative_directory);
    }
    // Has the same keys as a commit's details, so a receiver can treat both alike; there is no
    // revision number, hence the empty text.
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("repo_path"), repo_path},
            {QStringLiteral("relative_directory"), relative_directory},
            {QStringLiteral("oid"), QString::fromLatin1(k_working_tree_oid)},
            {QStringLiteral("branch_revno"), QString()},
            {QStringLiteral("full_message"), QStringLiteral("Working tree changes")},
            {QStringLiteral("changed_files"), rows}};
}

// Keeps the error code of the run when it has one, and otherwise names the step that failed.
QVariantMap count_failure(const Git_process_result& count)
{
    return error_result(count.error, count.error_code.isEmpty() ? QStringLiteral("git_revision_count_failed")
                                                                : count.error_code);
}

// The revision number as git counted it; nullopt (with the failure in *failure) when it cannot be had.
std::optional<QString> revision_number(const Git_process_result& count, QVariantMap* failure)
{
    if (!count.succeeded) {
        *failure = count_failure(count);
        return std::nullopt;
    }
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+$"));
    // The output ends with a line break, which the pattern below would not need but the returned
    // text must not carry. The number stays text, so its size cannot overflow anything.
    const QString revno = QString::fromUtf8(count.standard_output).trimmed();
    // Empty output is refused too, as the pattern needs at least one digit.
    if (!decimal.match(revno).hasMatch()) {
        *failure = error_result(QStringLiteral("Git returned an invalid revision count."),
                                QStringLiteral("git_revision_count_malformed"));
        return std::nullopt;
    }
    return revno;
}

// The message (with the parents) and the revision count are asked at once, then the file list with its line
// counts; the count (a walk of the whole history) goes on while the files are read, and failures are
// reported in the order of the steps: message, count, base, file list, line counts.
QVariantMap load_git_details(const QString& repo_path, const QString& relative_directory,
                             const QString& commit_oid, const std::function<bool()>& given_cancel,
                             const std::function<void(const QVariantMap&)>& files_first,
                             const QString& likely_base)
{
    const auto policy = Git_credential_policy::non_interactive;
    // The predicate is asked from the count's thread and from the concurrent steps, so the code
    // below uses only this wrapper and not the given one.
    const std::function<bool()> cancel = serialized_predicate(given_cancel);
    // Stops the count alone, without touching the caller's cancel. It is shared with the count's
    // thread, which holds its own reference.
    const auto count_stopped = std::make_shared<std::atomic<bool>>(false);
    QStringList count_arguments{QStringLiteral("rev-list"), QStringLiteral("--count"),
                                QStringLiteral("--end-of-options"), commit_oid};
    append_scope_pathspec(count_arguments, relative_directory);
    // The count starts here on its own thread and works on copies. The destructor of a future from
    // std::async waits for its thread, so every return below, early ones included, ends only after
    // the count has ended.
    std::future<Git_process_result> counting =
        std::async(std::launch::async, [repo_path, count_arguments, policy, cancel, count_stopped] {
            return run_git_capped_stdout(
                repo_path, count_arguments, 65536, 32, QStringLiteral("Git revision count"),
                QStringLiteral("git_revision_count"), 6000, policy, [cancel, count_stopped] {
                    return count_stopped->load(std::memory_order_acquire) || cancel();
                });
        });
    // A failure after the count's step waits for the count, whose own failure comes first.
    const auto after_count = [&counting](const QVariantMap& failure) {
        QVariantMap count_error;
        // A future gives its result only once: a caller must return straight after this and never
        // reach the other get near the end.
        return revision_number(counting.get(), &count_error) ? failure : count_error;
    };

    // The file list and the line counts come from one diff: its raw records are the name-status records,
    // then its numstat records follow. Bounded by the sum of both lists' limits, within the longer deadline.
    Git_process_result files;
    // Returns a list of one step, so that the diff can either join the first steps or run alone
    // later. The base is copied into the step, while the result goes to the shared variable, where
    // a second run replaces the first.
    const auto read_files = [&](const QString& from) {
        return std::vector<std::function<void()>>{[&, from] {
            // The diff is not limited to relative_directory. With such a limit git would see only
            // one side of a rename across the directory's border and report an addition or a
            // deletion; the rows are filtered later instead.
            files = run_git_capped_stdout(
                repo_path,
                {QStringLiteral("diff"), QStringLiteral("--raw"), QStringLiteral("--numstat"),
                 QStringLiteral("-M"), QStringLiteral("-z"), QStringLiteral("--end-of-options"), from,
                 commit_oid, QStringLiteral("--")},
                33554432 + 50331648, 200000 + 500000, QStringLiteral("Git commit file list"),
                QStringLiteral("git_commit_file_list"), 30000, policy, cancel);
        }};
    };

    // The message and the parents come from one run: the parents, a NUL, then the message. The base is the
    // first parent, or the empty tree for a root commit.
    Git_process_result message;
    // This step writes only the message and the diff step writes only the file list, so the two
    // can run at the same time without a lock.
    std::vector<std::function<void()>> first_steps{[&] {
        message = run_git_capped_stdout(repo_path,
                                        {QStringLiteral("log"), QStringLiteral("-1"),
                                         QStringLiteral("--format=%P%x00%B"),
                                         QStringLiteral("--end-of-options"), commit_oid},
                                        8388608, 100000, QStringLiteral("Git commit message"),
                                        QStringLiteral("git_commit_message"), 6000, policy, cancel);
    }};
    // The base the list showed is the base git resolves unless history was rewritten meanwhile: the files
    // are read from it at once, and read again only when the resolved base differs.
    const bool base_guessed = is_commit_oid(likely_base);
    // An empty or unusable guess, as for a root commit without parents, leaves the diff out of
    // this round; it then runs once the base is known.
    if (base_guessed)
        for (std::function<void()>& step : read_files(likely_base))
            first_steps.push_back(std::move(step));
    run_concurrently(first_steps);
    // The message comes first in the order of failures, so its error is returned without asking
    // for the count's result.
    if (!message.succeeded) {
        // Leaving the function still waits for the count's thread; the flag lets that run end
        // early instead of walking the rest of the history.
        count_stopped->store(true, std::memory_order_release);
        return error_result(message.error, message.error_code);
    }
    // Parent ids hold no NUL, so the first one ends them. For a merge the part before it is two or
    // more ids with spaces between.
    const qsizetype parents_end = message.standard_output.indexOf('\0');
    // A missing NUL is turned into a failed base, so that it takes the same way out as a base that
    // could not be resolved.
    const Producer_result<QString> base =
        parents_end < 0
            ? Producer_result<QString>::failure(QStringLiteral("Git returned an invalid commit-base record."),
                                                QStringLiteral("git_commit_base_malformed"))
            : commit_base_from_parents(repo_path, message.standard_output.left(parents_end), cancel);
    if (!base.ok)
        return after_count(error_result(base));
    // With guess A and resolved base A the first diff stands. With resolved base B it runs again
    // and overwrites the earlier result, including a failure, which is why that result is not
    // looked at before this point.
    if (!base_guessed || base.value != likely_base)
        run_concurrently(read_files(base.value));
    if (!files.succeeded)
        return after_count(error_result(files.error, files.error_code.isEmpty()
                                                         ? QStringLiteral("git_commit_file_list_failed")
                                                         : files.error_code));
    // From here on the work is parsing only: the counts are read first, because each row takes its
    // numbers from them.
    const Raw_and_numstat diff = split_raw_and_numstat(files.standard_output);
    const auto counts =
        numstat_by_path(parse_git_numstat_z(diff.numstat, QStringLiteral("git_commit_numstat"), 100000));
    if (!counts.ok)
        return after_count(error_result(counts));
    const Producer_result<QList<QVariant>> rows =
        parse_name_status(diff.name_status, counts.value, relative_directory);
    if (!rows.ok)
        return after_count(error_result(rows));

    // The revision number stays empty until the count is in, so this map can be handed out early
    // as it stands.
    QVariantMap details{{QStringLiteral("ok"), true},
                        {QStringLiteral("repo_path"), repo_path},
                        {QStringLiteral("relative_directory"), relative_directory},
                        {QStringLiteral("oid"), commit_oid},
                        {QStringLiteral("branch_revno"), QString()},
                        {QStringLiteral("full_message"),
                         QString::fromUtf8(message.standard_output.mid(parents_end + 1)).trimmed()},
                        {QStringLiteral("changed_files"), QVariantList(rows.value)}};
    // The files are shown while the count still walks; its number follows.
    if (files_first && counting.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        files_first(details);
    // Waits for the count if it still runs. Should it fail, the final answer is the error, even
    // when the files were already handed out.
    QVariantMap count_error;
    const std::optional<QString> revno = revision_number(counting.get(), &count_error);
    if (!revno)
        return count_error;
    details.insert(QStringLiteral("branch_revno"), *revno);
    return details;
}

}

// The keys are made with git_path_text, as parse_name_status makes the paths it looks up; both
// must go on using the same conversion or the counts are not found.
Producer_result<QHash<QString, QVariantMap>> numstat_by_path(const Git_numstat_result& numstat)
{
    using Result = Producer_result<QHash<QString, QVariantMap>>;
    if (!numstat.ok)
        return Result::failure(numstat.error, numstat.error_code);
    QHash<QString, QVariantMap> counts;
    for (const Git_numstat_entry& entry : numstat.entries) {
        // Numbers are stored as text, so that they and the "-" of a binary file have one type.
        const QVariantMap value =
            entry.binary ? QVariantMap{{QStringLiteral("lines_added"), QStringLiteral("-")},
                                       {QStringLiteral("lines_removed"), QStringLiteral("-")}}
                         : QVariantMap{{QStringLiteral("lines_added"), QString::number(entry.added)},
                                       {QStringLiteral("lines_removed"), QString::number(entry.removed)}};
        counts.insert(git_path_text(entry.path), value);
        if (!entry.old_path.isEmpty())
            counts.insert(git_path_text(entry.old_path), value);
    }
    return Result::success(counts);
}

// A row is kept when the new or the old path lies in the directory, so a file moved out of it
// still shows. An empty directory keeps every file.
void append_changed_file(QList<QVariant>& rows, const QString& path, const QString& old_path,
                         const QString& status, const QVariantMap& counts, const QString& relative_directory)
{
    // The path that lies inside the view. For a rename from src/a.c to lib/a.c seen from src, path
    // is lib/a.c and comparison_path is src/a.c; seen from lib, both are lib/a.c.
    QString comparison_path = path;
    if (!relative_directory.isEmpty() && !vcs::path_is_at_or_below(path, relative_directory)) {
        if (old_path.isEmpty() || !vcs::path_is_at_or_below(old_path, relative_directory))
            return;
        comparison_path = old_path;
    }
    rows.append(QVariantMap{
        {QStringLiteral("path"), path},
        {QStringLiteral("old_path"), old_path},
        {QStringLiteral("status"), status},
        {QStringLiteral("status_label"), status_label(status)},
        {QStringLiteral("comparison_path"), comparison_path},
        {QStringLiteral("lines_added"), counts.value(QStringLiteral("lines_added"), QStringLiteral("-"))},
        {QStringLiteral("lines_removed"),
         counts.value(QStringLiteral("lines_removed"), QStringLiteral("-"))}});
}

// Drops modes and ids from the raw records: a header ending in R100, then old and new, becomes
// R100, old, new, each closed by a NUL. The loop ends at the first record without a leading colon,
// since numstat records begin with a count or "-".
Raw_and_numstat split_raw_and_numstat(const QByteArray& output)
{
    Raw_and_numstat parts;
    qsizetype at = 0;
    // A raw record: ":<modes> <ids> <status>", then one path, or two for a rename or copy.
    while (at < output.size() && output.at(at) == ':') {
        const qsizetype header_end = output.indexOf('\0', at);
        // Without a closing NUL the field runs to the end of the output, so no index passes the
        // end. A record cut off before its path is copied as it is and refused later by
        // parse_name_status.
        const qsizetype end = header_end < 0 ? output.size() : header_end;
        const QByteArray header = output.mid(at, end - at);
        // The status is whatever follows the last space of the header, with its score if it has
        // one.
        const QByteArray status = header.mid(header.lastIndexOf(' ') + 1);
        parts.name_status += status;
        at = end;
        const int paths = status.startsWith('R') || status.startsWith('C') ? 2 : 1;
        for (int path = 0; path < paths && at < output.size(); ++path) {
            // The position is on the NUL that closed the field before, so the search starts one
            // further. Each copied piece thus begins with its own separator.
            const qsizetype path_end = output.indexOf('\0', at + 1);
            const qsizetype next = path_end < 0 ? output.size() : path_end;
            parts.name_status += output.mid(at, next - at);
            at = next;
        }
        // Copies the NUL that closes the record and steps over it, to the next record's colon or
        // to the start of the numstat part.
        if (at < output.size()) {
            parts.name_status += '\0';
            ++at;
        }
    }
    parts.numstat = output.mid(at);
    return parts;
}

// Walks the NUL-separated fields, taking three for a rename or copy and two for any other status.
// One bad record fails the whole list; no partial rows are returned.
Producer_result<QList<QVariant>> parse_name_status(const QByteArray& output,
                                                   const QHash<QString, QVariantMap>& counts,
                                                   const QString& relative_directory)
{
    using Result = Producer_result<QList<QVariant>>;
    const QString malformed = QStringLiteral("git_commit_file_list_malformed");
    const QList<QByteArray> fields = output.split('\0');
    QList<QVariant> rows;
    int records = 0;
    qsizetype i = 0;
    while (i < fields.size()) {
        const QString status = QString::fromUtf8(fields.at(i)).trimmed();
        // The NUL after the last record leaves an empty field at the end of the split: one
        // modified file gives M, its path and an empty text, which is skipped here.
        if (status.isEmpty()) {
            ++i;
            continue;
        }
        // Tested before a record is read: exactly 100000 records pass, and one more fails the
        // list.
        if (records >= k_file_entry_limit)
            return Result::failure(QStringLiteral("Git commit file list exceeded the entry limit."),
                                   QStringLiteral("git_commit_file_list_too_many_entries"));
        QString old_path;
        QString path;
        if (status.startsWith(QLatin1Char('R')) || status.startsWith(QLatin1Char('C'))) {
            if (i + 2 >= fields.size())
                return Result::failure(QStringLiteral("Git returned a truncated rename record."), malformed);
            old_path = git_path_text(fields.at(i + 1));
            path = git_path_text(fields.at(i + 2));
            i += 3;
        } else {
            if (i + 1 >= fields.size())
                return Result::failure(QStringLiteral("Git returned a truncated file record."), malformed);
            path = git_path_text(fields.at(i + 1));
            i += 2;
        }
        // Also catches records that the size tests let through. R100 and old, each closed by a
        // NUL, split into three fields of which the last is empty, so the new path is empty.
        if (path.isEmpty())
            return Result::failure(QStringLiteral("Git returned an empty file path."), malformed);
        append_changed_file(rows, path, old_path, status, counts.value(path), relative_directory);
        ++records;
    }
    return Result::success(rows);
}

// The workspace kind is tested first, so in a jj workspace the working-tree id goes to the reader
// as well. The early callback and the likely base serve only the git commit way; the other two
// ignore them.
QVariantMap load_details_for_commit(Repository_reader& reader, const QString& repo_path,
                                    const QString& relative_directory, const QString& commit_oid,
                                    const std::function<bool()>& cancel,
                                    const std::function<void(const QVariantMap&)>& files_first,
                                    const QString& likely_base)
{
    if (is_jj_workspace(repo_path))
        return load_jj_details(reader, repo_path, relative_directory, commit_oid, cancel);
    if (commit_oid == QLatin1String(k_working_tree_oid))
        return load_working_tree_details(reader, repo_path, relative_directory, cancel);
    // Anything but a full commit id could reach git as an option.
    if (!is_commit_oid(commit_oid))
        return error_result(QStringLiteral("A repository and a committed OID are required."),
                            QStringLiteral("invalid_commit"));
    return load_git_details(repo_path, relative_directory, commit_oid, cancel, files_first, likely_base);
}

// Adds one or two results to the promise: perhaps the early files, then the final answer, which
// may be an error map.
void run_commit_details_task(QPromise<QVariantMap>& promise, const Commit_details_task& task)
{
    const std::shared_ptr<std::atomic<bool>> flag = task.cancel_requested;
    const std::shared_ptr<const std::atomic<quint64>> current = task.current_generation;
    const quint64 generation = task.request_generation;
    // True once the flag is set or the manager's generation differs: a task started as 7 stops
    // when the current one is 8. A null pointer counts as no reason to stop. The captured copies
    // keep both atomics alive.
    const std::function<bool()> cancel = [flag, current, generation] {
        return (flag && flag->load(std::memory_order_acquire)) ||
               (current && current->load(std::memory_order_acquire) != generation);
    };
    // Failures are stamped as well, so the receiver can tell which request each result belongs to.
    const auto stamped = [&task](QVariantMap result) {
        result.insert(QStringLiteral("oid"), task.oid);
        return identify_async_result(result, task.repo_path, task.relative_directory, task.scope_generation,
                                     task.request_generation);
    };
    // The callback runs inside this call, so the early result is added before the final one. The
    // first listed parent goes along as the likely base: "a b" gives a, and an empty list gives an
    // empty text, hence no early diff.
    const QVariantMap result = load_details_for_commit(
        *task.reader, task.repo_path, task.relative_directory, task.oid, cancel,
        [&](QVariantMap files_first) {
            // Marked: the final result can also reach the watcher before the task counts as finished.
            files_first.insert(QStringLiteral("files_first"), true);
            promise.addResult(stamped(files_first));
        },
        task.listed_parents.section(QLatin1Char(' '), 0, 0));
    promise.addResult(stamped(result));
}

}
