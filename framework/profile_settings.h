#pragma once

#include <QSettings>
#include <QString>

#include <optional>

namespace sorvane {

// Equal after separator conversion and cleaning, compared case-sensitively.
bool paths_equal(const QString& a, const QString& b);

// The path exists, is a directory and no symbolic link, and is its own canonical form; label names it in
// the message.
bool profile_directory_component_is_valid(const QString& path, const QString& label, QString* error);

// Creates the relative path below an existing category root one component at a time, refusing escapes and
// symbolic links anywhere on the way; gives the canonical path of the result.
std::optional<QString> create_profile_owned_directory(const QString& root, const QString& relative,
                                                      QString* error);

// Points every default-constructed QSettings made afterwards at INI files in the profile's settings
// directory. The directory is fixed for the whole process: naming a different one later is fatal.
bool configure_profile_qsettings(const QString& settings_directory, QString* error);

// The INI store in the configured settings directory when one was configured, else the platform's native
// store.
QSettings make_profile_settings(const QString& organization, const QString& application);

}
