#pragma once

#include "companion/pairing_secret_buffer.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace sorvane::companion {

// The device's long-lived Ed25519 signing identity of one profile.
struct Pairing_installation_identity {
    QByteArray public_key;
    // libsodium's 64-byte secret key: the seed followed by the public key.
    Pairing_secret_buffer secret_key;
};

// Created on first use under the identity file's lock, then only read; a record of another version or
// length is reported, never replaced.
std::optional<Pairing_installation_identity> load_or_create_pairing_installation_identity(const QString& root,
                                                                                          QString* error);

}
