#pragma once

#include "companion/pairing_codecs.h"
#include "companion/pairing_installation_identity.h"
#include "companion/pairing_secret_buffer.h"
#include "companion/stored_client_credentials.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QSet>
#include <QString>

#include <optional>

namespace sorvane::companion {

enum class Paired_device_carrier { local = 0, relay = 1 };

struct Pairing_offer {
    QString pairing_secret;
    qint64 expires_at_ms = 0;
    QSet<QString> capability_scope;
};

struct Pairing_device_identity_proof {
    QByteArray device_public_key;
    QString credential_id;
    Pairing_secret_buffer credential;
};

struct Pairing_identity_request {
    Pairing_wire_request request;
    std::optional<Pairing_device_identity_proof> proof;
};

// The request signed by the identity over the binding and carrier; empty on any failure.
QByteArray encode_signed_pairing_request(const Pairing_wire_request& request, QByteArrayView binding,
                                         Paired_device_carrier carrier,
                                         const Pairing_installation_identity& identity,
                                         const QString& credential_id, QByteArrayView credential);
std::optional<Pairing_identity_request> decode_signed_pairing_request(const QByteArray& envelope,
                                                                      QByteArrayView binding,
                                                                      Paired_device_carrier carrier);

// "SGDIL1:" and the base64url of an envelope bound to the offer the device scanned.
QByteArray encode_local_pairing_request(const Pairing_wire_request& request, const Pairing_offer& offer,
                                        const Pairing_installation_identity& identity,
                                        const Stored_client_credential* existing);
// Checked against this desktop's installation id and the offer's expiry.
std::optional<Pairing_identity_request>
decode_local_pairing_request(const QByteArray& bytes, const QString& installation_id, qint64 expires_at_ms);

}
