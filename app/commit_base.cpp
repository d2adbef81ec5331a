/*
 * Finds what a commit is to be compared with: its first parent, or the empty tree if it has none.
 * One entry asks git for the parents, the other accepts a parent list already at hand, and the
 * first ends in the second.
 */
#include "app/commit_base.h"

#include "git/git_diff_base.h"
#include "git/git_run.h"

#include <QRegularExpression>

namespace sorvane::git_log {

namespace {

bool is_object_id(const QString& text)
{
    // The two lengths are the hexadecimal forms of SHA-1 and SHA-256 ids.
    static const QRegularExpression object_id(QStringLiteral("^(?:[0-9a-fA-F]{40}|[0-9a-fA-F]{64})$"));
    return object_id.match(text).hasMatch();
}

}

Producer_result<QString> resolve_commit_base(const QString& repo_path, const QString& commit_oid,
                                             const std::function<bool()>& cancel)
{
    using Result = Producer_result<QString>;
    const Git_process_result run = run_git_capped_stdout(
        repo_path,
        {QStringLiteral("rev-list"), QStringLiteral("--parents"), QStringLiteral("-n"), QStringLiteral("1"),
         QStringLiteral("--end-of-options"), commit_oid},
        65536, 32, QStringLiteral("Git commit-base query"), QStringLiteral("git_commit_base"), 6000,
        Git_credential_policy::non_interactive, cancel);
    if (!run.succeeded)
        return Result::failure(run.error, run.error_code.isEmpty() ? QStringLiteral("git_commit_base_failed")
                                                                   : run.error_code);
    const QByteArray record = run.standard_output.trimmed();
    // The record is the commit followed by its parents, separated by spaces. "C P1 P2" is split
    // into "C" and "P1 P2"; a root commit has no space, giving -1 and an empty parent list.
    const qsizetype commit_end = record.indexOf(' ');
    if (!is_object_id(QString::fromUtf8(record.left(commit_end < 0 ? record.size() : commit_end))))
        return Result::failure(QStringLiteral("Git returned an invalid commit-base record."),
                               QStringLiteral("git_commit_base_malformed"));
    return commit_base_from_parents(repo_path, commit_end < 0 ? QByteArray() : record.mid(commit_end + 1),
                                    cancel);
}

Producer_result<QString> commit_base_from_parents(const QString& repo_path, const QByteArray& parents,
                                                  const std::function<bool()>& cancel)
{
    using Result = Producer_result<QString>;
    const QStringList ids = QString::fromUtf8(parents).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // For a merge the first parent is the base, so the other parents are ignored.
    if (!ids.isEmpty())
        return Result::success(ids.first());
    // Asked of the repository because the empty tree's id depends on its hash format.
    const Git_diff_base_result empty_tree = resolve_git_empty_tree(repo_path, cancel);
    if (!empty_tree.ok)
        return Result::failure(empty_tree.error, empty_tree.error_code);
    return Result::success(empty_tree.base);
}

}
