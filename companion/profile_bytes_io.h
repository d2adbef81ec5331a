#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace sorvane::companion {

// At most limit bytes of the file; open and read errors give the file's own reason.
std::optional<QByteArray> read_profile_bytes(const QString& path, qint64 limit, QString* error);

// Replaces the file through a save file, or leaves the old one untouched. A new file is owner read and
// write only before any byte reaches it; an existing file keeps its permissions. A symbolic link at the
// path is refused, never followed.
bool write_profile_bytes_atomically(const QString& path, const QByteArray& bytes, QString* error);

}
