/*
 * Builds and opens signed pairing envelopes, and wraps them as prefixed base64url text for the
 * local carrier. The sender signs a transcript of a 32-byte binding, the encoded request, its
 * public key and an optional stored credential, then sends those fields without the binding. The
 * receiver rebuilds the transcript from the received bytes and its own binding, so a signature
 * verifies only if both sides agree on the binding. For the local carrier, that is a digest of the
 * offer, computed on both sides. Failures yield an empty result with no reason given.
 */
#include "companion/signed_pairing_request.h"

#include "companion/pairing_base64url.h"
#include "companion/pairing_labels.h"
#include "companion/pairing_record_io.h"
#include "companion/pairing_sodium.h"
#include "companion/protocol_vocabulary.h"
#include "companion/secret_bytes.h"

#include <QCryptographicHash>

#include <sodium.h>

#include <algorithm>
#include <array>

namespace sorvane::companion {
namespace {

using pairing_detail::Pairing_reader;
using pairing_detail::Pairing_writer;

constexpr std::size_t k_envelope_bytes = 4096;
constexpr std::size_t k_transcript_bytes = 4352;
constexpr std::size_t k_digest_writer_bytes = 4096;
constexpr qsizetype k_local_request_bytes = 4096;
constexpr quint64 k_envelope_version = 1;

const unsigned char* bytes_of(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char*>(view.data());
}

QByteArrayView magic()
{
    return QByteArrayView(pairing_labels::k_envelope_magic, sizeof(pairing_labels::k_envelope_magic));
}

bool valid_secret_text(QByteArrayView bytes)
{
    return !decode_base64url(QString::fromLatin1(bytes), 32).isEmpty() &&
           QString::fromLatin1(bytes).toLatin1() == bytes;
}

// Id and credential come together or not at all. Both empty is valid and means that no stored
// credential is presented; an id without a credential fails before either is parsed.
bool valid_credential_pair(const QString& credential_id, QByteArrayView credential)
{
    if (credential_id.isEmpty() != credential.isEmpty())
        return false;
    return credential_id.isEmpty() || (is_canonical_identity(credential_id) && valid_secret_text(credential));
}

// Condenses the offer into the 32-byte binding. Sender and receiver must reach identical bytes, so
// the writing order is fixed and the names are sorted on a copy: scopes {a, b} and {b, a} give the
// same digest.
QByteArray local_offer_digest(const QString& installation_id, const Pairing_offer& offer)
{
    Pairing_writer writer(k_digest_writer_bytes);
    writer.text(installation_id);
    writer.text(offer.pairing_secret);
    writer.u64(static_cast<quint64>(offer.expires_at_ms));
    QStringList names(offer.capability_scope.begin(), offer.capability_scope.end());
    std::sort(names.begin(), names.end());
    writer.u64(static_cast<quint64>(names.size()));
    for (const QString& name : names)
        writer.text(name);
    if (!writer.ok())
        return {};
    return QCryptographicHash::hash(writer.written(), QCryptographicHash::Sha256);
}

// Produces the exact bytes that are signed and later verified, so changing the fields or their
// order breaks agreement with peers. The carrier selects the leading label, which ties a signature
// to its carrier.
Pairing_secret_buffer identity_transcript(QByteArrayView binding, Paired_device_carrier carrier,
                                          QByteArrayView request_json, QByteArrayView public_key,
                                          const QString& credential_id, QByteArrayView credential)
{
    Pairing_writer writer(k_transcript_bytes);
    const char* label = carrier == Paired_device_carrier::relay ? pairing_labels::k_relay_transcript
                                                                : pairing_labels::k_local_transcript;
    // The local label's size serves for both labels, so the two arrays must have the same length.
    writer.raw(QByteArrayView(label, sizeof(pairing_labels::k_local_transcript)));
    writer.field(binding);
    writer.field(request_json);
    writer.field(public_key);
    writer.text(credential_id);
    writer.field(credential);
    return writer.ok() ? Pairing_secret_buffer(writer.written()) : Pairing_secret_buffer();
}

// The identity's two halves belong together: the secret key derives exactly this key pair.
bool identity_is_whole(const Pairing_installation_identity& identity)
{
    if (identity.public_key.size() != crypto_sign_PUBLICKEYBYTES ||
        identity.secret_key.view().size() != crypto_sign_SECRETKEYBYTES)
        return false;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
    // A libsodium Ed25519 secret key starts with its 32-byte seed, so the key's own front can
    // regenerate the pair. The size checks above must come first, as this call reads those 32
    // bytes unconditionally.
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), bytes_of(identity.secret_key.view()));
    const bool whole =
        sodium_memcmp(public_key.data(), bytes_of(identity.public_key), public_key.size()) == 0 &&
        sodium_memcmp(secret_key.data(), bytes_of(identity.secret_key.view()), secret_key.size()) == 0;
    sodium_memzero(secret_key.data(), secret_key.size());
    return whole;
}

}

QByteArray encode_signed_pairing_request(const Pairing_wire_request& request, QByteArrayView binding,
                                         Paired_device_carrier carrier,
                                         const Pairing_installation_identity& identity,
                                         const QString& credential_id, QByteArrayView credential)
{
    if (!pairing_sodium_ready() || binding.size() != 32 || !identity_is_whole(identity) ||
        !valid_credential_pair(credential_id, credential))
        return {};
    QByteArray request_json = encode_pairing_request(request);
    if (request_json.isEmpty())
        return {};
    const Pairing_secret_buffer transcript =
        identity_transcript(binding, carrier, request_json, identity.public_key, credential_id, credential);
    QByteArray envelope;
    // No early return from here on: an empty transcript or an overfull writer leaves envelope
    // empty and still reaches the wipe of request_json.
    if (!transcript.empty()) {
        std::array<unsigned char, crypto_sign_BYTES> signature{};
        crypto_sign_detached(signature.data(), nullptr, bytes_of(transcript.view()),
                             static_cast<unsigned long long>(transcript.view().size()),
                             bytes_of(identity.secret_key.view()));
        Pairing_writer writer(k_envelope_bytes);
        // This order is the wire format. decode_signed_pairing_request reads the same sequence,
        // and decode_local_pairing_request skips through its first fields, so all three must
        // change together.
        writer.raw(magic());
        writer.text(QLatin1String(pairing_labels::k_device_identity_tag));
        writer.u64(k_envelope_version);
        writer.field(request_json);
        writer.field(identity.public_key);
        writer.text(credential_id);
        writer.field(credential);
        writer.field(QByteArrayView(signature.data(), signature.size()));
        if (writer.ok())
            envelope = writer.written().toByteArray();
    }
    wipe_bytes(request_json);
    return envelope;
}

std::optional<Pairing_identity_request> decode_signed_pairing_request(const QByteArray& envelope,
                                                                      QByteArrayView binding,
                                                                      Paired_device_carrier carrier)
{
    if (!pairing_sodium_ready() || envelope.size() > static_cast<qsizetype>(k_envelope_bytes) ||
        binding.size() != 32 || !envelope.startsWith(magic()))
        return std::nullopt;
    Pairing_reader reader(envelope);
    reader.raw(magic().size());
    const QString tag = reader.text();
    const quint64 version = reader.u64();
    const QByteArrayView request_view = reader.field();
    const QByteArrayView public_key = reader.field();
    const QString credential_id = reader.text();
    const QByteArrayView credential = reader.field();
    const QByteArrayView signature = reader.field();
    // The reader is asked once, after all reads, whether any failed. at_end() refuses trailing
    // bytes, which the signature would not cover.
    if (!reader.ok() || !reader.at_end() || tag != QLatin1String(pairing_labels::k_device_identity_tag) ||
        version != k_envelope_version || public_key.size() != crypto_sign_PUBLICKEYBYTES ||
        signature.size() != crypto_sign_BYTES || !valid_credential_pair(credential_id, credential))
        return std::nullopt;
    QByteArray request_json = request_view.toByteArray();
    std::optional<Pairing_wire_request> request = decode_pairing_request(request_json);
    wipe_bytes(request_json);
    if (!request)
        return std::nullopt;
    // Built from request_view, the bytes as received, not from a re-encoding of the parsed
    // request, so the signature is checked over exactly what was sent.
    const Pairing_secret_buffer transcript =
        identity_transcript(binding, carrier, request_view, public_key, credential_id, credential);
    // Zero means a valid signature. Until this passes, the parsed request must not leave the
    // function.
    if (transcript.empty() ||
        crypto_sign_verify_detached(bytes_of(signature), bytes_of(transcript.view()),
                                    static_cast<unsigned long long>(transcript.view().size()),
                                    bytes_of(public_key)) != 0)
        return std::nullopt;
    Pairing_identity_request result;
    result.request = std::move(*request);
    // A valid signature shows that the sender holds the secret key for this public key; whether
    // that key belongs to a known device is not decided here. The key is copied, because the view
    // points into the envelope.
    result.proof = Pairing_device_identity_proof{public_key.toByteArray(), credential_id,
                                                 Pairing_secret_buffer(credential)};
    return result;
}

// The request must repeat the offer's secret and scope, since the receiver rebuilds the offer from
// the request. An existing credential is accepted only if it was stored for the same installation.
QByteArray encode_local_pairing_request(const Pairing_wire_request& request, const Pairing_offer& offer,
                                        const Pairing_installation_identity& identity,
                                        const Stored_client_credential* existing)
{
    if (!offer.capability_scope.contains(QLatin1String(k_device_identity_capability)) ||
        offer.expires_at_ms < 1 || request.pairing_secret != offer.pairing_secret ||
        request.capability_scope != offer.capability_scope ||
        (existing && existing->target.installation_id != request.installation_id))
        return {};
    const QByteArray binding = local_offer_digest(request.installation_id, offer);
    if (binding.isEmpty())
        return {};
    QByteArray credential = existing ? existing->credential.toUtf8() : QByteArray();
    QByteArray envelope =
        encode_signed_pairing_request(request, binding, Paired_device_carrier::local, identity,
                                      existing ? existing->credential_id : QString(), credential);
    wipe_bytes(credential);
    if (envelope.isEmpty())
        return {};
    QByteArray text = envelope.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    wipe_bytes(envelope);
    QByteArray result;
    // The limit covers prefix and text together, and base64 turns 3 bytes into 4 characters: an
    // envelope of 3000 bytes becomes 4000 characters. Text that does not fit leaves result empty
    // but is still wiped.
    if (text.size() <=
        k_local_request_bytes - static_cast<qsizetype>(pairing_labels::k_local_request_prefix.size())) {
        result.reserve(k_local_request_bytes);
        result.append(pairing_labels::k_local_request_prefix.data(),
                      static_cast<qsizetype>(pairing_labels::k_local_request_prefix.size()));
        result.append(text);
    }
    wipe_bytes(text);
    return result;
}

// The envelope does not carry the binding, so it is recomputed from the request inside and the
// caller's installation id and expiry time. If the sender signed for an expiry of 1000 and the
// caller passes 2000, the digests differ and verification fails.
std::optional<Pairing_identity_request>
decode_local_pairing_request(const QByteArray& bytes, const QString& installation_id, qint64 expires_at_ms)
{
    const QByteArrayView prefix(pairing_labels::k_local_request_prefix.data(),
                                static_cast<qsizetype>(pairing_labels::k_local_request_prefix.size()));
    if (!bytes.startsWith(prefix) || bytes.size() > k_local_request_bytes || expires_at_ms <= 0)
        return std::nullopt;
    const QByteArrayView text = QByteArrayView(bytes).sliced(prefix.size());
    const auto options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    auto decoded =
        QByteArray::fromBase64Encoding(text.toByteArray(), options | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QByteArray envelope = std::move(decoded.decoded);
    // Refuses alternative spellings of the same bytes. "AA" and "AB" both carry a single zero
    // byte, as the last four bits are spare, but re-encoding gives "AA", so "AB" does not pass.
    QByteArray again = envelope.toBase64(options);
    const bool canonical = again == text;
    wipe_bytes(again);
    std::optional<Pairing_identity_request> result;
    if (canonical) {
        // Walks past magic, tag and the 8-byte version to reach the request. Nothing read here has
        // been verified; it serves only to derive the binding, and the result comes from the full
        // decoding below.
        Pairing_reader peek(envelope);
        peek.raw(magic().size());
        peek.text();
        peek.raw(8);
        QByteArray request_json = peek.field().toByteArray();
        const std::optional<Pairing_wire_request> request =
            peek.ok() ? decode_pairing_request(request_json) : std::nullopt;
        wipe_bytes(request_json);
        if (request && request->installation_id == installation_id &&
            request->capability_scope.contains(QLatin1String(k_device_identity_capability))) {
            const Pairing_offer offer{request->pairing_secret, expires_at_ms, request->capability_scope};
            const QByteArray binding = local_offer_digest(installation_id, offer);
            if (!binding.isEmpty())
                result = decode_signed_pairing_request(envelope, binding, Paired_device_carrier::local);
        }
    }
    wipe_bytes(envelope);
    return result;
}

}
