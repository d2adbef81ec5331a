#pragma once

#include "git/git_status.h"
#include "git/repository_read.h"

#include <QStringList>

#include <functional>

namespace sorvane {
class Repository_reader;
}

// The working-tree status of a scope: from the repository reader, else from git's porcelain v2 output.
namespace sorvane::vcs {

QStringList status_command_arguments(const QString& relative_directory, bool preserve_cross_scope_renames,
                                     bool include_ignored, bool include_untracked);
Status_snapshot status_snapshot_from_repository_read(const Repository_read_result& result);
Status_snapshot load_repo_status(Repository_reader& reader, const QString& repository,
                                 const QString& relative_directory, bool include_ignored,
                                 const std::function<bool()>& cancel, int timeout_ms,
                                 bool enforce_entry_limit);

}
