/*
 * Checks text-document control calls before they run and builds a few fixed replies for the same
 * channel. A call passes through the action lookup, the payload and size limits, the key
 * whitelist, the rules shared by the actions and then the rules of its own action. The first
 * failure ends the check. Rules that have defaults write them into a copy of the arguments, and
 * that copy is what a successful result carries. Nothing here touches a document, and the one
 * lasting state is the constant key table.
 */
#include "text/qvx_text_document_control_schema.h"

#include "control/control_json.h"

#include <QDir>
#include <QJsonValue>
#include <QSet>

#include <cmath>

namespace qvx {
namespace {

constexpr long long max_argument_bytes = 65536;
constexpr long long max_reply_bytes = 32768;
// The two length limits count UTF-16 units, as QString::size() does, while the limits named in
// bytes apply to encoded data.
constexpr qsizetype max_handle_length = 128;
constexpr qsizetype max_text_length = 32768;
constexpr qsizetype max_source_bytes = 4096;

// One message serves all argument failures, so the caller learns that the schema was broken but
// not which rule refused the call.
QVX_control_result bad_arguments()
{
    return QVX_control_result::failure(
        QVX_control_error_code::bad_arguments,
        QStringLiteral("Arguments do not match the text-document action schema."), QVariant());
}

QVX_control_result unknown_action()
{
    return QVX_control_result::failure(QVX_control_error_code::unknown_action,
                                       QStringLiteral("Unknown text-document action."), QVariant());
}

// Replaces error_code after failure() has built the result, so the reply carries the given text
// code instead of the one set there.
QVX_control_result coded(const QString& code, const QString& message)
{
    QVX_control_result result = QVX_control_result::failure(message, QVariant());
    result.error_code = code;
    return result;
}

// A JSON number without a fraction; strings, booleans and 5.5 are refused.
bool integer_argument(const QVariant& value, int minimum, int maximum)
{
    const QJsonValue json = QJsonValue::fromVariant(value);
    if (json.type() != QJsonValue::Double)
        return false;
    const double number = json.toDouble();
    // Both bounds are inclusive and are compared as doubles, so a huge value such as 1e300 is
    // refused before anything narrows it to int. A whole number written as 7.0 passes.
    return std::isfinite(number) && number == std::trunc(number) && number >= minimum && number <= maximum;
}

// Exactly a QString: numbers and byte arrays that would convert are refused.
bool string_argument(const QVariant& value, long long max_length, bool empty_allowed)
{
    if (value.metaType().id() != QMetaType::QString)
        return false;
    const QString text = value.toString();
    if (text.size() > max_length)
        return false;
    return empty_allowed || !text.isEmpty();
}

// Accepts an unsigned 64-bit number written as text, since a JSON number held as a double is exact
// only up to 2^53. Each value has a single accepted spelling: "42" passes, "042" and the empty
// string do not. zero_refused turns away "0" alone.
bool decimal_argument(const QVariant& value, bool zero_refused)
{
    // 20 characters are enough for the largest 64-bit value, 18446744073709551615.
    if (!string_argument(value, 20, false))
        return false;
    const QString text = value.toString();
    if (text.size() == 1 && text == QLatin1String("0"))
        return !zero_refused;
    // A lone "0" has already returned, so a zero in front here means padding, as in "007".
    if (text.startsWith(QLatin1Char('0')))
        return false;
    // Signs and blanks such as "+5" or " 5" stop here, which leaves the conversion below to decide
    // about range alone.
    for (const QChar character : text) {
        if (character < QLatin1Char('0') || character > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    text.toULongLong(&ok, 10);
    // ok is false on overflow: 18446744073709551616 has 20 digits and passes the checks above, but
    // is one too large.
    return ok;
}

// Serves both as the list of known actions and as the keys each may carry. A new action needs an
// entry here and a branch in action_arguments_valid; without the branch it would be judged by the
// bookmark rules.
const QHash<QString, QSet<QString>>& allowed_keys()
{
    static const QHash<QString, QSet<QString>> keys{
        {QStringLiteral("list_documents"), {QStringLiteral("limit"), QStringLiteral("cursor")}},
        {QStringLiteral("read_source"),
         {QStringLiteral("document_handle"), QStringLiteral("expected_content_token"),
          QStringLiteral("byte_offset"), QStringLiteral("max_bytes")}},
        {QStringLiteral("replace_source"),
         {QStringLiteral("document_handle"), QStringLiteral("expected_content_token"),
          QStringLiteral("source"), QStringLiteral("byte_offset"), QStringLiteral("delete_bytes")}},
        {QStringLiteral("list_bookmarks"),
         {QStringLiteral("limit"), QStringLiteral("cursor"), QStringLiteral("document_handle"),
          QStringLiteral("identity")}},
        {QStringLiteral("add_bookmark"),
         {QStringLiteral("document_handle"), QStringLiteral("identity"),
          QStringLiteral("expected_content_token"), QStringLiteral("line"), QStringLiteral("path")}},
        {QStringLiteral("remove_bookmark"),
         {QStringLiteral("document_handle"), QStringLiteral("identity"),
          QStringLiteral("expected_content_token"), QStringLiteral("line"), QStringLiteral("path"),
          QStringLiteral("expected_annotation_revision")}},
    };
    return keys;
}

// The key whitelist looks at top-level names only, so the inside of the token is checked here.
// Exactly two entries with both names present leaves no room for a third key. A revision of "0" is
// accepted.
bool content_token_argument(const QVariant& value)
{
    if (value.metaType().id() != QMetaType::QVariantMap)
        return false;
    const QVariantMap token = value.toMap();
    return token.size() == 2 && token.contains(QStringLiteral("binding_revision")) &&
           token.contains(QStringLiteral("content_revision")) &&
           decimal_argument(token.value(QStringLiteral("binding_revision")), false) &&
           decimal_argument(token.value(QStringLiteral("content_revision")), false);
}

// The rules every action shares: addresses and content tokens.
bool common_arguments_valid(const QVariantMap& arguments)
{
    // An absent key passes, because whether it is required depends on the action. A key that is
    // present must hold a non-empty string.
    const auto given_string = [&](const QString& key, qsizetype max_length) {
        return !arguments.contains(key) || string_argument(arguments.value(key), max_length, false);
    };
    if (!given_string(QStringLiteral("document_handle"), max_handle_length) ||
        !given_string(QStringLiteral("identity"), max_text_length) ||
        !given_string(QStringLiteral("path"), max_text_length))
        return false;
    const QString token = QStringLiteral("expected_content_token");
    return !arguments.contains(token) || content_token_argument(arguments.value(token));
}

// Fills in the default limit before checking it, so given and default values take the same path. A
// limit of 0 or 65 is refused, not clamped. The cursor may be an empty string, unlike the address
// strings.
bool listing_arguments_valid(QVariantMap& normalised)
{
    if (!normalised.contains(QStringLiteral("limit")))
        normalised.insert(QStringLiteral("limit"), 32);
    if (!integer_argument(normalised.value(QStringLiteral("limit")), 1, 64))
        return false;
    const QString cursor = QStringLiteral("cursor");
    return !normalised.contains(cursor) || string_argument(normalised.value(cursor), max_text_length, true);
}

// Values are read from normalised, where the defaults are already in place, while presence is
// tested on arguments, which shows what the caller really sent.
bool read_source_arguments_valid(QVariantMap& normalised, const QVariantMap& arguments)
{
    if (!normalised.contains(QStringLiteral("byte_offset")))
        normalised.insert(QStringLiteral("byte_offset"), QStringLiteral("0"));
    if (!normalised.contains(QStringLiteral("max_bytes")))
        normalised.insert(QStringLiteral("max_bytes"), 4096);
    const QVariant offset = normalised.value(QStringLiteral("byte_offset"));
    if (!arguments.contains(QStringLiteral("document_handle")) || !decimal_argument(offset, false) ||
        !integer_argument(normalised.value(QStringLiteral("max_bytes")), 4, 4096))
        return false;
    // Reading from the start needs no token, but any later offset does: "4096" without
    // expected_content_token is refused. Comparing with "0" is enough because decimal_argument
    // lets no other spelling of zero through.
    return offset.toString() == QLatin1String("0") ||
           arguments.contains(QStringLiteral("expected_content_token"));
}

bool replace_source_arguments_valid(const QVariantMap& arguments)
{
    if (!arguments.contains(QStringLiteral("document_handle")) ||
        !arguments.contains(QStringLiteral("expected_content_token")))
        return false;
    const QVariant source = arguments.value(QStringLiteral("source"));
    // Length is tested twice, since one UTF-16 unit can take several bytes: 4096 letters "é" pass
    // the first test but make 8192 bytes of UTF-8. The first test also bounds the text that gets
    // converted. Empty source is allowed.
    if (!arguments.contains(QStringLiteral("source")) || !string_argument(source, max_source_bytes, true) ||
        source.toString().toUtf8().size() > max_source_bytes)
        return false;
    const bool offset = arguments.contains(QStringLiteral("byte_offset"));
    // byte_offset and delete_bytes come as a pair; one without the other is refused.
    if (offset != arguments.contains(QStringLiteral("delete_bytes")))
        return false;
    return !offset || (decimal_argument(arguments.value(QStringLiteral("byte_offset")), false) &&
                       decimal_argument(arguments.value(QStringLiteral("delete_bytes")), false));
}

bool bookmark_change_arguments_valid(const QString& action, const QVariantMap& arguments)
{
    const bool by_path = arguments.contains(QStringLiteral("path"));
    const bool by_handle = arguments.contains(QStringLiteral("document_handle"));
    const bool by_identity = arguments.contains(QStringLiteral("identity"));
    // Exactly one form of address is allowed: path with document_handle adds up to 2 and no
    // address to 0, and both are refused.
    if (int(by_path) + int(by_handle) + int(by_identity) != 1)
        return false;
    if (!arguments.contains(QStringLiteral("line")) ||
        !integer_argument(arguments.value(QStringLiteral("line")), 1, 2147483647))
        return false;
    // The type of path was settled by common_arguments_valid, which has to run first. A relative
    // path is refused because its meaning would depend on the working directory.
    if (by_path && QDir::isRelativePath(arguments.value(QStringLiteral("path")).toString()))
        return false;
    // The content token goes with a handle and with nothing else: it is required there and refused
    // for a path or an identity.
    if (arguments.contains(QStringLiteral("expected_content_token")) != by_handle)
        return false;
    const QString revision = QStringLiteral("expected_annotation_revision");
    // Removing by path or identity needs the annotation revision, and it may not be "0". Removing
    // by handle must leave it out, as the content token is demanded there instead.
    const bool revision_wanted = action == QLatin1String("remove_bookmark") && !by_handle;
    if (arguments.contains(revision) != revision_wanted)
        return false;
    return !revision_wanted || decimal_argument(arguments.value(revision), true);
}

bool action_arguments_valid(const QString& action, QVariantMap& normalised, const QVariantMap& arguments)
{
    if (action == QLatin1String("list_documents"))
        return listing_arguments_valid(normalised);
    // Handle and identity are both optional filters here, but may not be given together.
    if (action == QLatin1String("list_bookmarks"))
        return listing_arguments_valid(normalised) &&
               !(arguments.contains(QStringLiteral("document_handle")) &&
                 arguments.contains(QStringLiteral("identity")));
    if (action == QLatin1String("read_source"))
        return read_source_arguments_valid(normalised, arguments);
    if (action == QLatin1String("replace_source"))
        return replace_source_arguments_valid(arguments);
    // What remains is add_bookmark and remove_bookmark, because the caller has already refused
    // names missing from allowed_keys().
    return bookmark_change_arguments_valid(action, arguments);
}

}

QVX_control_result qvx_validate_text_document_control_call(const QString& action,
                                                           const QVariantMap& arguments)
{
    // find() and end() must come from the same container, which holds because allowed_keys()
    // returns a reference to one static table.
    const auto allowed = allowed_keys().find(action);
    if (allowed == allowed_keys().end())
        return unknown_action();
    if (!remote_control_internal::qvx_control_json_is_valid_payload(arguments) ||
        !remote_control_internal::qvx_control_json_size_is_within(QVariant(arguments), max_argument_bytes,
                                                                  remote_control_internal::wrap_scalar))
        return bad_arguments();
    // Unknown keys are refused rather than ignored. Otherwise a misspelt "max_byte" would quietly
    // run with the default of 4096.
    for (auto key = arguments.keyBegin(); key != arguments.keyEnd(); ++key) {
        if (!allowed->contains(*key))
            return bad_arguments();
    }
    // Defaults go into this copy so that the presence tests on arguments still see just the
    // caller's own keys. On failure the half-filled copy is dropped.
    QVariantMap normalised = arguments;
    if (!common_arguments_valid(arguments) || !action_arguments_valid(action, normalised, arguments))
        return bad_arguments();
    return QVX_control_result::success(normalised);
}

// Measures the whole serialised envelope, not just the payload, so the wrapping counts towards the
// limit. A size of exactly 32768 still fits.
bool qvx_text_document_control_result_fits(const QVX_control_result& result)
{
    return static_cast<long long>(remote_control_internal::result_envelope_string(result).size()) <=
           max_reply_bytes;
}

QVX_control_result qvx_text_document_control_unavailable()
{
    return coded(QStringLiteral("unavailable"), QStringLiteral("Text-document control is unavailable."));
}

QVX_control_result qvx_text_document_control_expired()
{
    return coded(QStringLiteral("deadline_expired"), QStringLiteral("Request deadline expired."));
}

}
