/*
 * Asks git for the full name of HEAD and shortens it to the name used in the branch table; a
 * failed run is passed on with its error.
 */
#include "app/checked_out_branch.h"

#include "git/git_run.h"

namespace sorvane::git_log {

Producer_result<QString> checked_out_branch_name(const QString& repo_path,
                                                 const std::function<bool()>& cancel)
{
    // Fails on an unborn branch, whose table marks the HEAD row current instead.
    const Git_process_result run = run_git_capped_stdout(
        repo_path,
        {QStringLiteral("rev-parse"), QStringLiteral("--symbolic-full-name"), QStringLiteral("HEAD")}, 65536,
        2, QStringLiteral("Git checked-out branch"), QStringLiteral("git_checked_out_branch"), 6000,
        Git_credential_policy::non_interactive, cancel);
    if (!run.succeeded)
        return Producer_result<QString>::failure(run.error, run.error_code);
    const QString name = QString::fromUtf8(run.standard_output).trimmed();
    static const QString local_prefix = QStringLiteral("refs/heads/");
    // "refs/heads/feature/x" gives "feature/x": only the prefix is cut, so slashes in the name
    // survive. A detached HEAD prints plain "HEAD" and falls through.
    if (name.startsWith(local_prefix) && name.size() > local_prefix.size())
        return Producer_result<QString>::success(name.mid(local_prefix.size()));
    return Producer_result<QString>::success(QStringLiteral("HEAD"));
}

}
