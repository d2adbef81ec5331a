#include "qvx_merge/diff_rows.h"

namespace qvx_merge {

QList<QString> split_source_lines(QStringView text)
{
    QList<QString> lines;
    lines.reserve(text.count(QLatin1Char('\n')) + text.count(QLatin1Char('\r')) + 1);
    qsizetype begin = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines.append(text.sliced(begin, i - begin).toString());
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        begin = i + 1;
    }
    lines.append(text.sliced(begin).toString());
    return lines;
}

QString predominant_line_break(QStringView text)
{
    qsizetype line_feeds = 0;
    qsizetype carriage_return_line_feeds = 0;
    qsizetype carriage_returns = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\n')) {
            ++line_feeds;
        } else if (text[i] == QLatin1Char('\r')) {
            const bool pair = i + 1 < text.size() && text[i + 1] == QLatin1Char('\n');
            ++(pair ? carriage_return_line_feeds : carriage_returns);
            i += pair ? 1 : 0;
        }
    }
    if (carriage_return_line_feeds > line_feeds && carriage_return_line_feeds > carriage_returns)
        return QStringLiteral("\r\n");
    if (carriage_returns > line_feeds && carriage_returns > carriage_return_line_feeds)
        return QStringLiteral("\r");
    return QStringLiteral("\n");
}

QString with_line_break(QString text, const QString& line_break)
{
    if (line_break != QLatin1String("\n"))
        text.replace(QLatin1Char('\n'), line_break);
    return text;
}

}
