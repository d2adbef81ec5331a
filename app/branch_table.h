#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

// The branch table of one repository: the HEAD row, the local branches, and the branches of every remote,
// each with its merge state and whether it may be pruned.
namespace sorvane {

QVariantMap load_git_branches(const QString& repository, const QString& repository_identity, int generation,
                              const QString& sign_in_host, const QString& sign_in_username,
                              std::function<bool()> cancel);

// only_remote not empty: that remote alone, listed at only_remote_push_endpoint as given.
QVariantMap branch_snapshot(const QString& repository, const QString& repository_identity, int generation,
                            const QString& sign_in_host, const QString& sign_in_username,
                            std::function<bool()> cancel, const QString& only_remote,
                            const QString& only_remote_push_endpoint);

}
