#pragma once

#include "app/branch_prune_records.h"

#include <QDir>
#include <QString>
#include <QVariantMap>

// Deleting one validated scope with a git command that itself refuses when the branch moved.
namespace sorvane {

QVariantMap delete_local_scope(const Branch_prune_context& context);
QVariantMap delete_remote_scope(const Branch_prune_context& context);
// Removes the remote-tracking ref only while it holds the expected commit; reports nothing.
void delete_remote_tracking_ref(const Branch_prune_request& request, const QString& expected);
// A rebase or bisect in progress in that git directory holds the branch, or its state cannot be read.
bool worktree_reserves_branch(const QDir& git_directory, const QString& branch_name);

}
