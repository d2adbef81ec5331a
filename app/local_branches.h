#pragma once

#include "git/process_options.h"

#include <QHash>
#include <QString>

#include <functional>

// Every local branch with its commit, upstream remote and worktree, from one "for-each-ref" run.
namespace sorvane {

struct Local_branch {
    QString name;
    QString oid;
    QString upstream_remote;
    QString worktree_path;
    bool current = false;
    bool checked_out = false;
};

struct Local_branches_result {
    QHash<QString, Local_branch> branches;
    Git_process_result process;
};

Local_branches_result load_local_branches(const QString& repository, std::function<bool()> cancel);

}
