/*
 * Converts handover authorities and handover controls to and from JSON objects. Both carry the
 * same capability envelope, which the decoders check before they read anything else. A promote
 * control nests a complete authority with an envelope of its own, handled by the same pair of
 * functions as a standalone one. Decoding gives a full value or nothing, so callers do not see a
 * partly filled record.
 */
#include "companion/handover_records.h"

#include "companion/capability_versions.h"
#include "companion/protocol_vocabulary.h"
#include "companion/wire_text.h"

namespace sorvane::companion {
namespace {

const QLatin1String handover_capability("connection.handover");

QJsonObject handover_envelope()
{
    return QJsonObject{{QStringLiteral("name"), handover_capability}, {QStringLiteral("version"), 1}};
}

// Name and version must both match, so a version 2 envelope of this capability is refused and not
// read as version 1.
bool has_handover_envelope(const QJsonObject& object)
{
    const Capability_envelope_header_result header = decode_capability_envelope_header(
        object.value(QLatin1String("capability")), QStringLiteral("capability"));
    return header.header && header.header->name == handover_capability && header.header->version == 1;
}

}

QJsonObject encode_handover_authority(const Handover_authority& authority)
{
    // The sequence goes out as decimal text because a quint64 can exceed 2^53, beyond which a
    // double no longer holds every integer.
    return QJsonObject{
        {QStringLiteral("capability"), handover_envelope()},
        {QStringLiteral("credential_id"), authority.credential_id},
        {QStringLiteral("instance_epoch"), authority.instance_epoch},
        {QStringLiteral("owner_stream_id"), authority.owner_stream_id},
        {QStringLiteral("next_mutation_sequence"), QString::number(authority.next_mutation_sequence)},
        {QStringLiteral("settled"), authority.settled},
        {QStringLiteral("committed"), authority.committed},
    };
}

std::optional<Handover_authority> decode_handover_authority(const QJsonObject& object)
{
    // Seven is the envelope, three identities, the sequence and two flags. A member added to the
    // encoder must be counted here, or its records would be refused.
    if (!has_handover_envelope(object) || object.size() != 7)
        return std::nullopt;
    Handover_authority authority;
    // A missing or non-text member turns into an empty string, which leaves the decision to the
    // identity check below.
    authority.credential_id = object.value(QLatin1String("credential_id")).toString();
    authority.instance_epoch = object.value(QLatin1String("instance_epoch")).toString();
    authority.owner_stream_id = object.value(QLatin1String("owner_stream_id")).toString();
    if (!is_canonical_identity(authority.credential_id) || !is_canonical_identity(authority.instance_epoch) ||
        !is_canonical_identity(authority.owner_stream_id))
        return std::nullopt;
    const QJsonValue sequence = object.value(QLatin1String("next_mutation_sequence"));
    const QJsonValue settled = object.value(QLatin1String("settled"));
    const QJsonValue committed = object.value(QLatin1String("committed"));
    // Types are tested before conversion because toBool reads a missing or non-boolean value as
    // false: a record with a misspelt "committed" would pass as not committed.
    if (!sequence.isString() || !settled.isBool() || !committed.isBool())
        return std::nullopt;
    // Zero is not singled out for refusal here, unlike the generation of a connection attempt.
    const std::optional<quint64> number = parse_canonical_decimal(sequence.toString());
    if (!number)
        return std::nullopt;
    authority.next_mutation_sequence = *number;
    authority.settled = settled.toBool();
    authority.committed = committed.toBool();
    return authority;
}

QJsonObject encode_handover_control(const Handover_control& control)
{
    QJsonObject object{{QStringLiteral("capability"), handover_envelope()}};
    // For prepare and status an authority in the control is left out, which keeps the object at
    // the two members the decoder requires.
    switch (control.action) {
    case Handover_action::prepare:
        object.insert(QStringLiteral("action"), QStringLiteral("prepare"));
        return object;
    case Handover_action::status:
        object.insert(QStringLiteral("action"), QStringLiteral("status"));
        return object;
    case Handover_action::promote:
        // A promote without an authority cannot be expressed, so the result is an empty object,
        // which the decoder would turn down.
        if (!control.authority)
            return {};
        object.insert(QStringLiteral("action"), QStringLiteral("promote"));
        object.insert(QStringLiteral("authority"), encode_handover_authority(*control.authority));
        return object;
    }
    return {};
}

std::optional<Handover_control> decode_handover_control(const QJsonObject& object)
{
    if (!has_handover_envelope(object))
        return std::nullopt;
    const QString action = object.value(QLatin1String("action")).toString();
    // The count is tied to the action: a status object that also holds an authority has three
    // members and is refused, not read as a plain status.
    if (object.size() == 2 && action == QLatin1String("prepare"))
        return Handover_control{Handover_action::prepare, std::nullopt};
    if (object.size() == 2 && action == QLatin1String("status"))
        return Handover_control{Handover_action::status, std::nullopt};
    const QJsonValue authority = object.value(QLatin1String("authority"));
    if (object.size() == 3 && action == QLatin1String("promote") && authority.isObject()) {
        std::optional<Handover_authority> decoded = decode_handover_authority(authority.toObject());
        if (decoded)
            return Handover_control{Handover_action::promote, std::move(decoded)};
    }
    return std::nullopt;
}

}
