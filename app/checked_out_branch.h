#pragma once

#include "app/producer_result.h"

#include <QString>

#include <functional>

namespace sorvane::git_log {

// The name the branch table gives its checked-out row, read before the table: the local branch HEAD
// names, or "HEAD" when no local branch is checked out. Fails while HEAD names no commit.
Producer_result<QString> checked_out_branch_name(const QString& repo_path,
                                                 const std::function<bool()>& cancel);

}
