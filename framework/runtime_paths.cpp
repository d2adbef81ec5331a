/*
 * Keeps the process-wide storage sub-directory and log file prefix, and builds storage paths, file
 * name timestamps and byte sizes from settings. Both strings sit in one object behind one mutex;
 * setters put the default in place of an empty string, and getters hand out copies.
 * get_persistent_directory_path takes such a copy before it touches the disk, so the lock is not
 * held during file system work.
 */
#include "framework/runtime_paths.h"

#include "logging/log_stream.h"

#include <QDateTime>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>

#include <limits>

namespace {

const QString default_persistent_subdir = QStringLiteral("Brannoway/qvx_logger");
const QString default_log_file_prefix = QStringLiteral("qvx");

struct Runtime_paths {
    QMutex mutex;
    QString persistent_subdir = default_persistent_subdir;
    QString log_file_prefix = default_log_file_prefix;
};

// Reached on first use, so static constructors of other files can already ask.
Runtime_paths& runtime_paths()
{
    static Runtime_paths paths;
    return paths;
}

}

namespace qvx {

QString persistent_directory_path_for_subdir(QString subdir, Persistent_directory_mode mode, QString* error)
{
    if (error)
        error->clear();
    if (subdir.isEmpty())
        subdir = default_persistent_subdir;

    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) {
        if (error)
            *error = QStringLiteral(
                "Persistent storage location is unavailable (GenericConfigLocation is empty).");
        return {};
    }

    // With resolve_only the path is returned even if nothing exists there. Otherwise mkpath(".")
    // creates the directory itself along with missing parents.
    const QDir directory(QDir(base).filePath(subdir));
    if (mode == Persistent_directory_mode::create_if_missing && !directory.exists() &&
        !directory.mkpath(".")) {
        if (error)
            *error = QStringLiteral("Failed to create persistent storage directory at %1")
                         .arg(directory.absolutePath());
        return {};
    }

    QString path = directory.absolutePath();
    // absolutePath normally has no trailing slash, but a root directory already ends in one, so it
    // is added only when absent.
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

}

void set_runtime_persistent_subdir(QString subdir)
{
    Runtime_paths& paths = runtime_paths();
    const QMutexLocker lock(&paths.mutex);
    paths.persistent_subdir = subdir.isEmpty() ? default_persistent_subdir : std::move(subdir);
}

QString get_runtime_persistent_subdir()
{
    Runtime_paths& paths = runtime_paths();
    const QMutexLocker lock(&paths.mutex);
    return paths.persistent_subdir;
}

void set_runtime_log_file_prefix(QString prefix)
{
    Runtime_paths& paths = runtime_paths();
    const QMutexLocker lock(&paths.mutex);
    paths.log_file_prefix = prefix.isEmpty() ? default_log_file_prefix : std::move(prefix);
}

QString get_runtime_log_file_prefix()
{
    Runtime_paths& paths = runtime_paths();
    const QMutexLocker lock(&paths.mutex);
    return paths.log_file_prefix;
}

QString get_persistent_directory_path()
{
    QString error;
    const QString path = qvx::persistent_directory_path_for_subdir(
        get_runtime_persistent_subdir(), qvx::Persistent_directory_mode::create_if_missing, &error);
    // The helper fills the error on each path that returns an empty string, so the failure is
    // logged here once.
    if (path.isEmpty() && !error.isEmpty()) {
        qz_error() << error;
        return {};
    }
    return path;
}

bool qvx_set_qml_disk_cache_path(const QString& path)
{
    // An environment value ends at its first NUL, so a path holding one would be cut short. A
    // relative path would depend on the current directory.
    if (path.isEmpty() || path.contains(QChar(u'\0')) || QDir::isRelativePath(path))
        return false;
    return qputenv("QML_DISK_CACHE_PATH", path.toUtf8());
}

std::string get_timestamp_for_filename()
{
    // Fixed-width fields from the year down to the milliseconds make the names sort by time as
    // plain text.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss_zzz")).toStdString();
}

std::uint64_t parse_mb_to_bytes(const QVariant& value)
{
    constexpr std::uint64_t default_bytes = 16ull * 1024 * 1024;
    constexpr int mebibyte_shift = 20;

    bool converted = false;
    std::uint64_t mebibytes = value.toULongLong(&converted);
    if (!converted) {
        // Text with a unit fails the plain conversion, so its first run of digits counts: "32 MB"
        // gives 32, hence 33554432 bytes.
        static const QRegularExpression digits(QStringLiteral("(\\d+)"));
        const QRegularExpressionMatch match = digits.match(value.toString());
        if (match.hasMatch())
            mebibytes = match.captured(1).toULongLong(&converted, 10);
    }
    if (!converted || mebibytes == 0)
        return default_bytes;
    // A count too large for bytes saturates instead of wrapping to a small size.
    if (mebibytes > (std::numeric_limits<std::uint64_t>::max() >> mebibyte_shift))
        return std::numeric_limits<std::uint64_t>::max();
    return mebibytes << mebibyte_shift;
}
