#pragma once

#include "text/qvx_file_picker_result.h"

#include <QString>

namespace sorvane {

// The path itself when it is a directory, else its nearest existing ancestor; empty for an empty or
// relative path.
QString closest_existing_directory(const QString& path);

// Modal Qt file dialogs over the application's focus window.
QVX_File_picker_result pick_directory(const QString& title, const QString& initial_directory);
QVX_File_picker_result pick_save_file(const QString& title, const QString& initial_file,
                                      const QString& default_suffix);

}
