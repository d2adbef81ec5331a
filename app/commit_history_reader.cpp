#include "app/commit_history_reader.h"

#include "app/commit_ids.h"
#include "app/git_log_results.h"

#include <QDateTime>
#include <QLocale>

#include <cstring>

namespace sorvane::git_log {
namespace {

constexpr int k_field_count = 8;

QString display_date(const QDateTime& date)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(date.toLocalTime(), QStringLiteral("dd-MMM-yy HH:mm:ss"));
}

}

QVariantMap commit_row(const QStringList& fields)
{
    const QString& oid = fields.at(0);
    const QDateTime date = QDateTime::fromString(fields.at(4), Qt::ISODate);
    // Dates before 1970 are valid history: only an unreadable date is refused.
    if (!is_commit_oid(oid) || !date.isValid())
        return {};
    return {{QStringLiteral("oid"), oid},
            {QStringLiteral("short_oid"), oid.left(12)},
            {QStringLiteral("parents"), fields.at(1)},
            {QStringLiteral("author"), fields.at(2)},
            {QStringLiteral("email"), fields.at(3)},
            {QStringLiteral("date"), fields.at(4)},
            {QStringLiteral("date_display"), display_date(date)},
            {QStringLiteral("committed_at_ms"), date.toMSecsSinceEpoch()},
            {QStringLiteral("subject"), fields.at(5)},
            {QStringLiteral("refs"), fields.at(6)},
            {QStringLiteral("body"), fields.at(7)}};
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
    const QVariantMap row = commit_row(fields);
    if (row.isEmpty())
        return fail(QStringLiteral("Git log returned an invalid commit identifier or date."),
                    QStringLiteral("git_log_malformed"));
    ++searched_records;
    if (!focus_oid.isEmpty() && focus_oid != fields.at(0))
        return true;
    if (!terms.isEmpty() && !matches_terms(row))
        return true;
    if (!unlimited && kept_rows.size() >= k_row_limit) {
        was_truncated = true;
        return true;
    }
    kept_bytes += pending.size();
    if (kept_bytes > k_byte_limit)
        return fail(QStringLiteral("Git log matching commits exceeded the byte limit."),
                    QStringLiteral("git_log_too_large"));
    kept_rows.append(row);
    return true;
}

// Fields are joined with a space and terms hold none, so a term never matches across two fields.
bool Commit_history_reader::matches_terms(const QVariantMap& row) const
{
    static const char* const keys[] = {"oid",    "short_oid", "subject", "body",
                                       "author", "email",     "date",    "date_display"};
    QStringList parts;
    for (const char* key : keys)
        parts.append(row.value(QLatin1String(key)).toString());
    const QString haystack = parts.join(QLatin1Char(' ')).toCaseFolded();
    for (const QString& term : terms)
        if (!haystack.contains(term))
            return false;
    return true;
}

bool Commit_history_reader::fail(const QString& message, const QString& code)
{
    failure_map = error_result(message, code);
    return false;
}

}
