#pragma once

#include "app/producer_result.h"

#include <QString>
#include <QVariantMap>

#include <functional>

namespace sorvane::git_log {

// What one file diff compares: a changed file of a commit against the commit's base ("base") or
// against the working tree ("working_tree"); the working-tree row knows only "base".
struct File_diff_request {
    QString repo_path;
    QString relative_directory;
    QString commit_oid;
    QString relpath;
    QString mode;
    QString old_relpath; // the previous path of a rename or copy
    // The commit's first parent as the list showed it: compared with at once, used when git resolves the
    // same base; empty when not known.
    QString likely_base;
};

// The unified diff of one file with the whole file as context, and its tab title; or an error map.
QVariantMap load_file_diff(const File_diff_request& request, const std::function<bool()>& cancel);

// Whether git lists the path as untracked and not ignored.
Producer_result<bool> worktree_path_is_untracked(const QString& repo_path, const QString& relpath,
                                                 const std::function<bool()>& cancel);

}
