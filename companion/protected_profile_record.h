#pragma once

#include <QByteArray>
#include <QStandardPaths>
#include <QString>

#include <optional>

namespace sorvane::companion {

// One kind of small profile file: where it lives, how large it may be and, for a sealed secret, its
// six-character magic and plaintext cap.
struct Protected_profile_record_spec {
    const char* file_name = nullptr;
    qint64 max_record_bytes = 0;
    QStandardPaths::StandardLocation location = QStandardPaths::GenericDataLocation;
    QString subdirectory;
    const char* magic = nullptr;
    qint64 max_secret_bytes = 0;
};

// The fixed records of the profile.
enum class Profile_record {
    account_identity_key = 0,
    session_provenance = 1,
    session_provider_binding = 2,
    session_resume_record = 3,
};

std::optional<Protected_profile_record_spec> profile_record_spec(Profile_record record);

bool protected_profile_record_spec_is_valid(const Protected_profile_record_spec& spec);

// The category root: the caller's root text when given, else the standard location's writable path; empty
// when that is empty or relative.
QString root_path(QStandardPaths::StandardLocation location, const QString& root);

QString protected_relative_directory(const Protected_profile_record_spec& spec);

// Empty when the record kind is invalid or the root unavailable.
QString protected_directory_path(const Protected_profile_record_spec& spec, const QString& root);
QString protected_profile_record_path(const Protected_profile_record_spec& spec, const QString& root);

// Creates the directory below the root (validated component by component when a root text is given) and
// makes it owner-only; gives its path.
std::optional<QString> create_profile_data_directory(QStandardPaths::StandardLocation location,
                                                     const QString& relative_directory, const QString& root,
                                                     QString* error);

std::optional<QString> ensure_storage_directory(const Protected_profile_record_spec& spec,
                                                const QString& root, QString* error);

bool ensure_protected_profile_record_directory(const Protected_profile_record_spec& spec, const QString& root,
                                               QString* error);

std::optional<QByteArray> read_protected_profile_record(const Protected_profile_record_spec& spec,
                                                        const QString& root, QString* error);

bool write_protected_profile_record_atomically(const Protected_profile_record_spec& spec,
                                               const QByteArray& bytes, const QString& root, QString* error);

// True when the file is gone afterwards; a missing file counts as removed. The final flag is part of the
// callers' interface and changes nothing here.
bool remove_protected_profile_record(const Protected_profile_record_spec& spec, const QString& root,
                                     QString* error, bool);

QString profile_record_path(Profile_record record, const QString& root);
std::optional<QByteArray> read_profile_record(Profile_record record, const QString& root, QString* error);
bool write_profile_record_atomically(Profile_record record, const QByteArray& bytes, const QString& root,
                                     QString* error);
bool ensure_profile_record_directory(Profile_record record, const QString& root, QString* error);

}
