#pragma once

#include <QByteArray>

namespace sorvane {

// Whether the diff holds at least one hunk header ("@@ " at the start of a line); false for binary and
// mode-only diffs.
bool unified_diff_has_text_hunks(const QByteArray& diff);

}
