#pragma once

#include <QString>

namespace sorvane {

// Opens a folder in the desktop's file manager; false when no handler took it.
bool open_folder_in_file_manager(const QString& directory);

}
