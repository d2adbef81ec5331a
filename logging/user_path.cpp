/*
 * Brings paths and file URLs into one absolute form and derives from it a key for comparing paths.
 */
#include "logging/user_path.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace qvx {

QString normalize_user_path(QString path)
{
    if (path.isEmpty())
        return {};
    if (path.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        const QString local = QUrl(path, QUrl::TolerantMode).toLocalFile();
        if (!local.isEmpty())
            path = local;
    }
    path = QDir::cleanPath(path);
    // In /tmp, "a/../b" has already been cleaned to "b" and becomes "/tmp/b".
    if (QDir::isRelativePath(path))
        path = QDir::cleanPath(QDir::currentPath() + QLatin1Char('/') + path);
    return QDir::toNativeSeparators(path);
}

QString normalize_path_for_compare(QString path)
{
    const QString user_path = normalize_user_path(std::move(path));
    if (user_path.isEmpty())
        return {};
    const QFileInfo info(user_path);
    QString key = info.canonicalFilePath();
    // The canonical path is empty for a file that does not exist; its key then keeps links
    // unresolved.
    if (key.isEmpty())
        key = info.absoluteFilePath();
    return QDir::toNativeSeparators(QDir::cleanPath(key));
}

}
