#pragma once

#include "companion/pairing_authority_state.h"
#include "companion/pairing_error.h"
#include "companion/signed_pairing_request.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace sorvane::companion {

enum class Pending_pairing_policy { keep_pending = 0, replace_pending = 1 };

enum class Credential_activation_state { not_required = 0, required = 1, complete = 2, unavailable = 3 };

struct Pairing_request {
    QString installation_id;
    QString source_address;
    QString pairing_secret;
    QString device_label;
    QSet<QString> capability_scope;
    QString predecessor;
    std::optional<Paired_device_identity> identity;
    qint32 optional_relay_version = 0;
};

// The request a decoded wire request asks for; the caller adds what the wire does not carry.
Pairing_request pairing_request_from_wire(const Pairing_wire_request& wire);

struct Prepared_device_credential {
    Paired_device_record device;
    QString credential;
    qint64 expires_at_ms = 0;
};

struct Credential_authentication {
    std::optional<Paired_device_record> device;
    Pairing_error error;
    bool committed = false;
    QString replaced_credential_id;
};

// The desktop's sealed trust store of paired companion devices. One per profile at a time: the lock file
// taken by load is held until the authority goes. Not synchronised; use it from one thread.
class Companion_pairing_authority {
public:
    struct Private;

    static std::optional<Companion_pairing_authority> load(const QString& installation_id,
                                                           const QString& profile_root,
                                                           std::function<qint64()> clock,
                                                           Pairing_error* error);

    Companion_pairing_authority(Companion_pairing_authority&& other) noexcept;
    Companion_pairing_authority& operator=(Companion_pairing_authority&& other) noexcept;
    ~Companion_pairing_authority();

    QString installation_id() const;

    std::optional<Pairing_offer> begin_pairing_window(const QSet<QString>& scope, Pairing_error* error,
                                                      Pending_pairing_policy policy);
    bool cancel_pairing_window(Pairing_error* error);
    bool pairing_window_is_active() const;
    std::optional<qint64> active_pairing_window_expires_at_ms() const;
    std::optional<qint64> active_pending_credential_expires_at_ms() const;
    void set_pairing_demand_changed_callback(std::function<void()> callback);
    std::optional<Prepared_device_credential> prepare_device_credential(const Pairing_request& request,
                                                                        Pairing_error* error);
    Credential_activation_state credential_activation_state(const QString& credential_id) const;

    Credential_authentication authenticate(const QString& credential_id, const QString& credential) const;
    Credential_authentication authenticate_including_pending(const QString& credential_id,
                                                             const QString& credential) const;
    Credential_authentication authenticate_or_commit_pending(const QString& credential_id,
                                                             const QString& credential);

    QList<Paired_device_record> devices() const;
    std::optional<Paired_device_identity> device_identity(const QString& credential_id,
                                                          Pairing_error* error) const;
    bool remember_device_identity(const QString& credential_id, const Paired_device_identity& identity,
                                  Pairing_error* error);
    bool rename_device(const QString& credential_id, const QString& name, Pairing_error* error);
    bool revoke_device(const QString& credential_id, Pairing_error* error);
    bool revoke_devices(const QStringList& credential_ids, Pairing_error* error, QStringList* affected);

    bool require_relay_credential_activation(const QString& credential_id) const;
    bool complete_relay_credential_activation(const QString& credential_id);
    bool unsupported_relay_credential(const QString& credential_id) const;
    std::optional<bool> has_credential_record(const QString& credential_id) const;
    bool confirmed_joint_local_permission(const QString& credential_id) const;
    bool has_confirmed_joint_local_permission() const;
    bool begin_relay_device_replacement(const QString& credential_id);
    bool relay_device_replacement_submitted(const QString& credential_id) const;
    bool complete_relay_device_replacement(const QString& credential_id, const QString& predecessor,
                                           bool drop_both);
    bool abort_relay_device_replacement(const QString& credential_id, const QString& predecessor);
    bool release_relay_device_replacement(const QString& credential_id);
    bool cancel_pending_device_credential_if_matches(const QString& credential_id, Pairing_error* error);

private:
    explicit Companion_pairing_authority(std::unique_ptr<Private> d);

    std::unique_ptr<Private> d;
};

}
