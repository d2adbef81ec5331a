/*
 * Carries out the requesting side of pairing, one attempt per client object, over a websocket
 * opened from a decoded bundle or over an application channel the caller hands in. On the
 * websocket path the reply becomes a pending credential that is put in storage, the peer's
 * disconnection then starts a second connection, and a hello answered by a valid welcome ends in
 * succeeded. The channel path has no second connection and ends once the caller's handler reports
 * the credential as staged. Socket, channel and timer signals all land in Private, where the phase
 * and a few flags decide what an event means. The active flag lets only the first terminal result
 * through.
 */
#include "companion/companion_pairing_client.h"

#include "companion/capability_versions.h"
#include "companion/client_credential_store.h"
#include "companion/companion_connection_attempts.h"
#include "companion/companion_diagnostics.h"
#include "companion/companion_websocket.h"
#include "companion/message_decoder.h"
#include "companion/message_encoder.h"
#include "companion/pairing_installation_identity.h"
#include "companion/protocol_vocabulary.h"
#include "companion/secret_bytes.h"
#include "companion/signed_pairing_request.h"

#include <QDateTime>
#include <QMetaEnum>
#include <QPointer>
#include <QTimer>

#include <array>

namespace sorvane::companion {
namespace {

using Code = Companion_pairing_client::Error_code;
using Stage = Companion_pairing_client::Failure_stage;

// Covers one phase, not the attempt: begin_confirmation restarts the timer, so a websocket attempt
// can last close to 10000 ms in total.
constexpr int k_deadline_ms = 5000;
// Limits the reply without relay, and also the request sent over a caller's channel.
constexpr qint64 k_message_bytes = 4096;
constexpr qint64 k_relay_message_bytes = 16384;
// Upper bound on how long a relay credential may stay pending, whatever later expiry the reply
// names.
constexpr qint64 k_relay_pending_ms = 300000;
// The WebSocket close code for a message that is too big.
constexpr int k_close_too_big = 1009;
const QString k_ownership = QStringLiteral("connection.ownership");

// Moves forward only. The channel path stops at credential_staged; the websocket path passes
// through it while waiting for the peer to disconnect.
enum class Phase { pairing, credential_staged, confirmation };

qint64 now_ms()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString code_name(Code code)
{
    // Indexed by the enumerator's numeric value, so the order here must follow Error_code. A value
    // of 10 or more yields "unknown" instead of reading past the table.
    static constexpr std::array<const char*, 10> names = {
        "invalid_input",       "expired_bundle",     "trust_rejected",   "transport_failed",
        "pairing_rejected",    "invalid_response",   "deadline_expired", "cancelled",
        "credential_conflict", "storage_unavailable"};
    const auto index = static_cast<std::size_t>(code);
    return QLatin1String(index < names.size() ? names[index] : "unknown");
}

// Used both to fill the hello and to check the welcome, so the selection is compared with exactly
// what was offered.
QMap<QString, QList<int>> capability_offer()
{
    return {{k_ownership, {1}}};
}

// Sorts socket errors raised before anything was sent. An error not listed, such as
// RemoteHostClosedError, becomes CONNECTION_SETUP.
Stage connect_stage(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionRefusedError:
        return Stage::CONNECT_REFUSED;
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::SocketAddressNotAvailableError:
    case QAbstractSocket::ProxyNotFoundError:
        return Stage::CONNECT_UNREACHABLE;
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return Stage::CONNECT_TIMEOUT;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return Stage::TLS_HANDSHAKE;
    default:
        return Stage::CONNECTION_SETUP;
    }
}

// Describes a pending credential left from earlier, in the same terms as a fresh staging. When the
// scope asks for relay, both the relay data and the locator must be present: relay data without a
// locator gives joint_relay_not_stored.
Client_capability_store_disposition retained_disposition(const Stored_client_credential& credential)
{
    using Disposition = Client_capability_store_disposition;
    if (requests_optional_relay(credential.capability_scope))
        return credential.optional_relay && credential.locator ? Disposition::joint_relay_stored
                                                               : Disposition::joint_relay_not_stored;
    return credential.locator ? Disposition::locator_stored : Disposition::none;
}

}

QString companion_pairing_failure_stage_name(Companion_pairing_client::Failure_stage stage)
{
    // Follows the order of Failure_stage, like the table in code_name; values from 14 up give
    // "unknown".
    static constexpr std::array<const char*, 14> names = {
        "validation",           "connect_refused",  "connect_unreachable",
        "connect_timeout",      "tls_handshake",    "connection_setup",
        "request_send",         "response_wait",    "credential_store",
        "confirmation_connect", "confirmation_tls", "confirmation_send",
        "confirmation_wait",    "cancelled"};
    const auto index = static_cast<std::size_t>(stage);
    return QLatin1String(index < names.size() ? names[index] : "unknown");
}

// Holds the state of the attempt and the handlers for each signal. Handlers may run inside calls
// made by other handlers, which is why flags are set before the calls they describe.
struct Companion_pairing_client::Private {
    Companion_pairing_client* q;
    std::unique_ptr<Companion_websocket> socket = std::make_unique<Companion_websocket>();
    // Set only by start_channel. While it is null, send_request writes to the websocket.
    std::unique_ptr<Companion_application_channel> channel;
    std::function<Channel_response(const QByteArray&)> channel_handler;
    Relay_credential_callback relay_callback;
    QTimer timer;
    Pairing_bundle bundle;
    QByteArray request_bytes;
    QByteArray hello_bytes;
    QByteArray device_public_key;
    QString client_id;
    QString profile_root;
    QString correlation;
    QString target_address;
    quint16 target_port = 0;
    // Filled by take_response and read again by begin_confirmation, so its credential has to stay
    // in memory until the attempt ends.
    Pending_client_credential pending;
    Phase phase = Phase::pairing;
    bool started = false;
    // True from start until the first terminal result. It is cleared before any teardown, so
    // signals caused by the teardown are ignored.
    bool active = false;
    bool request_sent = false;
    bool response_received = false;
    bool confirmation_sent = false;
    bool welcome_received = false;
    // Tells the caller what is in storage. It is kept through fail(), so an attempt that breaks
    // during confirmation still shows the credential as pending_staged.
    Pairing_terminal_disposition disposition;

    bool relay() const { return requests_optional_relay(bundle.capability_scope); }

    // Empty on the channel path, where no target address is set, so those milestones carry no
    // target fields.
    QMap<QString, QVariant> target_fields() const
    {
        if (target_address.isEmpty())
            return {};
        return {{QStringLiteral("target_address"), target_address},
                {QStringLiteral("target_port"), target_port}};
    }

    // Logs first and then emits, so directly connected slots run before this returns.
    void report(const QString& stage, const QString& cause, const QMap<QString, QVariant>& extras)
    {
        log_pairing_milestone(QStringLiteral("mobile"), stage, cause, correlation, extras);
        Q_EMIT q->milestone_reached(stage, cause);
    }

    void report(const QString& stage, const QString& cause) { report(stage, cause, target_fields()); }

    // Runs on success, on failure and in the destructor. The encoded messages are included because
    // they are built from the same secrets as the text fields.
    void clear_secrets()
    {
        wipe_text(bundle.pairing_secret);
        wipe_bytes(request_bytes);
        request_bytes.clear();
        wipe_bytes(hello_bytes);
        hello_bytes.clear();
        wipe_text(pending.credential.credential);
    }

    // Ends the attempt with the first failure and ignores later ones: if the deadline fires and
    // the aborted socket then disconnects, only DEADLINE_EXPIRED is reported.
    void fail(Code code, Stage stage, const QString& detail)
    {
        if (!active)
            return;
        // Must precede the aborts below, since a disconnection or error they raise would otherwise
        // come back as a second failure.
        active = false;
        timer.stop();
        socket->abort();
        if (channel) {
            // Detached before the abort so that its closed signal does not re-enter fail().
            channel->disconnect(q);
            channel->abort();
        }
        QMap<QString, QVariant> extras = target_fields();
        extras.insert(QStringLiteral("failure_stage"), companion_pairing_failure_stage_name(stage));
        report(QStringLiteral("final_status"), code_name(code), extras);
        clear_secrets();
        // Emitted last because a slot may delete the client; no member may be touched after it.
        Q_EMIT q->failed(code, stage, detail, target_address, target_port);
    }

    void fail_invalid_response()
    {
        fail(Code::INVALID_RESPONSE, Stage::RESPONSE_WAIT,
             QStringLiteral("the pairing server response is invalid"));
    }

    // Returns true when it has ended the attempt itself. A close with code 1009 after our message
    // went out counts as an invalid response, not as a broken transport; before anything was sent
    // it is left to the caller to classify.
    bool oversized_close_handled()
    {
        const bool sent = phase == Phase::confirmation ? confirmation_sent : request_sent;
        if (!sent || socket->close_code() != k_close_too_big)
            return false;
        if (phase == Phase::confirmation)
            fail(Code::INVALID_RESPONSE, Stage::CONFIRMATION_WAIT,
                 QStringLiteral("the prepared credential confirmation is invalid"));
        else
            fail_invalid_response();
        return true;
    }

    // Serves both connections, since the same socket is reused; the phase tells which one has just
    // been established.
    void on_trusted()
    {
        if (!active)
            return;
        if (phase == Phase::confirmation) {
            report(QStringLiteral("confirmation_tls"), QStringLiteral("verified"));
            report(QStringLiteral("confirmation_websocket_upgrade"), QStringLiteral("complete"));
        } else {
            report(QStringLiteral("tls_handshake"), QStringLiteral("verified"));
            report(QStringLiteral("websocket_upgrade"), QStringLiteral("complete"));
        }
        send_request();
    }

    // Sends the pairing request or the hello, at most once each, through the channel if there is
    // one and otherwise as websocket text. It does nothing while a credential is staged.
    void send_request()
    {
        if (!active)
            return;
        const QByteArray* payload = nullptr;
        if (phase == Phase::confirmation) {
            if (confirmation_sent)
                return;
            // The attempt is marked in storage before the hello leaves. If the mark cannot be
            // written the hello is not sent, so a guarded credential is not presented without a
            // record of it.
            if (requires_pending_confirmation_guard(pending.credential) &&
                !mark_pending_client_confirmation_attempted(pending.credential.credential_id, client_id,
                                                            profile_root, nullptr)) {
                fail(Code::STORAGE_UNAVAILABLE, Stage::CREDENTIAL_STORE,
                     QStringLiteral("the prepared credential could not be stored securely"));
                return;
            }
            // Set before the send, so an error raised during it is classed as waiting for the
            // confirmation and a repeated call cannot send the hello twice.
            confirmation_sent = true;
            payload = &hello_bytes;
        } else if (phase == Phase::pairing) {
            if (request_sent)
                return;
            request_sent = true;
            payload = &request_bytes;
        } else {
            return;
        }
        // Copied because handlers that run during the send may change the phase, and the report
        // below must name the message that was sent.
        const Phase sending_phase = phase;
        // Sending can run slots that delete the client. The guard is tested before active, which
        // lives in the client's own memory.
        QPointer<Companion_pairing_client> guard(q);
        bool sent = false;
        if (channel) {
            sent = channel->send_application_message(*payload);
        } else {
            // This text is a second copy of the secret payload, so it is wiped here in addition to
            // the byte buffer that clear_secrets handles.
            QString text = QString::fromUtf8(*payload);
            sent = socket->send_text_message(text) > 0;
            wipe_text(text);
        }
        if (!guard || !active)
            return;
        if (sent) {
            report(sending_phase == Phase::confirmation ? QStringLiteral("confirmation_request")
                                                        : QStringLiteral("pairing_request"),
                   QStringLiteral("sent"));
        } else if (sending_phase == Phase::confirmation) {
            fail(Code::TRANSPORT_FAILED, Stage::CONFIRMATION_SEND,
                 QStringLiteral("the prepared credential could not be confirmed"));
        } else {
            fail(Code::TRANSPORT_FAILED, Stage::REQUEST_SEND,
                 QStringLiteral("the pairing request could not be sent"));
        }
    }

    // Accepts one text per phase. During pairing, a text that arrives before the request was sent,
    // after a first reply or while the credential is staged ends the attempt as an invalid
    // response.
    void on_text(const QString& text)
    {
        if (!active)
            return;
        if (phase == Phase::confirmation) {
            take_welcome(text);
            return;
        }
        if (phase != Phase::pairing || !request_sent || response_received) {
            fail_invalid_response();
            return;
        }
        response_received = true;
        report(QStringLiteral("pairing_response"), QStringLiteral("received"));
        QByteArray bytes = text.toUtf8();
        std::optional<Pairing_wire_response> response;
        // An oversized reply is not decoded at all and fails like a malformed one: without relay
        // 4096 bytes are accepted and 4097 are not.
        if (bytes.size() <= (relay() ? k_relay_message_bytes : k_message_bytes))
            response = decode_pairing_response(bytes);
        wipe_bytes(bytes);
        if (!response) {
            fail_invalid_response();
            return;
        }
        take_response(*response);
        // Touches only the local reply, so it still holds if a slot deleted the client during
        // take_response.
        wipe_text(response->credential);
    }

    // Checks the reply against the bundle, builds the pending credential from both and stages it.
    // With relay in the scope, the caller's callback supplies the credential that is actually
    // stored.
    void take_response(Pairing_wire_response& response)
    {
        if (!response.ok) {
            fail(Code::PAIRING_REJECTED, Stage::RESPONSE_WAIT,
                 QStringLiteral("the pairing request was rejected"));
            return;
        }
        const qint64 now = now_ms();
        // A reply that expires exactly now is already too late. This also keeps the remaining
        // lifetime used further down above zero.
        if (response.installation_id != bundle.installation_id ||
            response.capability_scope != bundle.capability_scope || now >= response.expires_at_ms) {
            fail_invalid_response();
            return;
        }
        // A reference into pending, so the relay assignment below replaces the credential that
        // gets staged.
        Stored_client_credential& credential = pending.credential;
        credential.credential_id = response.credential_id;
        credential.credential = response.credential;
        credential.capability_scope = response.capability_scope;
        // The confirmation connects to the bundle's own endpoint and certificate hash, not to an
        // address taken from the reply.
        credential.target = Companion_websocket_target{bundle.companion_endpoint, bundle.installation_id,
                                                       bundle.leaf_certificate_sha256, QHostAddress()};
        credential.locator = bundle.locator;
        credential.optional_relay.reset();
        pending.expires_at_ms = response.expires_at_ms;
        pending.confirmation_attempted = false;
        if (relay()) {
            // The relay data must name the same leaf certificate as the bundle; a missing relay
            // part is refused too, although the reply itself was accepted.
            if (!response.optional_relay ||
                response.optional_relay->leaf_certificate_sha256 != bundle.leaf_certificate_sha256) {
                fail_invalid_response();
                return;
            }
            // Overwritten from the bundle before the callback sees it, so the callback works with
            // the endpoint that was scanned in.
            response.optional_relay->endpoint = bundle.companion_endpoint;
            // The callback is the caller's code and may delete the client.
            QPointer<Companion_pairing_client> guard(q);
            std::optional<Stored_client_credential> given = relay_callback(response, device_public_key);
            if (!guard)
                return;
            if (!given) {
                fail_invalid_response();
                return;
            }
            // Wiped first, because the assignment would drop the old text without wiping it.
            wipe_text(credential.credential);
            credential = std::move(*given);
            // Caps the pending time at 300000 ms. With now at 1000000, a reply expiring at 1600000
            // is cut to 1300000, while one expiring at 1120000 keeps its value.
            pending.expires_at_ms = now + std::min(response.expires_at_ms - now, k_relay_pending_ms);
        }
        stage_credential();
    }

    // Writes the pending credential to storage. On success it sends nothing and leaves the pairing
    // deadline running: the next step is the peer's disconnection, and if that does not come
    // on_deadline ends the attempt.
    void stage_credential()
    {
        report(QStringLiteral("credential_staging"), QStringLiteral("started"));
        QString error;
        Client_capability_store_disposition stored = Client_capability_store_disposition::none;
        Pending_client_credential_stage_failure failure = Pending_client_credential_stage_failure::none;
        if (stage_pending_client_credential(pending, client_id, profile_root, &error, &stored, &failure)) {
            // Set before the milestone, so a slot that asks for the terminal disposition sees the
            // stored credential.
            disposition = {Pairing_terminal_disposition::pending_staged, pending.credential.credential_id,
                           stored};
            report(QStringLiteral("credential_store"), QStringLiteral("pending_stored"));
            phase = Phase::credential_staged;
            return;
        }
        // A conflict means another pending credential is already held, so the disposition reports
        // nothing stored for this one.
        const bool conflict = failure == Pending_client_credential_stage_failure::pending_conflict;
        disposition = {Pairing_terminal_disposition::store_failed, QString(),
                       conflict ? Client_capability_store_disposition::none : stored};
        report(QStringLiteral("credential_staging"),
               conflict ? QStringLiteral("pending_conflict") : QStringLiteral("store_failed"),
               {{QStringLiteral("error_present"), !error.isEmpty()}});
        if (conflict)
            fail(Code::CREDENTIAL_CONFLICT, Stage::CREDENTIAL_STORE,
                 QStringLiteral("a different pending pairing credential is retained securely"));
        else
            fail(Code::STORAGE_UNAVAILABLE, Stage::CREDENTIAL_STORE,
                 QStringLiteral("the prepared credential could not be stored securely"));
    }

    // Prepares the hello from the staged credential and opens the second connection on the same
    // socket. Called from on_disconnected, once the first connection is gone.
    void begin_confirmation()
    {
        Hello_message hello;
        hello.installation_id = bundle.installation_id;
        hello.client_id = client_id;
        hello.credential_id = pending.credential.credential_id;
        hello.credential = pending.credential.credential;
        QString error;
        // Without a recorded connection attempt no hello is built; the storage error text is
        // passed on as the failure detail.
        hello.connection_attempt =
            begin_companion_connection_attempt(client_id, hello.credential_id, profile_root, &error);
        if (!hello.connection_attempt) {
            wipe_text(hello.credential);
            fail(Code::STORAGE_UNAVAILABLE, Stage::CONFIRMATION_SEND, error);
            return;
        }
        hello.capability_versions = capability_offer();
        hello_bytes = encode_message(Companion_message(hello), nullptr);
        // Done before the result is checked, so the copy is wiped whether or not encoding worked.
        wipe_text(hello.credential);
        if (hello_bytes.isEmpty()) {
            fail(Code::INVALID_RESPONSE, Stage::CONFIRMATION_SEND,
                 QStringLiteral("the prepared credential confirmation is invalid"));
            return;
        }
        // Changed before the socket is opened, so everything the new connection reports is handled
        // as confirmation.
        phase = Phase::confirmation;
        timer.start(k_deadline_ms);
        report(QStringLiteral("deadline"), QStringLiteral("reset"),
               {{QStringLiteral("deadline_phase"), QStringLiteral("confirmation")},
                {QStringLiteral("deadline_ms"), k_deadline_ms}});
        // The welcome is an ordinary protocol message, so the pairing limits set in start() are
        // replaced by the standard ones.
        const auto bytes = static_cast<quint64>(maximum_message_bytes(Message_size_class::standard));
        socket->set_maximum_incoming_frame_bytes(bytes);
        socket->set_maximum_incoming_message_bytes(bytes);
        report(QStringLiteral("confirmation_connect"), QStringLiteral("started"));
        QPointer<Companion_pairing_client> guard(q);
        const bool opened = socket->open(pending.credential.target, nullptr);
        // The open call may already have ended the attempt or deleted the client through a
        // handler; only a plain refusal is reported here.
        if (!opened && guard && active)
            fail(Code::TRUST_REJECTED, Stage::CONFIRMATION_TLS,
                 QStringLiteral("the pairing server trust check failed"));
    }

    // Takes exactly one welcome after the hello was sent. A second one, a different message type,
    // another installation or a capability mismatch all fail as an invalid confirmation.
    void take_welcome(const QString& text)
    {
        const auto invalid = [this] {
            fail(Code::INVALID_RESPONSE, Stage::CONFIRMATION_WAIT,
                 QStringLiteral("the prepared credential confirmation is invalid"));
        };
        if (!confirmation_sent || welcome_received) {
            invalid();
            return;
        }
        welcome_received = true;
        report(QStringLiteral("confirmation_response"), QStringLiteral("received"));
        const Decode_result decoded = decode_message(text.toUtf8(), Message_size_class::standard);
        const Welcome_message* welcome =
            decoded.message ? std::get_if<Welcome_message>(&*decoded.message) : nullptr;
        if (!welcome || welcome->installation_id != bundle.installation_id ||
            welcome->capability_versions.value(k_ownership) != 1 ||
            !capability_selection_matches_offer(capability_offer(), welcome->capability_versions)) {
            invalid();
            return;
        }
        // Cleared before the abort, or the disconnection it causes would be reported as an
        // interrupted confirmation.
        active = false;
        timer.stop();
        socket->abort();
        report(QStringLiteral("confirmation"), QStringLiteral("complete"));
        report(QStringLiteral("final_status"), QStringLiteral("succeeded"));
        clear_secrets();
        // The last step for the same reason as in fail(): a slot may delete the client.
        Q_EMIT q->succeeded();
    }

    // Both websocket phases exchange text only, so a binary message is a protocol error in either.
    void on_binary()
    {
        if (!active)
            return;
        if (phase == Phase::confirmation)
            fail(Code::INVALID_RESPONSE, Stage::CONFIRMATION_WAIT,
                 QStringLiteral("the prepared credential confirmation is invalid"));
        else
            fail_invalid_response();
    }

    void on_trust_rejected()
    {
        fail(Code::TRUST_REJECTED,
             phase == Phase::confirmation ? Stage::CONFIRMATION_TLS : Stage::TLS_HANDSHAKE,
             QStringLiteral("the pairing server trust check failed"));
    }

    // The desktop ends the pairing connection once the credential is staged; the error that an abrupt end
    // reports is not a failure, the disconnection after it starts the confirmation.
    void on_error(QAbstractSocket::SocketError error)
    {
        // The order matters: the oversized check comes last because it may itself end the attempt.
        if (!active || phase == Phase::credential_staged || oversized_close_handled())
            return;
        const bool confirming = phase == Phase::confirmation;
        const bool sent = confirming ? confirmation_sent : request_sent;
        // Once our message is out, the kind of socket error no longer matters; the response was
        // interrupted.
        if (sent) {
            fail(Code::TRANSPORT_FAILED, confirming ? Stage::CONFIRMATION_WAIT : Stage::RESPONSE_WAIT,
                 QStringLiteral("the pairing server response was interrupted"));
            return;
        }
        Stage stage = connect_stage(error);
        // Confirmation has fewer stages, so a refused, unreachable or timed-out connection all
        // become CONFIRMATION_CONNECT, and only a TLS error keeps its own stage.
        if (confirming)
            stage = stage == Stage::TLS_HANDSHAKE ? Stage::CONFIRMATION_TLS : Stage::CONFIRMATION_CONNECT;
        QMap<QString, QVariant> extras = target_fields();
        extras.insert(QStringLiteral("socket_error"), static_cast<int>(error));
        extras.insert(QStringLiteral("failure_stage"), companion_pairing_failure_stage_name(stage));
        // A value without an enumerator gives an empty cause; the number in the extras still
        // identifies the error.
        report(confirming ? QStringLiteral("confirmation_connect_error") : QStringLiteral("connect_error"),
               QString::fromLatin1(QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error)),
               extras);
        fail(Code::TRANSPORT_FAILED, stage, QStringLiteral("the pairing server could not be reached"));
    }

    // Reads a disconnection by phase: expected after staging, where it starts the confirmation,
    // and a failure elsewhere.
    void on_disconnected()
    {
        if (!active || oversized_close_handled())
            return;
        if (phase == Phase::credential_staged) {
            begin_confirmation();
            return;
        }
        if (phase == Phase::confirmation) {
            // The close reason separates a credential the peer refused from a link that merely
            // broke, and so PAIRING_REJECTED from TRANSPORT_FAILED.
            const QString reason = socket->close_reason();
            if (reason == QLatin1String("revoked") || reason == QLatin1String("authentication_failed"))
                fail(Code::PAIRING_REJECTED, Stage::CONFIRMATION_WAIT,
                     QStringLiteral("the prepared credential was rejected"));
            else
                fail(Code::TRANSPORT_FAILED, Stage::CONFIRMATION_WAIT,
                     QStringLiteral("the prepared credential confirmation was interrupted"));
            return;
        }
        // Here the phase is still pairing, so the link dropped while the reply was being handled,
        // for example inside the relay callback.
        if (response_received)
            fail_invalid_response();
        else if (request_sent)
            fail(Code::TRANSPORT_FAILED, Stage::RESPONSE_WAIT,
                 QStringLiteral("the pairing server response was interrupted"));
        else
            fail(Code::TRANSPORT_FAILED, Stage::CONNECTION_SETUP,
                 QStringLiteral("the pairing server could not be reached"));
    }

    // A timeout while the credential is staged also counts as RESPONSE_WAIT, since request_sent
    // stays true after the reply.
    void on_deadline()
    {
        const Stage stage = phase == Phase::confirmation ? Stage::CONFIRMATION_WAIT
                            : request_sent               ? Stage::RESPONSE_WAIT
                                                         : Stage::CONNECT_TIMEOUT;
        fail(Code::DEADLINE_EXPIRED, stage, QStringLiteral("the pairing ceremony timed out"));
    }

    // The request goes out only if the peer's identity equals the installation id in the request.
    // A second ready signal after sending is treated as an identity failure as well.
    void on_channel_ready(const QString& peer, const QString& expected)
    {
        if (peer == expected && !request_sent)
            send_request();
        else
            fail(Code::TRUST_REJECTED, Stage::TLS_HANDSHAKE,
                 QStringLiteral("the protected peer identity is invalid"));
    }

    // Early or repeated messages are ignored here, unlike on_text, which fails on them. The
    // caller's handler decodes the reply and reports what became of the credential.
    void on_channel_message(const QByteArray& bytes)
    {
        if (!active || !request_sent || response_received)
            return;
        response_received = true;
        QPointer<Companion_pairing_client> guard(q);
        const Channel_response response = channel_handler(bytes);
        if (!guard || !active)
            return;
        disposition = response.disposition;
        // Success needs both a staged credential and no failure. A store_failed result without a
        // failure code becomes STORAGE_UNAVAILABLE at the credential_store stage.
        if (disposition.kind != Pairing_terminal_disposition::pending_staged || response.failure) {
            fail(response.failure.value_or(Code::STORAGE_UNAVAILABLE),
                 disposition.kind == Pairing_terminal_disposition::store_failed ? Stage::CREDENTIAL_STORE
                                                                                : Stage::RESPONSE_WAIT,
                 QStringLiteral("the protected pairing response could not be accepted"));
            return;
        }
        phase = Phase::credential_staged;
        active = false;
        timer.stop();
        // Detached but not aborted, so take_prepared_channel can pass on the channel as it is.
        channel->disconnect(q);
        clear_secrets();
        Q_EMIT q->succeeded();
    }
};

Companion_pairing_client::Companion_pairing_client(QObject* parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->q = this;
    d->timer.setSingleShot(true);
    d->timer.setTimerType(Qt::PreciseTimer);
    d->timer.setInterval(k_deadline_ms);
    // Starting limits; start() raises them to 16384 bytes when the bundle asks for relay.
    d->socket->set_maximum_incoming_frame_bytes(k_message_bytes);
    d->socket->set_maximum_incoming_message_bytes(k_message_bytes);
    // The slots use this raw pointer, which stays valid because d is not replaced during the
    // client's life.
    Private* p = d.get();
    connect(&d->timer, &QTimer::timeout, this, [p] { p->on_deadline(); });
    Companion_websocket* socket = d->socket.get();
    connect(socket, &Companion_websocket::trusted_connected, this, [p] { p->on_trusted(); });
    connect(socket, &Companion_websocket::trust_rejected, this, [p] { p->on_trust_rejected(); });
    connect(socket, &Companion_websocket::text_message_received, this,
            [p](const QString& text) { p->on_text(text); });
    connect(socket, &Companion_websocket::binary_message_received, this, [p] { p->on_binary(); });
    connect(socket, &Companion_websocket::error_occurred, this,
            [p](QAbstractSocket::SocketError error) { p->on_error(error); });
    connect(socket, &Companion_websocket::disconnected, this, [p] { p->on_disconnected(); });
}

Companion_pairing_client::~Companion_pairing_client()
{
    // Covers a client destroyed in the middle of an attempt; no failed signal is emitted in that
    // case.
    d->clear_secrets();
}

// Checks the bundle and local storage before it touches the network, then opens the pairing
// connection. False normally comes after failed() has been emitted, but a second call returns
// false silently. The outcome of an opened connection arrives through signals.
bool Companion_pairing_client::start(const QByteArray& bundle_bytes, const QString& device_label,
                                     const QString& client_id, const QString& profile_root,
                                     Relay_credential_callback on_relay_response)
{
    if (d->started)
        return false;
    // Not reset anywhere, so even an attempt that fails validation uses up the client.
    d->started = true;
    d->active = true;
    const auto invalid_input = [this](const char* text) {
        d->fail(Code::INVALID_INPUT, Stage::VALIDATION, QString::fromLatin1(text));
        return false;
    };
    std::optional<Pairing_bundle> bundle = decode_pairing_bundle(bundle_bytes);
    if (!bundle)
        return invalid_input("the pairing bundle is invalid");
    if (!bundle->capability_scope.contains(QLatin1String(k_device_identity_capability)) ||
        (requests_optional_relay(bundle->capability_scope) && !on_relay_response)) {
        // The secret is still in the local bundle here, out of reach of clear_secrets.
        wipe_text(bundle->pairing_secret);
        return invalid_input("the pairing bundle is unsupported");
    }
    d->relay_callback = std::move(on_relay_response);
    // Set before the first milestone so that later ones share the tag and target. Failures above
    // this point are logged without them.
    d->correlation = pairing_correlation_tag(bundle_bytes);
    d->target_address = bundle->companion_endpoint.host(QUrl::FullyDecoded);
    d->target_port = static_cast<quint16>(bundle->companion_endpoint.port());
    d->report(QStringLiteral("qr_decoded"), QStringLiteral("valid"));
    d->bundle = std::move(*bundle);
    if (now_ms() >= d->bundle.expires_at_ms) {
        d->fail(Code::EXPIRED_BUNDLE, Stage::VALIDATION, QStringLiteral("the pairing bundle has expired"));
        return false;
    }
    const Pairing_wire_request request{d->bundle.installation_id, d->bundle.pairing_secret, device_label,
                                       d->bundle.capability_scope, d->relay() ? 1 : 0};
    const std::optional<QUrl> endpoint = pairing_endpoint_for_bundle(d->bundle);
    // A trial encoding that only shows whether the fields are valid; the bytes sent are produced
    // further down, with the installation identity.
    QByteArray plain = encode_pairing_request(request);
    const bool encodable = !plain.isEmpty();
    wipe_bytes(plain);
    if (!endpoint || !encodable || !is_canonical_identity(client_id))
        return invalid_input("the pairing request is invalid");
    d->client_id = client_id;
    d->profile_root = profile_root;

    std::optional<Stored_client_credentials> stored =
        read_stored_client_credentials(client_id, profile_root, nullptr, nullptr, nullptr);
    // An empty result means storage could not be read, which is different from storage that holds
    // no credentials.
    if (!stored) {
        d->disposition = {Pairing_terminal_disposition::store_failed, QString(),
                          Client_capability_store_disposition::none};
        d->fail(Code::STORAGE_UNAVAILABLE, Stage::CREDENTIAL_STORE,
                QStringLiteral("paired credential storage could not be read securely"));
        return false;
    }
    // An earlier pending credential blocks a new pairing. The disposition names the retained
    // credential, not one from this bundle.
    if (stored->pending) {
        const Stored_client_credential& retained = stored->pending->credential;
        d->disposition = {Pairing_terminal_disposition::pending_staged, retained.credential_id,
                          retained_disposition(retained)};
        d->fail(Code::CREDENTIAL_CONFLICT, Stage::CREDENTIAL_STORE,
                QStringLiteral("a pending pairing credential is retained securely"));
        return false;
    }
    {
        // The identity lives only in this block; just its public key is kept, for the relay
        // callback.
        std::optional<Pairing_installation_identity> identity =
            load_or_create_pairing_installation_identity(profile_root, nullptr);
        if (!identity) {
            d->fail(Code::STORAGE_UNAVAILABLE, Stage::CREDENTIAL_STORE,
                    QStringLiteral("paired device identity storage could not be read securely"));
            return false;
        }
        d->device_public_key = identity->public_key;
        // An active credential is passed on only if it belongs to the installation being paired;
        // one for another installation is left out.
        const Stored_client_credential* existing =
            stored->active && stored->active->target.installation_id == d->bundle.installation_id
                ? &*stored->active
                : nullptr;
        const Pairing_offer offer{d->bundle.pairing_secret, d->bundle.expires_at_ms,
                                  d->bundle.capability_scope};
        d->request_bytes = encode_local_pairing_request(request, offer, *identity, existing);
    }
    // Must follow the encoding above, because existing points into this same object.
    if (stored->active)
        wipe_text(stored->active->credential);
    if (d->request_bytes.isEmpty())
        return invalid_input("the pairing request is invalid");
    const quint64 limit = static_cast<quint64>(d->relay() ? k_relay_message_bytes : k_message_bytes);
    d->socket->set_maximum_incoming_frame_bytes(limit);
    d->socket->set_maximum_incoming_message_bytes(limit);
    d->timer.start(k_deadline_ms);
    d->report(QStringLiteral("deadline"), QStringLiteral("started"),
              {{QStringLiteral("deadline_phase"), QStringLiteral("pairing")},
               {QStringLiteral("deadline_ms"), k_deadline_ms}});
    d->report(QStringLiteral("connect_start"), QStringLiteral("pairing"));
    QPointer<Companion_pairing_client> guard(this);
    const Companion_websocket_target target{*endpoint, d->bundle.installation_id,
                                            d->bundle.leaf_certificate_sha256, QHostAddress()};
    const bool opened = d->socket->open_pairing(target, nullptr);
    if (!guard)
        return false;
    if (!opened && d->active)
        d->fail(Code::TRUST_REJECTED, Stage::TLS_HANDSHAKE,
                QStringLiteral("the pairing server trust check failed"));
    return opened;
}

// Takes ownership of the channel and runs pairing over it, with on_response responsible for
// storing the credential. There is no bundle, target address or confirmation here. If validation
// fails, the channel is destroyed on return.
bool Companion_pairing_client::start_channel(
    std::unique_ptr<Companion_application_channel> channel, const Pairing_wire_request& request,
    qint64 expires_at_ms, std::function<Channel_response(const QByteArray&)> on_response,
    std::function<QByteArray(const Pairing_wire_request&)> encode_request)
{
    if (d->started)
        return false;
    d->started = true;
    d->active = true;
    // An empty encode_request falls back to the standard encoding; either result must be non-empty
    // and at most 4096 bytes.
    d->request_bytes = encode_request ? encode_request(request) : encode_pairing_request(request);
    if (!channel || !on_response || d->request_bytes.isEmpty() || d->request_bytes.size() > k_message_bytes ||
        now_ms() >= expires_at_ms) {
        d->fail(Code::INVALID_INPUT, Stage::VALIDATION,
                QStringLiteral("the protected pairing request is invalid"));
        return false;
    }
    d->channel = std::move(channel);
    d->channel_handler = std::move(on_response);
    Private* p = d.get();
    Companion_application_channel* held = d->channel.get();
    // Copied into the slot, since the request is the caller's reference and may be gone when the
    // peer becomes ready.
    const QString expected = request.installation_id;
    connect(held, &Companion_application_channel::application_ready, this,
            [p, expected](const QString& peer) { p->on_channel_ready(peer, expected); });
    connect(held, &Companion_application_channel::application_message, this,
            [p](const QByteArray& bytes) { p->on_channel_message(bytes); });
    connect(held, &Companion_application_channel::closed, this, [p] {
        p->fail(Code::TRANSPORT_FAILED, Stage::RESPONSE_WAIT,
                QStringLiteral("the protected pairing channel was interrupted"));
    });
    // The timer and all connections are in place before the channel starts, so signals raised
    // during start() are not lost.
    d->timer.start(k_deadline_ms);
    held->start();
    return true;
}

// Has no effect when no attempt is running. It does not undo staging, so a credential already
// stored stays pending.
void Companion_pairing_client::cancel()
{
    d->fail(Code::CANCELLED, Stage::CANCELLED, QStringLiteral("the pairing request was cancelled"));
}

bool Companion_pairing_client::is_active() const
{
    return d->active;
}

Pairing_terminal_disposition Companion_pairing_client::terminal_disposition() const
{
    return d->disposition;
}

// Gives the channel to the caller after a successful channel pairing. It returns null while
// active, after a failure before staging, on the websocket path, and on a second call, when
// ownership has already moved out.
std::unique_ptr<Companion_application_channel> Companion_pairing_client::take_prepared_channel()
{
    if (d->active || d->phase != Phase::credential_staged ||
        d->disposition.kind != Pairing_terminal_disposition::pending_staged)
        return nullptr;
    return std::move(d->channel);
}

}
