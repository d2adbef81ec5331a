#pragma once

#include <QString>

namespace sorvane {

// Points every default-constructed QSettings made afterwards at INI files in the profile's settings
// directory. The directory is fixed for the whole process: naming a different one later is fatal.
bool configure_profile_qsettings(const QString& settings_directory, QString* error);

}
