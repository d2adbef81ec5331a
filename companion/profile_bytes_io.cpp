/*
 * Reads a file up to a limit and replaces a file atomically through a temporary one, giving the
 * reason for a failure through an optional error text.
 */
#include "companion/profile_bytes_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace sorvane::companion {

std::optional<QByteArray> read_profile_bytes(const QString& path, qint64 limit, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    // A longer file is cut at the limit without an error, so a caller that must notice this asks
    // for one byte more than it accepts.
    QByteArray bytes = file.read(limit);
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

bool write_profile_bytes_atomically(const QString& path, const QByteArray& bytes, QString* error)
{
    const QFileInfo target(path);
    // A save file writes through a link at its path, a dangling one too, to wherever it points.
    if (target.isSymLink()) {
        if (error)
            *error =
                QStringLiteral("profile file is a symbolic link: %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    const bool is_new = !target.exists();
    QSaveFile file(path);
    // Without the fallback, open fails when no temporary file can be made, instead of overwriting
    // the target in place.
    file.setDirectWriteFallback(false);
    // The order matters: permissions are narrowed before the data is written, and commit comes
    // last. If a step fails, the rest is skipped and the target stays as it was.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         (!is_new || file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) &&
                         file.write(bytes) == bytes.size() && file.commit();
    if (!written && error)
        *error = file.errorString();
    return written;
}

}
