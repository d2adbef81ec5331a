#pragma once

#include <QStandardPaths>
#include <QString>

#include <optional>

namespace sorvane::companion {

// The random UUID kept in file_name below the location's relative directory, created on first use under
// the file's ".lock" and checked strictly on every later read.
std::optional<QString> load_or_create_profile_identifier(QStandardPaths::StandardLocation location,
                                                         const QString& relative_directory,
                                                         const QString& file_name, const QString& root,
                                                         QString* error);

// The profile's "installation_id"; the error names the file.
std::optional<QString> load_or_create_installation_id(const QString& root, QString* error);

}
