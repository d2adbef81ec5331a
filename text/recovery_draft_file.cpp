#include "text/recovery_draft_file.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryFile>

#include <unistd.h>

#include <limits>
#include <optional>

namespace qvx::text {
namespace {

constexpr int stamp_digits = 20;

QString retain_failure(const QString& directory)
{
    return QStringLiteral("Could not retain a recovery draft in %1. Your draft remains open.").arg(directory);
}

// The current time, or one past the newest existing draft when that is later; nothing when exhausted.
std::optional<qint64> next_stamp(const QDir& directory)
{
    qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    const QStringList drafts =
        directory.entryList({QStringLiteral("draft-*.txt")}, QDir::Files, QDir::Name | QDir::Reversed);
    if (drafts.isEmpty())
        return stamp;
    bool parsed = false;
    qint64 newest = drafts.first().mid(6, stamp_digits).toLongLong(&parsed, 10);
    if (!parsed)
        newest = 0;
    if (newest == std::numeric_limits<qint64>::max())
        return std::nullopt;
    return std::max(stamp, newest + 1);
}

bool write_synced(QTemporaryFile& file, const QByteArray& bytes)
{
    if (!file.open())
        return false;
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    if (file.write(bytes) != bytes.size() || !file.flush())
        return false;
    // The rename must never publish a draft whose bytes are not yet on disk.
    return ::fsync(file.handle()) == 0;
}

}

Recovery_draft_write write_recovery_draft(const QString& directory, const QByteArray& bytes)
{
    if (!QDir().mkpath(directory))
        return {{},
                QStringLiteral("Could not create the recovery draft directory. Your draft remains open.")};
    const QDir dir(directory);
    const std::optional<qint64> stamp = next_stamp(dir);
    if (!stamp)
        return {{}, QStringLiteral("Could not name a new recovery draft. Your draft remains open.")};
    const QString name =
        QStringLiteral("draft-%1-XXXXXX.txt").arg(*stamp, stamp_digits, 10, QLatin1Char('0'));
    QTemporaryFile file(dir.filePath(name + QStringLiteral(".pending")));
    if (!write_synced(file, bytes))
        return {{}, retain_failure(directory)};
    QString final_path = file.fileName();
    final_path.chop(QStringLiteral(".pending").size());
    if (!file.rename(final_path))
        return {{}, retain_failure(directory)};
    file.setAutoRemove(false);
    return {final_path, {}};
}

}
