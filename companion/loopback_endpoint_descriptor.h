#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace sorvane::companion {

// Names the companion's plain WebSocket endpoint on this machine, the installation and running instance
// behind it, and the credential a local client presents.
struct Loopback_endpoint_descriptor {
    QUrl endpoint;
    QString installation_id;
    QString installation_name;
    QString instance_epoch;
    QString credential_id;
    QString credential;
};

// 43 base64url characters that decode to 32 bytes, in the one canonical spelling of those bytes.
bool is_valid_loopback_credential(const QString& credential);

// The file is owner read and write only after every write.
bool write_loopback_endpoint_descriptor(const Loopback_endpoint_descriptor& descriptor, const QString& root,
                                        QString* error);

// Only an owner-only file whose bytes are exactly what the writer makes of the values it holds.
std::optional<Loopback_endpoint_descriptor> read_loopback_endpoint_descriptor(const QString& root,
                                                                              QString* error);

// Removes the file only when it names this instance epoch and credential id; another's file is left, and
// that is success.
bool remove_owned_loopback_endpoint_descriptor(const QString& instance_epoch, const QString& credential_id,
                                               const QString& root, QString* error);

}
