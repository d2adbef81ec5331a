/*
 * Builds a margin label from an entry: both texts are flattened to one line, then the secondary
 * one is shortened on whole grapheme clusters so that no visible character is split.
 */
#include "text/source_attribution.h"

#include <QTextBoundaryFinder>

namespace qvx::text {

namespace {

constexpr int secondary_cluster_limit = 24;
constexpr qsizetype secondary_unit_limit = 128;

// Cut after 24 grapheme clusters or at the last cluster boundary within 128 UTF-16 units.
QString cut_secondary(const QString& text, bool* cut)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    int clusters = 0;
    while (clusters < secondary_cluster_limit) {
        const qsizetype next = finder.toNextBoundary();
        // toNextBoundary gives -1 past the end. 30 plain letters stop at 24 and count as cut;
        // exactly 24 do not. A first cluster longer than 128 units leaves an empty text that
        // counts as cut.
        if (next < 0 || next > secondary_unit_limit)
            break;
        end = next;
        ++clusters;
    }
    *cut = end < text.size();
    return text.left(end);
}

}

QString single_line_label(const QString& text)
{
    QString line = text;
    for (QChar& c : line) {
        if (c.isSpace())
            c = QLatin1Char(' ');
    }
    return line;
}

QByteArray attribution_label(const Attribution_entry& entry)
{
    const QString primary = single_line_label(entry.primary);
    const QString secondary = single_line_label(entry.secondary);
    if (secondary.isEmpty())
        return primary.toUtf8();
    bool cut = false;
    QString label = primary + QStringLiteral("  ") + cut_secondary(secondary, &cut);
    if (cut)
        label += QChar(0x2026);
    return label.toUtf8();
}

}
