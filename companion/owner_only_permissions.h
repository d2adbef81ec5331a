#pragma once

#include <QString>

class QFileDevice;

namespace sorvane::companion {

// True when the path's permissions hold no group or other bit.
bool profile_path_is_owner_only(const QString& path, QString* error);

// Sets owner read and write (and execute for a directory) and nothing else, then checks the result.
bool secure_profile_path(const QString& path, bool directory, QString* error);

// An open file that belongs to this user and carries no group or other bit, judged on the open descriptor
// so that the file checked is the file read.
bool open_file_is_private(const QFileDevice& file, QString* error);

}
