#pragma once

#include <QByteArrayView>
#include <QString>

namespace sorvane::git_log {

// The marker id of the working-tree row; no real commit id can equal it.
inline constexpr char k_working_tree_oid[] = "__sorvane_working_tree__";

// A full SHA-1 or SHA-256 commit id in git's own lower-case form. Only such ids reach a git command line.
bool is_commit_oid(const QString& text);
bool is_commit_oid(QByteArrayView text);

// A commit id, or the working-tree marker.
bool is_commit_or_working_tree_oid(const QString& text);

}
