#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace qvx_fonts {

// A font whose family, full and typographic family names end in " (qvx)" and whose PostScript name ends
// in "-QVX". On failure only error is set.
struct Marked_font {
    QByteArray data;
    QString family;
    QString error;
};

// Rewrites the sfnt name table of font so that the shipped copy never shares a family with an installed
// one. overrides replace a name ID's own text (IDs 1, 4 and 16) before the mark is appended.
Marked_font mark_font_family(const QByteArray& font, const QMap<unsigned short, QString>& overrides);

}
