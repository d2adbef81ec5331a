#include "app/commit_history_reader.h"

#include "app/commit_ids.h"
#include "app/git_log_results.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace sorvane::git_log {
namespace {

constexpr int k_field_count = 8;

const QLocale& english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QString display_date(const QDateTime& date)
{
    return english().toString(date.toLocalTime(), QStringLiteral("dd-MMM-yy HH:mm:ss"));
}

// Whether a case-folded term could lie in a displayed date: only where it fits the date's shape ("05-mar-24
// 10:20:30" once folded), digits over digits, letters of a month abbreviation over the month and each
// separator over itself. Most terms fit nowhere, and the displayed date need not be made for them.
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

// The row map of fields whose id and date were checked, with the date already read.
QVariantMap row_of(const QStringList& fields, const QDateTime& date, const QString& date_display)
{
    const QString& oid = fields.at(0);
    return {{QStringLiteral("oid"), oid},
            {QStringLiteral("short_oid"), oid.left(12)},
            {QStringLiteral("parents"), fields.at(1)},
            {QStringLiteral("author"), fields.at(2)},
            {QStringLiteral("email"), fields.at(3)},
            {QStringLiteral("date"), fields.at(4)},
            {QStringLiteral("date_display"), date_display},
            {QStringLiteral("committed_at_ms"), date.toMSecsSinceEpoch()},
            {QStringLiteral("subject"), fields.at(5)},
            {QStringLiteral("refs"), fields.at(6)},
            {QStringLiteral("body"), fields.at(7)}};
}

}

Commit_history_reader::Commit_history_reader(QStringList terms, QString focus_oid, bool unlimited)
    : terms(std::move(terms)), focus_oid(std::move(focus_oid)), unlimited(unlimited)
{
}

bool Commit_history_reader::consume(const QByteArray& chunk)
{
    const char* const data = chunk.constData();
    const qsizetype size = chunk.size();
    qsizetype start = 0;
    qsizetype position = 0;
    while (position < size) {
        const void* found = std::memchr(data + position, '\0', static_cast<size_t>(size - position));
        if (!found)
            break;
        const qsizetype nul = static_cast<const char*>(found) - data;
        position = nul + 1;
        if (++field_count < k_field_count)
            continue;
        pending.append(data + start, nul + 1 - start);
        if (!read_record())
            return false;
        pending.clear();
        field_count = 0;
        start = position;
    }
    pending.append(data + start, size - start);
    if (pending.size() > k_byte_limit)
        return fail(QStringLiteral("Git log commit exceeded the byte limit."),
                    QStringLiteral("git_log_too_large"));
    return true;
}

bool Commit_history_reader::stream_complete() const
{
    return field_count == 0 && pending.trimmed().isEmpty();
}

bool Commit_history_reader::read_record()
{
    if (pending.size() > k_byte_limit)
        return fail(QStringLiteral("Git log commit exceeded the byte limit."),
                    QStringLiteral("git_log_too_large"));
    QStringList fields;
    fields.reserve(k_field_count);
    qsizetype start = 0;
    for (int i = 0; i < k_field_count; ++i) {
        const qsizetype nul = pending.indexOf('\0', start);
        fields.append(QString::fromUtf8(pending.constData() + start, nul - start).trimmed());
        start = nul + 1;
    }
    const QDateTime date = QDateTime::fromString(fields.at(4), Qt::ISODate);
    // Dates before 1970 are valid history: only an unreadable date is refused.
    if (!is_commit_oid(fields.at(0)) || !date.isValid())
        return fail(QStringLiteral("Git log returned an invalid commit identifier or date."),
                    QStringLiteral("git_log_malformed"));
    ++searched_records;
    if (!focus_oid.isEmpty() && focus_oid != fields.at(0))
        return true;
    // Most of a filtered history is dropped: its rows are not built, and the displayed date, the dearest
    // field, is made only when a term is in no other field.
    QString date_display;
    if (!terms.isEmpty() && !matches_terms(fields, date, &date_display))
        return true;
    if (!unlimited && kept_rows.size() >= k_row_limit) {
        was_truncated = true;
        return true;
    }
    kept_bytes += pending.size();
    if (kept_bytes > k_byte_limit)
        return fail(QStringLiteral("Git log matching commits exceeded the byte limit."),
                    QStringLiteral("git_log_too_large"));
    kept_rows.append(row_of(fields, date, date_display.isNull() ? display_date(date) : date_display));
    return true;
}

// A term must lie within one of the fields the list shows, as in the fields joined with spaces: terms hold
// no white space. The displayed date is made (and handed back) only when some term is in no other field.
bool Commit_history_reader::matches_terms(const QStringList& fields, const QDateTime& date,
                                          QString* date_display) const
{
    const QString& oid = fields.at(0);
    const QString searched_fields[] = {oid.toCaseFolded(),          oid.left(12).toCaseFolded(),
                                       fields.at(5).toCaseFolded(), fields.at(7).toCaseFolded(),
                                       fields.at(2).toCaseFolded(), fields.at(3).toCaseFolded(),
                                       fields.at(4).toCaseFolded()};
    QString display_folded;
    for (const QString& term : terms) {
        if (std::any_of(std::cbegin(searched_fields), std::cend(searched_fields),
                        [&term](const QString& field) { return field.contains(term); }))
            continue;
        if (!may_lie_in_displayed_date(term))
            return false;
        if (date_display->isNull()) {
            *date_display = display_date(date);
            display_folded = date_display->toCaseFolded();
        }
        if (!display_folded.contains(term))
            return false;
    }
    return true;
}

bool Commit_history_reader::fail(const QString& message, const QString& code)
{
    failure_map = error_result(message, code);
    return false;
}

}
