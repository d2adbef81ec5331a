#pragma once

#include <QString>

// Which kind of repository a directory is, answered from the file system alone.
namespace sorvane {

bool is_jj_workspace(const QString& path);
QString repository_marker_path(const QString& directory);
QString jj_workspace_root(const QString& path);
bool repository_path_is_symbolic_or_reparse(const QString& path);

}
