#pragma once

#include "app/producer_result.h"

#include <QString>

#include <functional>

namespace sorvane::git_log {

// The first parent of a commit, or the empty tree for a root commit.
Producer_result<QString> resolve_commit_base(const QString& repo_path, const QString& commit_oid,
                                             const std::function<bool()>& cancel);

// The base from a commit's parents as git printed them (ids separated by spaces): the first one, or the
// empty tree when there is none.
Producer_result<QString> commit_base_from_parents(const QString& repo_path, const QByteArray& parents,
                                                  const std::function<bool()>& cancel);

}
