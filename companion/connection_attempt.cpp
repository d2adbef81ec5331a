/*
 * Converts a connection attempt to and from its JSON object. Encoding checks nothing but the
 * intent, while decoding demands the exact member set, the right types, a canonical id and a
 * nonzero generation. Both directions use one name table, indexed by the intent's enum value.
 */
#include "companion/connection_attempt.h"

#include "companion/protocol_vocabulary.h"
#include "companion/wire_text.h"

#include <array>

namespace sorvane::companion {
namespace {

// Position is meaning here: recover has the value 1 and its name sits at index 1. Reordering
// either side alone would make both directions mix up intents.
constexpr std::array<const char*, 3> intent_names = {"connect", "recover", "probe"};

std::optional<Connection_intent> intent_from_wire(const QString& text)
{
    for (std::size_t i = 0; i < intent_names.size(); ++i) {
        if (text == QLatin1String(intent_names[i]))
            return static_cast<Connection_intent>(i);
    }
    return std::nullopt;
}

}

QJsonObject encode_connection_attempt(const Connection_attempt& attempt)
{
    const auto intent = static_cast<std::size_t>(attempt.intent);
    if (intent >= intent_names.size())
        return {};
    // The generation is written as decimal text, because a reader that holds JSON numbers as
    // doubles would turn 9007199254740993 into 9007199254740992.
    QJsonObject object{
        {QStringLiteral("version"), 1},
        {QStringLiteral("attempt_id"), attempt.attempt_id},
        {QStringLiteral("generation"), QString::number(attempt.generation)},
        {QStringLiteral("intent"), QLatin1String(intent_names[intent])},
    };
    if (!attempt.recovery_authority_id.isEmpty())
        object.insert(QStringLiteral("recovery_authority_id"), attempt.recovery_authority_id);
    return object;
}

std::optional<Connection_attempt> decode_connection_attempt(const QJsonObject& object)
{
    const bool has_authority = object.contains(QLatin1String("recovery_authority_id"));
    // An exact count refuses unknown members. If a stranger replaces a required member, the count
    // still fits, but the missing one then fails its type check.
    if (object.size() != (has_authority ? 5 : 4))
        return std::nullopt;
    const QJsonValue version = object.value(QLatin1String("version"));
    const QJsonValue attempt_id = object.value(QLatin1String("attempt_id"));
    const QJsonValue generation = object.value(QLatin1String("generation"));
    const QJsonValue intent_text = object.value(QLatin1String("intent"));
    if (!version.isDouble() || version.toDouble() != 1 || !attempt_id.isString() || !generation.isString() ||
        !intent_text.isString())
        return std::nullopt;
    if (!is_canonical_identity(attempt_id.toString()))
        return std::nullopt;
    const std::optional<quint64> number = parse_canonical_decimal(generation.toString());
    const std::optional<Connection_intent> intent = intent_from_wire(intent_text.toString());
    if (!number || *number == 0 || !intent)
        return std::nullopt;
    Connection_attempt attempt{attempt_id.toString(), *number, *intent, {}};
    if (has_authority) {
        // An authority id alongside connect or probe fails the whole attempt; it is not quietly
        // dropped.
        const QJsonValue authority = object.value(QLatin1String("recovery_authority_id"));
        if (!authority.isString() || !is_canonical_identity(authority.toString()) ||
            *intent != Connection_intent::recover)
            return std::nullopt;
        attempt.recovery_authority_id = authority.toString();
    }
    return attempt;
}

}
