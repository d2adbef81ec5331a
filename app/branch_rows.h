#pragma once

#include "app/ancestry_walk.h"
#include "app/local_branches.h"
#include "app/remote_snapshot.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The rows of the branch table and the merge judgement behind them.
namespace sorvane {

// Ancestor commit to descendant commit to "merged", "unmerged" or "unknown", for one table build.
struct Ancestry_result_cache {
    QHash<QString, QHash<QString, QString>> results;
};

QString ancestry_state(const QString& repository, const QString& ancestor, const QString& descendant,
                       Ancestry_result_cache& cache, const std::function<bool()>& cancel);

// Records the ancestry of every tip towards the descendant from one walk of all that the descendant
// reaches, so that a table of hundreds of branches does not run git once a branch: a tip is merged exactly
// when the commit it names was reached. Tips without a named commit are still asked on their own by
// ancestry_state; an unfinished walk records nothing.
void record_ancestry(const Reachable_commits& reachable, const QString& descendant,
                     const QHash<QString, QString>& tip_commits, Ancestry_result_cache& cache);

QVariantMap remote_scope(const QString& repository, const QString& branch_name,
                         const Remote_snapshot& snapshot, Ancestry_result_cache& cache,
                         const std::function<bool()>& cancel);

QVariantMap local_branch_row(const QString& repository, const Local_branch& branch,
                             const QStringList& remote_names,
                             const QHash<QString, Remote_snapshot>& snapshots,
                             const QHash<QString, Local_branch>& local_branches,
                             const QString& local_default_branch, const QString& snapshot_id,
                             Ancestry_result_cache& cache, const std::function<bool()>& cancel);

QVariantMap remote_branch_row(const QString& repository, const QString& branch_name,
                              const Remote_snapshot& snapshot,
                              const QHash<QString, Local_branch>& local_branches, const QString& snapshot_id,
                              Ancestry_result_cache& cache, const std::function<bool()>& cancel);

// "merged", "not merged" or "merge unknown".
QString merge_text(const QString& merge_state);

// The label pattern: name, location and tags, separated by two spaces, a middle dot and two spaces.
QString row_label(const QString& name, const QString& location_text, const QStringList& tags);

}
