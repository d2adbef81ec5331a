/*
 * Turns paths relative to the repository into native absolute paths and opens their location in
 * the desktop's file manager. Opening first checks that the path stays inside the repository, then
 * picks a folder that exists, and reports failure either in the returned map or through a signal.
 */
#include "app/sorvane_git_log_manager.h"

#include "app/file_manager.h"
#include "app/file_pickers.h"
#include "app/git_log_results.h"
#include "app/repository_pathspec.h"
#include "app/sorvane_git_log_manager_private.h"
#include "qvx/platform/desktop_programs.h"

#include <QDir>
#include <QFileInfo>

QString Sorvane_git_log_manager::full_file_path(const QString& relpath) const
{
    // An empty repository path would make QDir resolve against the current directory, so it yields
    // an empty string instead.
    if (d->repo_path.isEmpty() || relpath.isEmpty())
        return QString();
    return QDir::toNativeSeparators(
        QDir::cleanPath(QDir(d->repo_path).absoluteFilePath(QDir::fromNativeSeparators(relpath))));
}

// The desktop's file manager cannot select a file here: for an existing file its folder opens, and
// "selected" still says that the file itself was found.
QVariantMap Sorvane_git_log_manager::open_file_in_explorer(const QString& relpath)
{
    const QVariantMap unresolved =
        sorvane::git_log::error_result(QStringLiteral("Could not resolve the file inside this repository."),
                                       QStringLiteral("invalid_target"));
    if (d->repo_path.isEmpty() || relpath.isEmpty() || !QFileInfo(d->repo_path).isDir() ||
        !sorvane::git_log::relpath_stays_in_repo(d->repo_path, relpath))
        return unresolved;
    const QString path = QDir::cleanPath(
        QDir::fromNativeSeparators(QDir(d->repo_path).absoluteFilePath(QDir::fromNativeSeparators(relpath))));
    const QFileInfo info(path);
    QString target;
    QString folder;
    bool selected = false;
    // exists() follows links, so a link whose target is gone counts as found only through
    // isSymLink().
    if (info.exists() || info.isSymLink()) {
        target = QDir::toNativeSeparators(info.absoluteFilePath());
        folder = info.absolutePath();
        selected = true;
    } else {
        // For a file that is gone, the nearest folder still there opens instead; "path" then names
        // that folder and "selected" stays false.
        folder = sorvane::closest_existing_directory(path);
        if (folder.isEmpty())
            return unresolved;
        target = QDir::toNativeSeparators(folder);
    }
    const QVariantMap failed =
        sorvane::git_log::error_result(QStringLiteral("Could not open the file location in %1.")
                                           .arg(QString::fromUtf8(qvx::platform::file_manager_name())),
                                       QStringLiteral("finder_open_failed"));
    // A failure reported through the callback arrives as file_manager_failed, apart from the
    // returned map; the lambda holds its own copy of the error because it may outlive this call.
    if (!sorvane::open_folder_in_file_manager(folder, this,
                                              [this, failed] { Q_EMIT file_manager_failed(failed); }))
        return failed;
    return sorvane::git_log::ok_result(
        {{QStringLiteral("path"), target}, {QStringLiteral("selected"), selected}});
}
