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
    static const QString month_letters = [] {
        QString letters;
        for (int month = 1; month <= 12; ++month)
            letters += english().monthName(month, QLocale::ShortFormat).toCaseFolded();
        return letters;
    }();
    // '0' stands for a digit and 'a' for a month letter; with abbreviations of unequal length no shape holds.
    static const QString shape = [] {
        const qsizetype month_length = english().monthName(1, QLocale::ShortFormat).size();
        for (int month = 2; month <= 12; ++month)
            if (english().monthName(month, QLocale::ShortFormat).size() != month_length)
                return QString();
        return QStringLiteral("00-%1-00 00:00:00").arg(QString(month_length, QLatin1Char('a')));
    }();
    const auto fits_at = [&term](qsizetype offset) {
        for (qsizetype i = 0; i < term.size(); ++i) {
            const QChar c = term.at(i);
            const QChar place = shape.at(offset + i);
            const bool fits = place == QLatin1Char('0')   ? c >= QLatin1Char('0') && c <= QLatin1Char('9')
                              : place == QLatin1Char('a') ? month_letters.contains(c)
                                                          : c == place;
            if (!fits)
                return false;
        }
        return true;
    };
    if (shape.isEmpty())
        return true;
    for (qsizetype offset = 0; offset + term.size() <= shape.size(); ++offset)
        if (fits_at(offset))
            return true;
    return false;
}

}
