#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace qvx::text_layout {

enum class Path_syntax : int {
    NATIVE = 0,
    WINDOWS = 1,
    POSIX = 2,
    AUTOMATIC = 3,
};

// One path in a text, in UTF-16 code units; syntax is WINDOWS or POSIX.
struct path_span_t {
    qint32 start = 0;
    qint32 length = 0;
    Path_syntax syntax = Path_syntax::POSIX;
};

// The paths in text, sorted and never overlapping: every occurrence of a known path (also in its cleaned
// forms), and with detect whatever has the form of a path. A known path is never split by a detected one.
QList<path_span_t> find_path_spans(const QString& text, const QStringList& paths, Path_syntax syntax,
                                   bool detect);

// The concrete syntax of one path: NATIVE is POSIX here; AUTOMATIC decides by the path's own form.
Path_syntax resolve_path_syntax(Path_syntax syntax, QStringView path);

}
