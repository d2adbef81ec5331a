/*
 * Saves draft text to a new file that gets its final name only once it is complete.
 * write_recovery_draft creates the directory, derives a stamp above that of the newest draft and
 * publishes the bytes as one chunk. publish_recovery_draft also takes many chunks and a cancel
 * flag. Its result carries either a path or a message, and both are empty after cancellation.
 */
#include "text/recovery_draft_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <unistd.h>

#include <limits>

namespace qvx::text {
namespace {

// Zero padding to a fixed width makes name order equal stamp order, which newest_recovery_draft
// depends on; the largest qint64 has 19 digits.
constexpr int stamp_digits = 20;
const QString draft_prefix = QStringLiteral("draft-");

QString retain_failure(const QString& directory)
{
    return QStringLiteral("Could not retain a recovery draft in %1. Your draft remains open.").arg(directory);
}

bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load();
}

}

QString recovery_draft_directory_failure()
{
    return QStringLiteral("Could not create the recovery draft directory. Your draft remains open.");
}

QString recovery_draft_naming_failure()
{
    return QStringLiteral("Could not name a new recovery draft. Your draft remains open.");
}

QString newest_recovery_draft(const QString& directory)
{
    const QDir dir(directory);
    const QStringList drafts =
        dir.entryList({draft_prefix + QStringLiteral("*.txt")}, QDir::Files, QDir::Name | QDir::Reversed);
    return drafts.isEmpty() ? QString() : dir.filePath(drafts.first());
}

std::optional<qint64> next_recovery_draft_stamp(const QString& newest_draft_path)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (newest_draft_path.isEmpty())
        return now;
    const QString name = QFileInfo(newest_draft_path).fileName();
    bool parsed = false;
    qint64 newest = name.mid(draft_prefix.size(), stamp_digits).toLongLong(&parsed, 10);
    if (!parsed)
        newest = 0;
    // No higher stamp exists, and adding 1 would overflow.
    if (newest == std::numeric_limits<qint64>::max())
        return std::nullopt;
    // Stays above the newest stamp even if the clock went back: with 5000 on disk and now at 4000,
    // the result is 5001.
    return std::max(now, newest + 1);
}

Recovery_draft_result publish_recovery_draft(const QString& directory, qint64 stamp,
                                             const std::deque<QByteArray>& chunks,
                                             const std::atomic<bool>* cancel)
{
    const QString name = QStringLiteral("draft-%1-XXXXXX.txt").arg(stamp, stamp_digits, 10, QLatin1Char('0'));
    // The .pending ending keeps unfinished files out of the *.txt search, and QTemporaryFile
    // removes them on the early returns below.
    QTemporaryFile file(QDir(directory).filePath(name + QStringLiteral(".pending")));
    if (!file.open() || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return {{}, retain_failure(directory)};
    for (const QByteArray& chunk : chunks) {
        if (cancelled(cancel))
            return {};
        if (file.write(chunk) != chunk.size())
            return {{}, retain_failure(directory)};
    }
    // The rename must never publish a draft whose bytes are not yet on disk.
    if (!file.flush() || ::fsync(file.handle()) != 0)
        return {{}, retain_failure(directory)};
    // This is the last point to cancel; after the rename the draft stays.
    if (cancelled(cancel))
        return {};
    QString final_path = file.fileName();
    final_path.chop(QStringLiteral(".pending").size());
    if (!file.rename(final_path))
        return {{}, retain_failure(directory)};
    // Until this call the temporary file object would delete the published draft on destruction.
    file.setAutoRemove(false);
    return {final_path, {}};
}

Recovery_draft_result write_recovery_draft(const QString& directory, const QByteArray& bytes)
{
    if (!QDir().mkpath(directory))
        return {{}, recovery_draft_directory_failure()};
    const std::optional<qint64> stamp = next_recovery_draft_stamp(newest_recovery_draft(directory));
    if (!stamp)
        return {{}, recovery_draft_naming_failure()};
    return publish_recovery_draft(directory, *stamp, {bytes}, nullptr);
}

}
