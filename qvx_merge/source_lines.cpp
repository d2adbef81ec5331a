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

}
