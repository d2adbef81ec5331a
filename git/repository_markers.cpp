/*
 * Tells Jujutsu and Git directories apart by their marker entries, with .jj taking precedence when
 * one directory has both. The root search climbs parent by parent and stops at the first marker or
 * at the file system root.
 */
#include "git/repository_markers.h"

#include <QDir>
#include <QFileInfo>

namespace sorvane {

bool is_jj_workspace(const QString& path)
{
    const QFileInfo marker(QDir(path).filePath(QStringLiteral(".jj")));
    // A dangling link still marks a workspace: jj may be mid-way through recreating it.
    return marker.isDir() || marker.isSymLink();
}

QString repository_marker_path(const QString& directory)
{
    const QDir dir(directory);
    return dir.filePath(is_jj_workspace(directory) ? QStringLiteral(".jj") : QStringLiteral(".git"));
}

QString jj_workspace_root(const QString& path)
{
    if (path.isEmpty())
        return {};
    const QFileInfo start(path);
    QString current = start.isDir() ? start.absoluteFilePath() : start.absolutePath();
    while (!current.isEmpty()) {
        if (is_jj_workspace(current))
            return QDir::cleanPath(QDir::fromNativeSeparators(current));
        // A nearer .git ends the search: with /a/.jj and /a/b/.git, starting in /a/b/c gives an
        // empty result. exists() is false for a dangling link, hence the second test.
        const QFileInfo git_marker(QDir(current).filePath(QStringLiteral(".git")));
        if (git_marker.exists() || git_marker.isSymLink())
            return {};
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            return {};
        current = parent;
    }
    return {};
}

bool repository_path_is_symbolic_or_reparse(const QString& path)
{
    return QFileInfo(path).isSymLink();
}

}
