#pragma once

#include <QByteArray>
#include <QList>

namespace sorvane {

// The file sections of a git diff (run with core.quotePath on and the prefixes "a/" and "b/") whose header
// names only the given paths, as git's bytes, on both sides: a pathspec that git can only be given as a
// pattern may take in other files, which are left out here.
QByteArray unified_diff_sections_of(const QByteArray& diff, const QList<QByteArray>& paths);

}
