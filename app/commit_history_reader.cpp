#include "app/commit_history_reader.h"

#include "app/commit_ids.h"
#include "app/displayed_commit_date.h"
#include "app/git_log_results.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cstring>
#include <tuple>

namespace sorvane::git_log {
namespace {

constexpr int k_field_count = static_cast<int>(std::tuple_size_v<Commit_record_fields>);

int digits_at(QByteArrayView text, qsizetype at, qsizetype count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// git's strict ISO form ("2024-03-05T10:20:30+01:00") with values every Qt reads as a valid date, told
// without making one; any other text is left to Qt's own reading.
bool is_plain_iso_date(QByteArrayView text)
{
    static constexpr char shape[] = "0000-00-00T00:00:00+00:00";
    if (text.size() != static_cast<qsizetype>(sizeof shape) - 1)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool fits = shape[i] == '0'   ? c >= '0' && c <= '9'
                          : shape[i] == '+' ? c == '+' || c == '-'
                                            : c == shape[i];
        if (!fits)
            return false;
    }
    const int offset_minutes = digits_at(text, 20, 2) * 60 + digits_at(text, 23, 2);
    return QDate::isValid(digits_at(text, 0, 4), digits_at(text, 5, 2), digits_at(text, 8, 2)) &&
           QTime::isValid(digits_at(text, 11, 2), digits_at(text, 14, 2), digits_at(text, 17, 2)) &&
           digits_at(text, 23, 2) < 60 && offset_minutes <= 14 * 60;
}

bool holds_commit_id(QByteArrayView field)
{
    return is_ascii(field) ? is_commit_oid(ascii_trimmed(field)) : is_commit_oid(decoded_field(field));
}

QDateTime date_of(const QString& date_field)
{
    return QDateTime::fromString(date_field, Qt::ISODate);
}

// Dates before 1970 are valid history: only an unreadable date is refused.
bool holds_readable_date(QByteArrayView field)
{
    if (is_ascii(field) && is_plain_iso_date(ascii_trimmed(field)))
        return true;
    return date_of(decoded_field(field)).isValid();
}

// The row map of a kept record, whose id and date were checked.
QVariantMap row_of(const Commit_record_fields& fields, const QString& known_display_date)
{
    const QString oid = decoded_field(fields[0]);
    const QString date_field = decoded_field(fields[4]);
    const QDateTime date = date_of(date_field);
    return {{QStringLiteral("oid"), oid},
            {QStringLiteral("short_oid"), oid.left(12)},
            {QStringLiteral("parents"), decoded_field(fields[1])},
            {QStringLiteral("author"), decoded_field(fields[2])},
            {QStringLiteral("email"), decoded_field(fields[3])},
            {QStringLiteral("date"), date_field},
            {QStringLiteral("date_display"),
             known_display_date.isNull() ? displayed_commit_date(date) : known_display_date},
            {QStringLiteral("committed_at_ms"), date.toMSecsSinceEpoch()},
            {QStringLiteral("subject"), decoded_field(fields[5])},
            {QStringLiteral("refs"), decoded_field(fields[6])},
            {QStringLiteral("body"), decoded_field(fields[7])}};
}

}

Commit_history_reader::Commit_history_reader(QStringList terms, QString focus_oid, bool unlimited)
    : search(terms), focus_oid(std::move(focus_oid)), focus_bytes(this->focus_oid.toUtf8()),
      unlimited(unlimited)
{
}

// A record that lies whole in the chunk is read where it lies; only one that runs on into the next chunk
// is gathered in pending.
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
        const QByteArrayView tail(data + start, nul + 1 - start);
        if (pending.isEmpty()) {
            if (!read_record(tail))
                return false;
        } else {
            pending.append(tail);
            if (!read_record(pending))
                return false;
            pending.resize(0);
        }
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

// Most records of a filtered history are dropped: they are checked and searched on their bytes, and only a
// kept record is decoded into a row.
bool Commit_history_reader::read_record(QByteArrayView record)
{
    if (record.size() > k_byte_limit)
        return fail(QStringLiteral("Git log commit exceeded the byte limit."),
                    QStringLiteral("git_log_too_large"));
    const Commit_record_fields fields = split_commit_record(record);
    if (!holds_commit_id(fields[0]) || !holds_readable_date(fields[4]))
        return fail(QStringLiteral("Git log returned an invalid commit identifier or date."),
                    QStringLiteral("git_log_malformed"));
    ++searched_records;
    if (!focus_oid.isEmpty() && !is_focus(fields[0]))
        return true;
    // The displayed date, the dearest field, is made for the search only when a term is in no other field.
    QString display_date;
    if (!search.is_empty() && !search.matches(fields, [&] {
            display_date = displayed_commit_date(date_of(decoded_field(fields[4])));
            return display_date;
        }))
        return true;
    if (!unlimited && kept_rows.size() >= k_row_limit) {
        was_truncated = true;
        return true;
    }
    kept_bytes += record.size();
    if (kept_bytes > k_byte_limit)
        return fail(QStringLiteral("Git log matching commits exceeded the byte limit."),
                    QStringLiteral("git_log_too_large"));
    kept_rows.append(row_of(fields, display_date));
    return true;
}

bool Commit_history_reader::is_focus(QByteArrayView id_field) const
{
    return is_ascii(id_field) ? ascii_trimmed(id_field) == focus_bytes : decoded_field(id_field) == focus_oid;
}

bool Commit_history_reader::fail(const QString& message, const QString& code)
{
    failure_map = error_result(message, code);
    return false;
}

}
