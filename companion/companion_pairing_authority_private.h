#pragma once

#include "companion/companion_pairing_authority.h"
#include "companion/storage_lock_file.h"

#include <QJsonObject>

namespace sorvane::companion {

struct Companion_pairing_authority::Private {
    QString installation_id;
    QString profile_root;
    std::function<qint64()> clock;
    Authority_state state;
    QSet<QString> unsupported_relay_credentials;
    std::unique_ptr<Storage_lock_file> lock_file;
    std::function<void()> pairing_demand_changed;
    std::optional<Pending_replacement> pending_replacement;
    bool replacement_store_usable = true;
    QJsonObject device_names;
    bool device_names_store_usable = true;

    void notify_demand_changed() const;

    // Authority file.
    bool persist(const Authority_state& candidate, Pairing_error* error);
    const Paired_device_record* device_with_id(const QString& credential_id) const;

    // Identities and names.
    bool persist_identity(const QString& credential_id, const Paired_device_identity& identity);
    std::optional<Paired_device_identity> device_identity(const QString& credential_id, bool* ok) const;
    Paired_device_record presented_device(const Paired_device_record& record) const;
    QString device_display_name(const Paired_device_record& record) const;
    void inherit_device_name(const Paired_device_record& record, const QString& predecessor);
    bool persist_device_names(const QJsonObject& names, Pairing_error* error);
    void load_device_names();
    bool rename(const QString& credential_id, const QString& name, Pairing_error* error);

    // Replacement, activation and joint local permission.
    void load_replacement();
    bool persist_replacement(const Pending_replacement& replacement);
    bool clear_replacement();
    bool local_replacement_committed() const;
    bool unsupported_relay_device(const Paired_device_record& record) const;
    QByteArray local_permission_bytes(const Paired_device_record& record,
                                      const QByteArray& device_verifier) const;
    bool joint_local_permission_complete(const QString& credential_id) const;
    const QByteArray* verifier_of(const QString& credential_id) const;
    Credential_activation_state activation_state(const QString& credential_id) const;
};

namespace pairing_detail {

// "key:" and the public key when the record has an identity, else "credential:" and its id.
QString device_name_key(const Paired_device_record& record);
QByteArray identity_bytes(const Paired_device_identity& identity);

}

}
