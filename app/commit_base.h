#pragma once

#include "app/producer_result.h"

#include <QString>

#include <functional>

namespace sorvane::git_log {

// The first parent of a commit, or the empty tree for a root commit.
Producer_result<QString> resolve_commit_base(const QString& repo_path, const QString& commit_oid,
                                             const std::function<bool()>& cancel);

}
