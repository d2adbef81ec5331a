/*
 * Runs one git listing and cuts its NUL-separated output into branch entries keyed by short name.
 * A failed run returns no branches along with the process result, so callers must check that
 * result before taking an empty table for a repository without branches.
 */
#include "app/local_branches.h"

#include "app/branch_git.h"

#include <QDir>

namespace sorvane {

Local_branches_result load_local_branches(const QString& repository, std::function<bool()> cancel)
{
    Local_branches_result result;
    result.process = branch_git_listing(
        repository,
        {QStringLiteral("for-each-ref"),
         QStringLiteral(
             "--format=%00%(refname:strip=2)%00%(objectname)%00%(HEAD)%00%(upstream:remotename)%00%("
             "worktreepath)"),
         QStringLiteral("refs/heads")},
        QStringLiteral("Local branch discovery"), QStringLiteral("git_local_refs"), std::move(cancel));
    if (!result.process.succeeded)
        return result;
    // Each record opens with a NUL, so piece 0 is empty and records take pieces 1-5, 6-10, ...
    const QList<QByteArray> pieces = result.process.standard_output.split('\0');
    // Two branches give 11 pieces, so start takes 1 and 6 and the loop stops at 11; an incomplete
    // last record is skipped.
    for (qsizetype start = 1; start + 4 < pieces.size(); start += 5) {
        Local_branch branch;
        branch.name = QString::fromUtf8(pieces.at(start));
        branch.oid = QString::fromUtf8(pieces.at(start + 1));
        branch.current = QString::fromUtf8(pieces.at(start + 2)).trimmed() == QLatin1String("*");
        branch.upstream_remote = QString::fromUtf8(pieces.at(start + 3)).trimmed();
        // Git reports "." as the remote when the upstream is a branch of the same repository.
        if (branch.upstream_remote == QLatin1String("."))
            branch.upstream_remote.clear();
        QString worktree = QString::fromUtf8(pieces.at(start + 4));
        // The line feed git prints after each record ends up in its last field.
        if (worktree.endsWith(QLatin1Char('\n')))
            worktree.chop(1);
        branch.worktree_path = QDir::cleanPath(worktree);
        if (branch.worktree_path == QLatin1String("."))
            branch.worktree_path.clear();
        branch.checked_out = branch.current || !branch.worktree_path.isEmpty();
        if (!branch.name.isEmpty())
            result.branches.insert(branch.name, branch);
    }
    return result;
}

}
