#pragma once

#include <QList>
#include <QString>

namespace sorvane::git_log {

// A path that git matches literally from the top level, whatever characters it holds.
QString literal_pathspec(const QString& path);

// A file's path as a pathspec: literal from the top level; a name holding bytes that are not UTF-8, which no
// argument can carry, as a glob pattern with a one-byte wildcard for each of them. Other files that pattern
// takes in are the caller's to rule out.
QString file_pathspec(const QString& path);

// "--", then the view's directory as a literal pathspec when there is one.
void append_scope_pathspec(QList<QString>& arguments, const QString& relative_directory);

// Whether the path, resolved against the repository, stays inside it.
bool relpath_stays_in_repo(const QString& repo_path, const QString& relpath);

}
