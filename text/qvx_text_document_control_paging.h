#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The paging cursors of the text control listings over plain inputs. A cursor is unsigned text from the
// caller, so its decoding (QVX_text_document_control::Impl::decode_cursor) trusts none of its fields.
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

// Whether a decoded state belongs to this listing, its filters and the present data.
bool cursor_current(const QVariantMap& state, const QString& kind, const QVariantMap& arguments,
                    const Listing_revisions& revisions);

// An integral number in [minimum, maximum], whether it came as an int or as a JSON double.
std::optional<int> cursor_integer(const QVariant& value, int minimum, int maximum);

}
