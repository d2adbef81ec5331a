#pragma once

#include <QString>

#include <functional>

class QObject;

namespace sorvane {

// Opens a folder in the desktop's file manager through the desktop's opener, xdg-open, without waiting for
// it. False at once when there is no opener; when it starts, `failed` is called later on the context's
// thread if it cannot run, ends with an error or crashes. The run ends with the context.
bool open_folder_in_file_manager(const QString& directory, QObject* context, std::function<void()> failed);

}
