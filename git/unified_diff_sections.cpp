/*
 * Filters a git diff by building the header lines that the given paths can produce, then scanning
 * the diff once, line by line. A matching header switches copying on and any other header switches
 * it off, so sections are kept whole and in their order.
 */
#include "git/unified_diff_sections.h"

#include "git/git_path_text.h"

#include <QSet>

namespace sorvane {

QByteArray unified_diff_sections_of(const QByteArray& diff, const QList<QByteArray>& paths)
{
    QSet<QByteArray> headers;
    for (const QByteArray& from : paths) {
        // Each path is paired with every path because a rename has different names on its two
        // sides. Paths x and y give four headers: x to x, x to y, y to x and y to y.
        for (const QByteArray& to : paths)
            headers.insert("diff --git " + git_quoted_path(QByteArray("a/" + from)) + ' ' +
                           git_quoted_path(QByteArray("b/" + to)));
    }
    static constexpr QByteArrayView section_start("diff --git ");
    QByteArray kept;
    bool keeping = false;
    qsizetype start = 0;
    while (start < diff.size()) {
        const qsizetype newline = diff.indexOf('\n', start);
        const qsizetype end = newline < 0 ? diff.size() : newline + 1;
        const QByteArrayView line = QByteArrayView(diff).sliced(start, end - start);
        // The expected headers hold no newline, so it is cut off first, unless this is a last line
        // that has none.
        if (line.startsWith(section_start))
            keeping = headers.contains(line.chopped(newline < 0 ? 0 : 1).toByteArray());
        if (keeping)
            kept.append(line);
        start = end;
    }
    return kept;
}

}
