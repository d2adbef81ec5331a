/*
 * Derives file-name keys, the pane's lexer name and packed colours for the syntax set-ups.
 */
#include "text/syntax_support.h"

#include "quillpane/quillpane_item.h"

#include <QColor>

namespace qvx::text {

QString lower_case_file_name(const QString& file_name)
{
    // Without a slash lastIndexOf gives -1, and slicing from 0 keeps the whole name.
    const qsizetype slash = file_name.lastIndexOf(QLatin1Char('/'));
    return file_name.sliced(slash + 1).toLower();
}

QString lower_case_suffix(const QString& file_name)
{
    const QString name = lower_case_file_name(file_name);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.sliced(dot + 1);
}

QByteArray current_lexer_name(const Quillpane_item& item)
{
    const sptr_t length = item.send(SCI_GETLEXERLANGUAGE, 0, 0);
    if (length <= 0)
        return QByteArray();
    // The first call returned the length alone; the extra byte leaves room for the terminating
    // NUL, which truncate then drops.
    QByteArray name(length + 1, '\0');
    item.send(SCI_GETLEXERLANGUAGE, 0, reinterpret_cast<sptr_t>(name.data()));
    name.truncate(qstrnlen(name.constData(), name.size()));
    return name;
}

long scintilla_colour(const char* colour)
{
    const QColor parsed{QLatin1String(colour)};
    // "#102030" becomes 0x302010.
    return long(parsed.red()) | long(parsed.green()) << 8 | long(parsed.blue()) << 16;
}

}
