/*
 * Declares the client that pairs a device and reports its outcome through Qt signals. A caller
 * connects the signals and then begins with start() for bundle bytes or start_channel() for a
 * channel that already exists. milestone_reached() carries progress, while the final result
 * arrives as succeeded() or failed(). The signals carry no storage outcome; that is read through
 * terminal_disposition().
 */
#pragma once

#include "companion/client_capability_store.h"
#include "companion/companion_application_channel.h"
#include "companion/pairing_codecs.h"
#include "companion/stored_client_credentials.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sorvane::companion {

struct Pairing_terminal_disposition {
    enum Kind { none = 0, pending_staged = 1, store_failed = 2 };
    // Held as int; the unscoped Kind enumerators convert implicitly, so comparing with them needs
    // no cast.
    int kind = none;
    QString credential_id;
    Client_capability_store_disposition capability_disposition = Client_capability_store_disposition::none;
};

// The device side of one pairing: from a scanned bundle to a staged credential confirmed with a hello, or
// over an already protected channel. Ends with exactly one succeeded() or one failed().
class Companion_pairing_client : public QObject {
    Q_OBJECT

public:
    enum class Error_code {
        INVALID_INPUT = 0,
        EXPIRED_BUNDLE = 1,
        TRUST_REJECTED = 2,
        TRANSPORT_FAILED = 3,
        PAIRING_REJECTED = 4,
        INVALID_RESPONSE = 5,
        DEADLINE_EXPIRED = 6,
        CANCELLED = 7,
        CREDENTIAL_CONFLICT = 8,
        STORAGE_UNAVAILABLE = 9,
    };
    Q_ENUM(Error_code)

    enum class Failure_stage {
        // The first connection has separate stages for refused, unreachable and timed out, while
        // the confirmation has a single connect stage. CANCELLED is 13 here but 7 in Error_code,
        // so the numbers of the two enums must not be mixed.
        VALIDATION = 0,
        CONNECT_REFUSED = 1,
        CONNECT_UNREACHABLE = 2,
        CONNECT_TIMEOUT = 3,
        TLS_HANDSHAKE = 4,
        CONNECTION_SETUP = 5,
        REQUEST_SEND = 6,
        RESPONSE_WAIT = 7,
        CREDENTIAL_STORE = 8,
        CONFIRMATION_CONNECT = 9,
        CONFIRMATION_TLS = 10,
        CONFIRMATION_SEND = 11,
        CONFIRMATION_WAIT = 12,
        CANCELLED = 13,
    };
    Q_ENUM(Failure_stage)

    struct Channel_response {
        Pairing_terminal_disposition disposition;
        std::optional<Error_code> failure;
    };

    using Relay_credential_callback =
        std::function<std::optional<Stored_client_credential>(const Pairing_wire_response&, QByteArrayView)>;

    explicit Companion_pairing_client(QObject* parent = nullptr);
    ~Companion_pairing_client() override;

    bool start(const QByteArray& bundle_bytes, const QString& device_label, const QString& client_id,
               const QString& profile_root, Relay_credential_callback on_relay_response);
    // Ownership of the channel moves in with the call. No profile root or client id is taken: the
    // caller's two functions encode the request and turn response bytes into a disposition.
    bool start_channel(std::unique_ptr<Companion_application_channel> channel,
                       const Pairing_wire_request& request, qint64 expires_at_ms,
                       std::function<Channel_response(const QByteArray&)> on_response,
                       std::function<QByteArray(const Pairing_wire_request&)> encode_request);
    void cancel();
    bool is_active() const;
    Pairing_terminal_disposition terminal_disposition() const;
    std::unique_ptr<Companion_application_channel> take_prepared_channel();

Q_SIGNALS:
    void milestone_reached(const QString& stage, const QString& cause);
    void succeeded();
    // The enum types are spelled in full because moc compares signal signatures as text.
    void failed(sorvane::companion::Companion_pairing_client::Error_code code,
                sorvane::companion::Companion_pairing_client::Failure_stage stage, const QString& detail,
                const QString& target_address, quint16 target_port);

private:
    struct Private;
    // Private is incomplete here, so the destructor must be defined where the type is complete.
    std::unique_ptr<Private> d;
};

QString companion_pairing_failure_stage_name(Companion_pairing_client::Failure_stage stage);

}
