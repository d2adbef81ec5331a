/*
 * Formats commit dates for the list and tests whether a filter term could occur in such a text.
 * Both take month names from one fixed US English locale, so the shapes agree with the shown text
 * whatever the system's locale; a change to the date format must be made to the shapes as well.
 */
#include "app/displayed_commit_date.h"

#include <QLocale>

namespace sorvane::git_log {
namespace {

const QLocale& english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

}

QString displayed_commit_date(const QDateTime& date)
{
    return english().toString(date.toLocalTime(), QStringLiteral("dd-MMM-yy HH:mm:ss"));
}

bool may_lie_in_displayed_date(const QString& term)
{
    // One shape a month, '0' standing for a digit: "00-mar-00 00:00:00".
    static const QStringList shapes = [] {
        QStringList month_shapes;
        for (int month = 1; month <= 12; ++month)
            month_shapes.append(QStringLiteral("00-%1-00 00:00:00")
                                    .arg(english().monthName(month, QLocale::ShortFormat).toCaseFolded()));
        return month_shapes;
    }();
    const auto fits_at = [&term](const QString& shape, qsizetype offset) {
        for (qsizetype i = 0; i < term.size(); ++i) {
            const QChar c = term.at(i);
            const QChar place = shape.at(offset + i);
            const bool fits =
                place == QLatin1Char('0') ? c >= QLatin1Char('0') && c <= QLatin1Char('9') : c == place;
            if (!fits)
                return false;
        }
        return true;
    };
    // "mar-2" fits the March shape at offset 3, its 2 over a '0'; "mar-x" fits nowhere. A term
    // longer than the shape gets no offset to try.
    for (const QString& shape : shapes)
        for (qsizetype offset = 0; offset + term.size() <= shape.size(); ++offset)
            if (fits_at(shape, offset))
                return true;
    return false;
}

}
