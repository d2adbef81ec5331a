#pragma once

#include <QString>

namespace qvx {

// A path for a log line: quoted when plain, else its escaped file URL so that no byte can break the line.
QString log_path_text(const QString& path);

}
