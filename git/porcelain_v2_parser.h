#pragma once

#include "git/git_status.h"

#include <QByteArray>

namespace sorvane::vcs {

inline constexpr qsizetype status_entry_limit = 100000;

// Parses the whole output of "status --porcelain=v2 -z"; the first bad record refuses the whole output.
Status_snapshot parse_status_porcelain_v2(const QByteArray& output, bool enforce_entry_limit);

}
