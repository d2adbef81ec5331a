#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

// Paging of the text control listings: the cursor a page hands out and the page that stays within the
// reply limit. A cursor is unsigned text from the caller, so decoding trusts none of its fields.
namespace qvx::text::control {

// What a cursor is checked against when it comes back.
struct Listing_revisions {
    quint64 model = 0;
    quint64 catalog = 0;
    quint64 closed = 0;
};

// The state of a listing that has not started.
QVariantMap fresh_cursor(const QString& kind, const QVariantMap& arguments,
                         const Listing_revisions& revisions);

// Compact JSON of the state in base64url without padding.
QString encode_cursor(const QVariantMap& state);

// The state of a cursor text, or nothing when the text is not one the provider could have made: not
// base64url, not a JSON object, a key it never writes, or a field of the wrong type or out of range.
std::optional<QVariantMap> decode_cursor(const QString& text);

// Whether a decoded state belongs to this listing, its filters and the present data.
bool cursor_current(const QVariantMap& state, const QString& kind, const QVariantMap& arguments,
                    const Listing_revisions& revisions);

// An integral number in [minimum, maximum], whether it came as an int or as a JSON double.
std::optional<int> cursor_integer(const QVariant& value, int minimum, int maximum);

// The rows of one page, each with the cursor state just after it.
struct Page_rows {
    QVariantList rows;
    QList<QVariantMap> cursors;
    qsizetype bytes = 0;

    void append(QVariantMap row, const QVariantMap& cursor);

    // The page payload {key: rows, "complete", "next_cursor"}, halved from its end until `deliverable`
    // takes it; nothing when not even a single row is taken.
    std::optional<QVariantMap> finish(const QString& key, const QVariantMap& cursor, bool complete,
                                      const std::function<bool(const QVariantMap&)>& deliverable) const;
};

}
