#pragma once

#include <QString>

namespace qvx {

// The absolute, cleaned, native form of what the user meant; accepts "file://" URLs. Empty in, empty out.
QString normalize_user_path(QString path);

// A key under which two forms of the same existing file compare equal (symbolic links resolved).
QString normalize_path_for_compare(QString path);

}
