/*
 * Turns the position of a listing into a text cursor and back, and decides whether a returned
 * cursor may still be used. A fresh state records the kind, filters and revisions of its listing;
 * encoding writes it as JSON in base64url. Decoding checks only the form: known keys, types and
 * ranges. Whether the cursor fits the present call and the present revisions is a separate test,
 * so callers need both before they use the state.
 */
#include "text/qvx_text_document_control_paging.h"
#include "text/qvx_text_document_control_private.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace qvx::text::control {
namespace {

constexpr int largest_int = std::numeric_limits<int>::max();

// A row counts from 0 and may be one past the last, a line counts from 1, and a revision is
// decimal text.
enum class Field { text, text_or_null, row, line, revision };

struct Cursor_key {
    QLatin1String name;
    Field field;
    // Optional keys appear only in some phases or listings, so their absence alone is not an
    // error.
    bool required;
};

// Every key a listing writes into its state; a cursor with any other key was not made here.
const Cursor_key cursor_keys[] = {
    {QLatin1String("kind"), Field::text, true},
    {QLatin1String("phase"), Field::text, true},
    {QLatin1String("row"), Field::row, true},
    {QLatin1String("line"), Field::line, true},
    {QLatin1String("model_revision"), Field::revision, true},
    {QLatin1String("closed_revision"), Field::revision, true},
    {QLatin1String("document_handle"), Field::text_or_null, true},
    {QLatin1String("identity"), Field::text_or_null, true},
    {QLatin1String("catalog_revision"), Field::revision, false},
    {QLatin1String("binding_revision"), Field::revision, false},
    {QLatin1String("line_revision"), Field::revision, false},
    {QLatin1String("annotation_revision"), Field::revision, false},
    {QLatin1String("after_identity"), Field::text, false},
    {QLatin1String("after_line"), Field::line, false},
};

bool is_text(const QVariant& value)
{
    // The stored type is tested because toString would also turn a number into text.
    return value.metaType().id() == QMetaType::QString;
}

// Unsigned 64-bit decimal without sign, spaces or leading zeros: the only form revisions are written in.
bool is_revision(const QVariant& value)
{
    if (!is_text(value))
        return false;
    const QString text = value.toString();
    bool ok = false;
    // Writing the number back catches other spellings: "007" gives "7" and is refused, while a
    // value above 64 bits already fails the conversion.
    const quint64 number = text.toULongLong(&ok, 10);
    return ok && QString::number(number) == text;
}

bool field_sound(Field field, const QVariant& value)
{
    switch (field) {
    case Field::text:
        return is_text(value);
    case Field::text_or_null:
        // A filter that was not given is stored as a null value and comes back from JSON as null.
        return value.isNull() || is_text(value);
    case Field::row:
        return cursor_integer(value, 0, largest_int).has_value();
    case Field::line:
        return cursor_integer(value, 1, largest_int).has_value();
    case Field::revision:
        return is_revision(value);
    }
    return false;
}

const Cursor_key* find_key(const QString& name)
{
    for (const Cursor_key& key : cursor_keys)
        if (key.name == name)
            return &key;
    return nullptr;
}

bool state_sound(const QVariantMap& state)
{
    for (auto it = state.cbegin(); it != state.cend(); ++it) {
        const Cursor_key* key = find_key(it.key());
        if (!key || !field_sound(key->field, it.value()))
            return false;
    }
    for (const Cursor_key& key : cursor_keys)
        if (key.required && !state.contains(key.name))
            return false;
    // The closed position is one (identity, line) pair.
    const bool positioned = state.contains(QLatin1String("after_identity"));
    if (positioned != state.contains(QLatin1String("after_line")))
        return false;
    // An empty identity is what an absent position reads as, so a stored position may not have
    // one.
    return !positioned || !state.value(QLatin1String("after_identity")).toString().isEmpty();
}

bool unfiltered(const QVariantMap& arguments)
{
    return arguments.value(QStringLiteral("document_handle")).toString().isEmpty() &&
           arguments.value(QStringLiteral("identity")).toString().isEmpty();
}

}

// JSON hands numbers back as doubles or 64-bit integers and a fresh state holds ints; these are
// accepted when whole and in range. 3.0 gives 3, while 3.5 and the text "3" give nothing.
std::optional<int> cursor_integer(const QVariant& value, int minimum, int maximum)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        break;
    default:
        return std::nullopt;
    }
    const double number = value.toDouble();
    // The range is tested before the cast, since converting a double that int cannot hold is
    // undefined.
    if (!std::isfinite(number) || number != std::trunc(number) || number < minimum || number > maximum)
        return std::nullopt;
    return static_cast<int>(number);
}

QVariantMap fresh_cursor(const QString& kind, const QVariantMap& arguments,
                         const Listing_revisions& revisions)
{
    QVariantMap state{{QStringLiteral("kind"), kind},
                      {QStringLiteral("phase"), QStringLiteral("live")},
                      {QStringLiteral("row"), 0},
                      {QStringLiteral("line"), 1},
                      {QStringLiteral("model_revision"), QString::number(revisions.model)},
                      {QStringLiteral("closed_revision"), QString::number(revisions.closed)},
                      {QStringLiteral("document_handle"), arguments.value(QStringLiteral("document_handle"))},
                      {QStringLiteral("identity"), arguments.value(QStringLiteral("identity"))}};
    // Only an unfiltered bookmark listing runs from open to closed documents, so only it is tied
    // to the catalogue as a whole.
    if (kind == QLatin1String("bookmarks") && unfiltered(arguments))
        state.insert(QStringLiteral("catalog_revision"), QString::number(revisions.catalog));
    return state;
}

QString encode_cursor(const QVariantMap& state)
{
    // Revisions are strings in the state, so JSON keeps all their digits.
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(state)).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool cursor_current(const QVariantMap& state, const QString& kind, const QVariantMap& arguments,
                    const Listing_revisions& revisions)
{
    const auto text = [&state](const char* key) { return state.value(QLatin1String(key)).toString(); };
    // Comparing as text makes a missing, a null and an empty filter equal.
    if (text("kind") != kind ||
        text("document_handle") != arguments.value(QStringLiteral("document_handle")).toString() ||
        text("identity") != arguments.value(QStringLiteral("identity")).toString())
        return false;
    const bool bookmarks = kind == QLatin1String("bookmarks");
    // Holds in both phases: an unfiltered cursor already in the closed part is still refused once
    // the model revision has moved, say from 4 to 5.
    if (bookmarks && unfiltered(arguments) &&
        (text("catalog_revision") != QString::number(revisions.catalog) ||
         text("model_revision") != QString::number(revisions.model)))
        return false;
    const QString phase = text("phase");
    // A document listing has no closed phase, so such a cursor is refused for it.
    if (phase == QLatin1String("closed"))
        return bookmarks && text("closed_revision") == QString::number(revisions.closed);
    if (phase == QLatin1String("live"))
        return text("model_revision") == QString::number(revisions.model);
    return false;
}

}

// Nothing when the text is not one the provider could have made: not base64url, not a JSON object, a key
// it never writes, or a field of the wrong type or out of range.
std::optional<QVariantMap> QVX_text_document_control::Impl::decode_cursor(const QString& text)
{
    // Without the abort flag the decoder would skip invalid characters and accept altered text.
    const QByteArray::FromBase64Result bytes = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QVariantMap state = document.object().toVariantMap();
    if (!qvx::text::control::state_sound(state))
        return std::nullopt;
    return state;
}
