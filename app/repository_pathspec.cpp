/*
 * Builds the path arguments that limit git commands to a file or directory, and checks that a
 * relative path stays in its repository. The "top" magic anchors each pathspec at the root of the
 * working tree, whatever directory git runs in.
 */
#include "app/repository_pathspec.h"

#include "git/git_path_text.h"
#include "git/repository_paths.h"

#include <QDir>
#include <QFileInfo>

namespace sorvane::git_log {

QString literal_pathspec(const QString& path)
{
    return QStringLiteral(":(top,literal)%1").arg(path);
}

QString file_pathspec(const QString& path)
{
    if (!git_path_has_raw_bytes(path))
        return literal_pathspec(path);
    return QStringLiteral(":(top,glob)%1").arg(git_path_pattern(path));
}

void append_scope_pathspec(QList<QString>& arguments, const QString& relative_directory)
{
    // Added even without a directory, so that git cannot take a revision before it for a path.
    arguments.append(QStringLiteral("--"));
    if (!relative_directory.isEmpty())
        arguments.append(literal_pathspec(relative_directory));
}

bool relpath_stays_in_repo(const QString& repo_path, const QString& relpath)
{
    const QString root = QDir::cleanPath(QDir::fromNativeSeparators(QFileInfo(repo_path).absoluteFilePath()));
    const QString candidate = QDir::fromNativeSeparators(
        QDir(root).absoluteFilePath(QDir::cleanPath(QDir::fromNativeSeparators(relpath))));
    return vcs::path_is_at_or_below(candidate, root);
}

}
