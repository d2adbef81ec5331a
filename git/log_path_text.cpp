/*
 * Quotes a path whose characters are all printable and not a double quote, and turns any other
 * path into a percent-encoded file URL in angle brackets.
 */
#include "git/log_path_text.h"

#include <QUrl>

#include <algorithm>

namespace qvx {

QString log_path_text(const QString& path)
{
    const QList<uint> code_points = path.toUcs4();
    const bool plain = std::all_of(code_points.cbegin(), code_points.cend(),
                                   [](uint c) { return QChar::isPrint(char32_t(c)) && c != U'"'; });
    if (plain)
        return QLatin1Char('"') + path + QLatin1Char('"');
    const QList<QByteArray> pieces = QUrl::fromLocalFile(path).toEncoded(QUrl::FullyEncoded).split('%');
    QList<QByteArray> encoded;
    encoded.reserve(pieces.size());
    // The URL was split at its '%' signs so that an escape such as %0A is not escaped again into
    // %250A.
    for (const QByteArray& piece : pieces)
        encoded.append(piece.toPercentEncoding("/:", "."));
    return QLatin1Char('<') + QString::fromLatin1(encoded.join('%')) + QLatin1Char('>');
}

}
