/*
 * Declares the pairing wire format: the structs for bundles, requests and responses, and the
 * functions that turn them into JSON bytes and back. The structs do not check themselves, and a
 * default-built one does not pass its encoder until it is filled in. Comparison goes field by
 * field through the defaulted operators.
 */
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace sorvane::companion {

inline constexpr int k_pairing_protocol_version = 2;
// A scope that names the relay capability must name this one too, or the bundle and request
// encoders refuse it.
inline constexpr const char* k_device_identity_capability = "pairing.device_identity";
inline constexpr const char* k_optional_relay_capability = "pairing.optional_relay";

struct Locator_capability {
    qint32 version = 0;
    quint16 udp_port = 0;

    friend bool operator==(const Locator_capability&, const Locator_capability&) = default;
};

struct Pairing_bundle {
    QString installation_id;
    QUrl companion_endpoint;
    QByteArray leaf_certificate_sha256;
    // Base64url text of 16 bytes, kept as text and not decoded.
    QString pairing_secret;
    qint64 expires_at_ms = 0;
    QSet<QString> capability_scope;
    std::optional<Locator_capability> locator;

    friend bool operator==(const Pairing_bundle&, const Pairing_bundle&) = default;
};

struct Pairing_wire_request {
    QString installation_id;
    QString pairing_secret;
    QString device_label;
    QSet<QString> capability_scope;
    // 1 when the scope holds the relay capability, otherwise 0; 0 is not written to the document.
    qint32 optional_relay_version = 0;

    friend bool operator==(const Pairing_wire_request&, const Pairing_wire_request&) = default;
};

struct Joint_pairing_material {
    qint32 version = 0;
    QByteArray device_public_key;
    // May be empty, unlike the endpoint of a bundle.
    QUrl endpoint;
    QByteArray leaf_certificate_sha256;
    Locator_capability locator;
    qint32 relay_version = 0;
    QByteArray material;

    friend bool operator==(const Joint_pairing_material&, const Joint_pairing_material&) = default;
};

struct Pairing_wire_response {
    bool ok = false;
    QString installation_id;
    QString credential_id;
    QString credential;
    qint64 expires_at_ms = 0;
    QSet<QString> capability_scope;
    // Empty on success; "pairing_rejected" on a rejection, where the other fields keep their
    // defaults.
    QString code;
    std::optional<Joint_pairing_material> optional_relay;

    friend bool operator==(const Pairing_wire_response&, const Pairing_wire_response&) = default;
};

bool requests_optional_relay(const QSet<QString>& scope);

// Each document has one accepted form: encoders give empty bytes for an invalid value, decoders accept only
// bytes that their encoder gives back unchanged.
QByteArray encode_pairing_bundle(const Pairing_bundle& bundle);
// A locator in an unknown form is dropped, and that bundle then encodes to fewer bytes than were
// read.
std::optional<Pairing_bundle> decode_pairing_bundle(const QByteArray& bytes);
QByteArray pairing_bundle_qr_payload(const Pairing_bundle& bundle);
QString pairing_bundle_manual_text(const Pairing_bundle& bundle);
// The bundle's endpoint with the path "/pair".
std::optional<QUrl> pairing_endpoint_for_bundle(const Pairing_bundle& bundle);

QByteArray encode_pairing_request(const Pairing_wire_request& request);
std::optional<Pairing_wire_request> decode_pairing_request(const QByteArray& bytes);

QByteArray encode_pairing_response(const Pairing_wire_response& response);
std::optional<Pairing_wire_response> decode_pairing_response(const QByteArray& bytes);
QByteArray encode_pairing_rejection();

// Not empty, no U+0000, at most maximum bytes in UTF-8.
bool valid_pairing_text(const QString& text, qint64 maximum);

}
