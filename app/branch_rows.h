#pragma once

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

// Answers the ancestry of every branch and tracking ref tip towards each descendant with two listings a
// descendant, so that a table of hundreds of branches does not run git once a branch. A tip the listings
// miss (a ref that moved meanwhile) is still asked on its own by ancestry_state.
void prefill_ancestry(const QString& repository, const QStringList& descendants, Ancestry_result_cache& cache,
                      const std::function<bool()>& cancel);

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
