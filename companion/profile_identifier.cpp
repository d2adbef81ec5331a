/*
 * Keeps a random UUID in a small text file and returns the same one on later calls. The directory
 * is created first, then a lock file beside the identifier is taken, and under it the file is
 * either read and checked or created. The installation id is one such file, with an error text
 * that adds the path to the underlying reason.
 */
#include "companion/profile_identifier.h"

#include "companion/profile_bytes_io.h"
#include "companion/protected_profile_record.h"
#include "companion/storage_lock_file.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

namespace sorvane::companion {
namespace {

constexpr int lock_timeout_ms = 5000;
// The length of a UUID without braces: 32 hexadecimal digits and 4 hyphens.
constexpr qsizetype identifier_bytes = 36;

std::optional<QString> fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

std::optional<QString> read_identifier(const QString& path, QString* error)
{
    // The extra byte exposes a longer file: an identifier followed by a newline reads as 37 bytes
    // and is refused, not silently cut to 36.
    const std::optional<QByteArray> bytes = read_profile_bytes(path, identifier_bytes + 1, error);
    if (!bytes)
        return std::nullopt;
    const QString text = QString::fromUtf8(*bytes);
    const QUuid uuid = QUuid::fromString(text);
    // Parsing alone is too lenient, since it takes upper-case digits too. Writing the UUID back
    // and comparing admits just the spelling that create_identifier stores. A text that does not
    // parse gives a null UUID and fails here as well.
    if (bytes->size() != identifier_bytes || uuid.isNull() ||
        uuid.toString(QUuid::WithoutBraces).toLower() != text)
        return fail(error, QStringLiteral("stored identity is invalid"));
    return text;
}

std::optional<QString> create_identifier(const QString& path, QString* error)
{
    const QString text = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    if (!write_profile_bytes_atomically(path, text.toUtf8(), error))
        return std::nullopt;
    return text;
}

}

std::optional<QString> load_or_create_profile_identifier(QStandardPaths::StandardLocation location,
                                                         const QString& relative_directory,
                                                         const QString& file_name, const QString& root,
                                                         QString* error)
{
    const std::optional<QString> directory =
        create_profile_data_directory(location, relative_directory, root, error);
    if (!directory)
        return std::nullopt;
    const QString path = QDir(*directory).filePath(file_name);
    Storage_lock_file lock(path + QStringLiteral(".lock"), 0);
    if (!lock.try_lock(lock_timeout_ms))
        return fail(error, QStringLiteral("could not lock identity storage"));
    // The check must run under the lock, or two first callers could both see no file and return
    // different identifiers. An invalid file gives an error and is not recreated.
    return QFileInfo::exists(path) ? read_identifier(path, error) : create_identifier(path, error);
}

std::optional<QString> load_or_create_installation_id(const QString& root, QString* error)
{
    const QString relative_directory = QStringLiteral("Brannoway/Sorvane/companion");
    const QString file_name = QStringLiteral("installation_id");
    // The reason is collected separately because it becomes part of a longer message below.
    QString reason;
    std::optional<QString> identifier = load_or_create_profile_identifier(
        QStandardPaths::GenericDataLocation, relative_directory, file_name, root, &reason);
    if (identifier) {
        if (error)
            error->clear();
        return identifier;
    }
    // Rebuilds the location just for the message. When the platform names no data directory there
    // is no path to show, so the bare reason is passed on.
    const QString base =
        root.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) : root;
    if (base.isEmpty())
        return fail(error, reason);
    const QString path = QDir(base).filePath(relative_directory + QLatin1Char('/') + file_name);
    return fail(error, QStringLiteral("Installation identity '%1' is unavailable: %2.")
                           .arg(QDir::toNativeSeparators(path), reason));
}

}
