/*
 * Holds the types that carry a repository's status: a snapshot of entries, each with separate
 * index and working-tree states, and the single status an entry can be collapsed to.
 */
#pragma once

#include <QChar>
#include <QList>
#include <QString>

#include <cstdint>

// The working-tree status of a repository scope, as git's porcelain v2 or the repository reader reports it.
namespace sorvane::vcs {

// The values are written out and start at 1, so a zero matches no status.
enum class Status : std::int32_t {
    clean = 1,
    modified = 2,
    added = 3,
    deleted = 4,
    renamed = 5,
    untracked = 6,
    conflicted = 7,
    contains_changes = 8,
    ignored = 9,
};

struct Status_entry {
    QString path;
    QString original_path;
    QString submodule;
    QString head_mode;
    QString index_mode;
    QString worktree_mode;
    QString head_oid;
    QString index_oid;
    // A blank matches none of the letters collapsed_status looks for.
    QChar index_state = QLatin1Char(' ');
    QChar worktree_state = QLatin1Char(' ');
    bool untracked = false;
    bool ignored = false;
    bool conflicted = false;
};

// Starts as not ok, so a snapshot counts as a success once its maker says so.
struct Status_snapshot {
    bool ok = false;
    QList<Status_entry> entries;
    QString error;
    QString error_code;
    bool settled = true;
    bool cancelled = false;
};

QString status_to_string(Status status);
Status collapsed_status(const Status_entry& entry);

}
