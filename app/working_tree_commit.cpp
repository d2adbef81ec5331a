/*
 * Supplies what the commit list needs to show uncommitted changes as a row: the row's map, the
 * base to compare with, and a test whether a status touches the view's directory.
 */
#include "app/working_tree_commit.h"

#include "app/commit_ids.h"
#include "git/git_diff_base.h"
#include "git/repository_paths.h"

namespace sorvane::git_log {

QVariantMap working_tree_commit()
{
    // A fixed id stands in place of a commit's. Fields without a value are empty strings rather
    // than left out, so a lookup still finds the key.
    return {{QStringLiteral("oid"), QString::fromLatin1(k_working_tree_oid)},
            {QStringLiteral("short_oid"), QString()},
            {QStringLiteral("parents"), QString()},
            {QStringLiteral("author"), QString()},
            {QStringLiteral("email"), QString()},
            {QStringLiteral("date"), QString()},
            {QStringLiteral("date_display"), QString()},
            {QStringLiteral("subject"), QStringLiteral("Working tree changes")},
            {QStringLiteral("body"), QString()},
            {QStringLiteral("is_working_tree"), true}};
}

Producer_result<QString> resolve_head_base(const QString& repo_path, const std::function<bool()>& cancel)
{
    const Git_diff_base_result base = resolve_git_head_diff_base(repo_path, cancel);
    if (!base.ok)
        return Producer_result<QString>::failure(base.error, base.error_code);
    return Producer_result<QString>::success(base.base);
}

bool status_has_changes_in_scope(const vcs::Status_snapshot& status, const QString& relative_directory)
{
    for (const vcs::Status_entry& entry : status.entries) {
        if (entry.ignored)
            continue;
        // An empty directory means the whole repository, so the first entry that is not ignored
        // decides. A file renamed from docs/a.txt to src/a.txt counts for docs through
        // original_path and for src through path.
        if (relative_directory.isEmpty() || vcs::path_is_at_or_below(entry.path, relative_directory) ||
            (!entry.original_path.isEmpty() &&
             vcs::path_is_at_or_below(entry.original_path, relative_directory)))
            return true;
    }
    return false;
}

}
