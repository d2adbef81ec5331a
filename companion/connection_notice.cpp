/*
 * Builds and checks connection notices that carry a proof. The sender lays the fields out as a
 * JSON object, computes HMAC-SHA256 over its compact text and adds the result in hexadecimal. The
 * receiver parses the fields, rebuilds the object from them and requires both the object and the
 * proof to agree. Both sides go through unproved_result, so a member added there changes the bytes
 * under the proof and also the member count that decoding expects.
 */
#include "companion/connection_notice.h"

#include "companion/hmac_sha256.h"
#include "companion/protocol_vocabulary.h"

#include <QJsonDocument>

#include <sodium.h>

#include <array>

namespace sorvane::companion {
namespace {

constexpr qsizetype key_size = 32;
constexpr qsizetype proof_hex_digits = 64;

// Names the ownership notice scheme and its version; both sides must use the same text.
constexpr char derivation_label[] = "sorvane.companion.connection.ownership.v001";
// The terminating zero byte is not part of the label, hence the minus one here and in
// connection_notice_key.
static_assert(sizeof(derivation_label) - 1 == 43);

// Indexed by Connection_notice_kind: displaced is 1 and finds the second name, so the two orders
// must change together.
constexpr std::array<const char*, 3> kind_names = {"probed", "displaced", "superseded"};

std::optional<Connection_notice_kind> kind_from_wire(const QString& text)
{
    for (std::size_t i = 0; i < kind_names.size(); ++i) {
        if (text == QLatin1String(kind_names[i]))
            return static_cast<Connection_notice_kind>(i);
    }
    return std::nullopt;
}

// The kind must already be in range, as it indexes the table unchecked. make_connection_notice
// tests it first, and decoding obtains it from the table itself.
QJsonObject unproved_result(const Connection_notice& notice)
{
    return QJsonObject{
        {QStringLiteral("name"), QStringLiteral("connection.ownership")},
        {QStringLiteral("version"), 1},
        {QStringLiteral("installation_id"), notice.installation_id},
        {QStringLiteral("credential_id"), notice.credential_id},
        {QStringLiteral("instance_epoch"), notice.instance_epoch},
        {QStringLiteral("attempt"), encode_connection_attempt(notice.attempt)},
        {QStringLiteral("kind"), QLatin1String(kind_names[static_cast<std::size_t>(notice.kind)])},
    };
}

// QJsonObject keeps its members sorted by key, so equal fields give equal bytes whatever order
// they were inserted or received in. The two sides' proofs could not match without that.
QByteArray proof_of(const QJsonObject& unproved, QByteArrayView key)
{
    return hmac_sha256(key, QJsonDocument(unproved).toJson(QJsonDocument::Compact));
}

// Exactly 64 lower-case hexadecimal digits, decoded; empty otherwise.
QByteArray decode_proof(const QJsonValue& value)
{
    if (!value.isString())
        return {};
    const QString text = value.toString();
    if (text.size() != proof_hex_digits)
        return {};
    for (const QChar c : text) {
        // QByteArray::fromHex skips characters that are not hexadecimal, so unfiltered text of the
        // right length could decode to fewer than 32 bytes.
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return {};
    }
    return QByteArray::fromHex(text.toLatin1());
}

}

QByteArray connection_notice_key(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return {};
    }
    // The text takes the key position and the label the message position, matching the argument
    // order in proof_of.
    return hmac_sha256(text.toLatin1(), QByteArrayView(derivation_label, sizeof(derivation_label) - 1));
}

Response_message make_connection_notice(const Connection_notice& notice, QByteArrayView key)
{
    const auto kind = static_cast<std::size_t>(notice.kind);
    if (kind >= kind_names.size() || key.size() != key_size)
        return {};
    Response_message response;
    response.request_id = notice.attempt.attempt_id;
    response.ok = true;
    response.result = unproved_result(notice);
    // The proof is computed as an argument, before insert runs, so it covers the seven members
    // present and not itself.
    response.result.insert(QStringLiteral("proof"),
                           QString::fromLatin1(proof_of(response.result, key).toHex()));
    return response;
}

std::optional<Connection_notice> decode_connection_notice(const Response_message& response,
                                                          QByteArrayView key)
{
    const QJsonObject& result = response.result;
    // Eight is the seven members of unproved_result plus the proof. The sequence fields lie
    // outside the result and so outside the proof; a response that sets either is refused.
    if (key.size() != key_size || !response.ok || response.mutation_sequence ||
        response.next_mutation_sequence || result.size() != 8)
        return std::nullopt;
    const QJsonValue version = result.value(QLatin1String("version"));
    if (result.value(QLatin1String("name")) != QJsonValue(QStringLiteral("connection.ownership")) ||
        !version.isDouble() || version.toDouble() != 1)
        return std::nullopt;
    std::optional<Connection_attempt> attempt =
        decode_connection_attempt(result.value(QLatin1String("attempt")).toObject());
    // request_id is not covered by the proof either, so it has to equal the attempt id, which is.
    if (!attempt || response.request_id != attempt->attempt_id)
        return std::nullopt;
    Connection_notice notice;
    // A member that is missing or not text becomes an empty string here. Should that get past the
    // identity check, the comparison with the rebuilt object would still fail.
    notice.installation_id = result.value(QLatin1String("installation_id")).toString();
    notice.credential_id = result.value(QLatin1String("credential_id")).toString();
    notice.instance_epoch = result.value(QLatin1String("instance_epoch")).toString();
    if (!is_canonical_identity(notice.installation_id) || !is_canonical_identity(notice.credential_id) ||
        !is_canonical_identity(notice.instance_epoch))
        return std::nullopt;
    const std::optional<Connection_notice_kind> kind =
        kind_from_wire(result.value(QLatin1String("kind")).toString());
    if (!kind)
        return std::nullopt;
    notice.attempt = std::move(*attempt);
    notice.kind = *kind;

    QJsonObject received = result;
    received.remove(QLatin1String("proof"));
    const QJsonObject rebuilt = unproved_result(notice);
    const QByteArray received_proof = decode_proof(result.value(QLatin1String("proof")));
    const QByteArray expected_proof = proof_of(rebuilt, key);
    // The proof is a MAC: compared in constant time, never as text.
    if (received != rebuilt || received_proof.size() != key_size || expected_proof.size() != key_size ||
        sodium_memcmp(received_proof.constData(), expected_proof.constData(), key_size) != 0)
        return std::nullopt;
    return notice;
}

}
