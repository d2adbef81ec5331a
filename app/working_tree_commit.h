#pragma once

#include "app/producer_result.h"
#include "git/git_status.h"

#include <QString>
#include <QVariantMap>

#include <functional>

namespace sorvane::git_log {

// The pseudo row "Working tree changes" that heads the commit list while the scope has changes.
QVariantMap working_tree_commit();

// "HEAD" when HEAD names a commit, the empty tree's id on an unborn branch.
Producer_result<QString> resolve_head_base(const QString& repo_path, const std::function<bool()>& cancel);

// Whether a non-ignored change lies in the view's directory (either side of a rename counts).
bool status_has_changes_in_scope(const vcs::Status_snapshot& status, const QString& relative_directory);

}
