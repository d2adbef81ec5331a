/*
 * Restricts files and directories to their owner and checks for access by others, either by path
 * or on an open descriptor. Setting permissions ends in the path check, so success means the
 * resulting bits were read back.
 */
#include "companion/owner_only_permissions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::companion {
namespace {

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString outside_owner()
{
    return QStringLiteral("path is accessible outside its owner");
}

}

bool profile_path_is_owner_only(const QString& path, QString* error)
{
    constexpr QFileDevice::Permissions group_or_other = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                        QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                        QFileDevice::WriteOther | QFileDevice::ExeOther;
    QFileInfo info(path);
    // Caching is turned off before the first query, so the bits come from the file system.
    info.setCaching(false);
    if (info.permissions() & group_or_other)
        return fail(error, outside_owner());
    return true;
}

bool secure_profile_path(const QString& path, bool directory, QString* error)
{
    QFileDevice::Permissions owner_only = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The owner needs the execute bit to reach entries inside a directory.
    if (directory)
        owner_only |= QFileDevice::ExeOwner;
    if (!QFile::setPermissions(path, owner_only))
        return fail(error, QStringLiteral("could not establish owner-only permissions for %1")
                               .arg(QDir::toNativeSeparators(path)));
    return profile_path_is_owner_only(path, error);
}

bool open_file_is_private(const QFileDevice& file, QString* error)
{
    struct stat status {};
    // A failed fstat counts as not private. Mode 0640 is refused for its group read bit, while
    // 0600 passes if the effective user owns the file.
    if (::fstat(file.handle(), &status) != 0 || status.st_uid != ::geteuid() ||
        (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return fail(error, outside_owner());
    return true;
}

}
