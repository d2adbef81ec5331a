/*
 * Detects text hunks by looking for a header at the very start or after a newline; content lines
 * begin with a space, plus or minus and cannot match.
 */
#include "git/unified_diff_hunks.h"

namespace sorvane {

bool unified_diff_has_text_hunks(const QByteArray& diff)
{
    return diff.startsWith("@@ ") || diff.contains("\n@@ ");
}

}
