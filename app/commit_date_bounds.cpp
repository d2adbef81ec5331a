/*
 * Checks the two date texts of a commit request, From before To, and answers an error map for the
 * first that is not a real day in the accepted years.
 */
#include "app/commit_date_bounds.h"

#include "app/git_log_results.h"

#include <QDate>
#include <QRegularExpression>

namespace sorvane::git_log {
namespace {

// git reads a year-month-day as that day only for the years 1970 to 2099.
bool is_day(const QString& text)
{
    // Month and day may have one digit: 2026-1-5 passes like 2026-01-05.
    static const QRegularExpression day(QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$"));
    const QRegularExpressionMatch match = day.match(text);
    if (!match.hasMatch())
        return false;
    const int year = match.captured(1).toInt();
    // The pattern alone would let 2026-02-30 through; the calendar check refuses it.
    return year >= 1970 && year <= 2099 &&
           QDate(year, match.captured(2).toInt(), match.captured(3).toInt()).isValid();
}

}

std::optional<QVariantMap> unclear_date_bound_refusal(const QString& from_date, const QString& to_date)
{
    for (const auto& [field, text] : {std::pair{QStringLiteral("From"), from_date.trimmed()},
                                      std::pair{QStringLiteral("To"), to_date.trimmed()}}) {
        // Blanks alone count as empty, since both texts were trimmed above.
        if (!text.isEmpty() && !is_day(text))
            return error_result(
                QStringLiteral("The %1 date \"%2\" is not understood. Enter a day as year-month-day, "
                               "for example 2026-01-31.")
                    .arg(field, text),
                QStringLiteral("invalid_date"));
    }
    return std::nullopt;
}

}
