#include "companion/protected_profile_record.h"

#include "companion/owner_only_permissions.h"
#include "companion/profile_bytes_io.h"
#include "framework/profile_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sorvane::companion {
namespace {

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

QString invalid_request()
{
    return QStringLiteral("profile record request is invalid");
}

}

std::optional<Protected_profile_record_spec> profile_record_spec(Profile_record record)
{
    constexpr qint64 json_record_bytes = 64 * 1024 * 1024;
    Protected_profile_record_spec spec;
    spec.location = QStandardPaths::GenericDataLocation;
    switch (record) {
    case Profile_record::account_identity_key:
        spec.file_name = "account_identity_key.dpapi";
        spec.max_record_bytes = 16384;
        spec.magic = "SGAIK1";
        spec.max_secret_bytes = 1024;
        return spec;
    case Profile_record::session_provenance:
        spec.file_name = "session_provenance.json";
        spec.max_record_bytes = json_record_bytes;
        return spec;
    case Profile_record::session_provider_binding:
        spec.file_name = "session_provider_binding-v1.json";
        spec.max_record_bytes = json_record_bytes;
        return spec;
    case Profile_record::session_resume_record:
        spec.file_name = "session_resume_record-v1.json";
        spec.max_record_bytes = json_record_bytes;
        return spec;
    }
    return std::nullopt;
}

bool protected_profile_record_spec_is_valid(const Protected_profile_record_spec& spec)
{
    return spec.file_name && spec.max_record_bytes > 0;
}

QString root_path(QStandardPaths::StandardLocation location, const QString& root)
{
    const QString base = root.isEmpty() ? QStandardPaths::writableLocation(location) : QDir::cleanPath(root);
    if (base.isEmpty() || QFileInfo(base).isRelative())
        return {};
    return QDir::cleanPath(base);
}

QString protected_relative_directory(const Protected_profile_record_spec& spec)
{
    QString relative = spec.location == QStandardPaths::AppLocalDataLocation
                           ? QStringLiteral("companion")
                           : QStringLiteral("Brannoway/Sorvane/companion");
    if (!spec.subdirectory.isEmpty())
        relative += QLatin1Char('/') + spec.subdirectory;
    return relative;
}

QString protected_directory_path(const Protected_profile_record_spec& spec, const QString& root)
{
    if (!protected_profile_record_spec_is_valid(spec))
        return {};
    const QString base = root_path(spec.location, root);
    if (base.isEmpty())
        return {};
    return QDir(base).filePath(protected_relative_directory(spec));
}

QString protected_profile_record_path(const Protected_profile_record_spec& spec, const QString& root)
{
    const QString directory = protected_directory_path(spec, root);
    if (directory.isEmpty())
        return {};
    return QDir(directory).filePath(QLatin1String(spec.file_name));
}

std::optional<QString> create_profile_data_directory(QStandardPaths::StandardLocation location,
                                                     const QString& relative_directory, const QString& root,
                                                     QString* error)
{
    const QString base = root_path(location, root);
    if (base.isEmpty()) {
        fail(error, QStringLiteral("the profile data location is unavailable"));
        return std::nullopt;
    }
    const QString directory = QDir(base).filePath(relative_directory);
    if (!root.isEmpty()) {
        if (!create_profile_owned_directory(base, relative_directory, error))
            return std::nullopt;
    } else if (!QDir().mkpath(directory)) {
        fail(error, QStringLiteral("could not create profile data directory %1").arg(directory));
        return std::nullopt;
    }
    // Keys and identities live here: nobody but the owner may list or enter it.
    if (!profile_path_is_owner_only(directory, nullptr) && !secure_profile_path(directory, true, error))
        return std::nullopt;
    return directory;
}

std::optional<QString> ensure_storage_directory(const Protected_profile_record_spec& spec,
                                                const QString& root, QString* error)
{
    return create_profile_data_directory(spec.location, protected_relative_directory(spec), root, error);
}

bool ensure_protected_profile_record_directory(const Protected_profile_record_spec& spec, const QString& root,
                                               QString* error)
{
    if (!protected_profile_record_spec_is_valid(spec))
        return fail(error, invalid_request());
    return ensure_storage_directory(spec, root, error).has_value();
}

std::optional<QByteArray> read_protected_profile_record(const Protected_profile_record_spec& spec,
                                                        const QString& root, QString* error)
{
    if (!protected_profile_record_spec_is_valid(spec)) {
        fail(error, invalid_request());
        return std::nullopt;
    }
    const std::optional<QString> directory = ensure_storage_directory(spec, root, error);
    if (!directory)
        return std::nullopt;
    std::optional<QByteArray> bytes = read_profile_bytes(
        QDir(*directory).filePath(QLatin1String(spec.file_name)), spec.max_record_bytes + 1, error);
    if (bytes && bytes->size() > spec.max_record_bytes) {
        fail(error, QStringLiteral("profile record is too large"));
        return std::nullopt;
    }
    return bytes;
}

bool write_protected_profile_record_atomically(const Protected_profile_record_spec& spec,
                                               const QByteArray& bytes, const QString& root, QString* error)
{
    if (!protected_profile_record_spec_is_valid(spec) || bytes.size() > spec.max_record_bytes)
        return fail(error, invalid_request());
    const std::optional<QString> directory = ensure_storage_directory(spec, root, error);
    if (!directory)
        return false;
    return write_profile_bytes_atomically(QDir(*directory).filePath(QLatin1String(spec.file_name)), bytes,
                                          error);
}

bool remove_protected_profile_record(const Protected_profile_record_spec& spec, const QString& root,
                                     QString* error, bool)
{
    if (!protected_profile_record_spec_is_valid(spec))
        return fail(error, invalid_request());
    if (!spec.subdirectory.isEmpty()) {
        if (!ensure_storage_directory(spec, root, error))
            return false;
    } else if (!root.isEmpty()) {
        const QString base = root_path(spec.location, root);
        if (base.isEmpty())
            return fail(error, QStringLiteral("the profile data location is unavailable"));
        if (!create_profile_owned_directory(base, protected_relative_directory(spec), error))
            return false;
    }
    const QString path = protected_profile_record_path(spec, root);
    if (path.isEmpty())
        return fail(error, QStringLiteral("the profile data location is unavailable"));
    const QFileInfo record(path);
    if (record.exists() && !QFile::remove(path))
        return fail(error, QStringLiteral("could not remove protected profile record"));
    return true;
}

QString profile_record_path(Profile_record record, const QString& root)
{
    const std::optional<Protected_profile_record_spec> spec = profile_record_spec(record);
    return spec ? protected_profile_record_path(*spec, root) : QString();
}

std::optional<QByteArray> read_profile_record(Profile_record record, const QString& root, QString* error)
{
    const std::optional<Protected_profile_record_spec> spec = profile_record_spec(record);
    return spec ? read_protected_profile_record(*spec, root, error) : std::nullopt;
}

bool write_profile_record_atomically(Profile_record record, const QByteArray& bytes, const QString& root,
                                     QString* error)
{
    const std::optional<Protected_profile_record_spec> spec = profile_record_spec(record);
    return spec && write_protected_profile_record_atomically(*spec, bytes, root, error);
}

bool ensure_profile_record_directory(Profile_record record, const QString& root, QString* error)
{
    const std::optional<Protected_profile_record_spec> spec = profile_record_spec(record);
    return spec && ensure_protected_profile_record_directory(*spec, root, error);
}

}
