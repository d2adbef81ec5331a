#include "app/file_manager.h"

#include <QDesktopServices>
#include <QUrl>

namespace sorvane {

bool open_folder_in_file_manager(const QString& directory)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(directory));
}

}
