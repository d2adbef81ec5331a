#pragma once

#include "companion/signed_pairing_request.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace sorvane::companion {

struct Paired_device_identity {
    QByteArray public_key;
    Paired_device_carrier carrier = Paired_device_carrier::local;

    friend bool operator==(const Paired_device_identity&, const Paired_device_identity&) = default;
};

// A paired device as the desktop keeps it; identity and display name are filled only when presented.
struct Paired_device_record {
    QString credential_id;
    QString device_label;
    QSet<QString> capability_scope;
    qint64 paired_at_ms = 0;
    bool revoked = false;
    std::optional<Paired_device_identity> identity;
    QString display_name;
};

struct Pairing_window {
    qint64 expires_at_ms = 0;
    QByteArray salt;
    QByteArray verifier;
    QSet<QString> capability_scope;
    qint32 global_failures = 0;
    QHash<QString, qint32> source_failures;
};

// Only a salt and a verifier of the credential are kept, never the credential.
struct Stored_device {
    Paired_device_record record;
    QByteArray salt;
    QByteArray verifier;
};

struct Pending_device {
    Paired_device_record record;
    QByteArray salt;
    QByteArray verifier;
    qint64 expires_at_ms = 0;
};

struct Pending_replacement {
    Pending_device credential;
    QString predecessor;
    bool submitted = false;
};

struct Authority_state {
    std::optional<Pairing_window> window;
    std::optional<Pending_device> pending;
    QList<Stored_device> devices;
};

}
