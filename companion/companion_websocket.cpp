/*
 * Runs a client WebSocket that stays mute until its peer has been checked. An open call aborts the
 * old connection, clears the trust state and validates the target; socket_connected then compares
 * the live session with what the open stored, and success sets trusted_, which gates sends, pings
 * and incoming messages. When a check fails there, the QWebSocket is swapped for a fresh one
 * before the outcome is signalled, so a handler may open again at once. Loopback opens store no
 * pin and are trusted on connecting.
 */
#include "companion/companion_websocket.h"

#include "companion/companion_endpoint_rules.h"
#include "companion/protocol_vocabulary.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QWebSocket>

namespace sorvane::companion {
namespace {

const QString k_openssl_backend = QStringLiteral("openssl");

bool openssl_backend_is_active()
{
    return QSslSocket::supportsSsl() && QSslSocket::activeBackend() == k_openssl_backend;
}

// Runs over the longer length whatever the bytes are, so the time says nothing about where they differ.
bool equal_in_constant_time(const QByteArray& left, const QByteArray& right)
{
    const qsizetype length = std::max(left.size(), right.size());
    // Starts from the length difference, so zero padding cannot make a short value match: an empty
    // digest against a 32-byte pin begins at 0 ^ 32 = 32, and the loop can only add bits.
    unsigned difference = static_cast<unsigned>(left.size() ^ right.size());
    for (qsizetype index = 0; index < length; ++index) {
        const auto a = index < left.size() ? static_cast<unsigned char>(left[index]) : 0u;
        const auto b = index < right.size() ? static_cast<unsigned char>(right[index]) : 0u;
        difference |= a ^ b;
    }
    return difference == 0;
}

const int k_socket_error_meta_type = qRegisterMetaType<QAbstractSocket::SocketError>();

}

bool select_companion_tls_backend()
{
    if (!QSslSocket::availableBackends().contains(k_openssl_backend))
        return false;
    // Qt expects the backend to be chosen before other TLS classes are used, so a late switch can
    // fail and end here with false.
    if (QSslSocket::activeBackend() != k_openssl_backend && !QSslSocket::setActiveBackend(k_openssl_backend))
        return false;
    return openssl_backend_is_active();
}

bool is_accepted_tls_session_protocol(QSsl::SslProtocol protocol)
{
    return protocol == QSsl::TlsV1_2 || protocol == QSsl::TlsV1_3;
}

Companion_websocket::Companion_websocket(QObject* parent) : QObject(parent)
{
    Q_UNUSED(k_socket_error_meta_type);
    initialize_socket();
}

Companion_websocket::~Companion_websocket()
{
    // Deleting a QWebSocket closes it, which can emit signals; they are cut first so that none
    // reaches an object being destroyed.
    socket_->disconnect(this);
    delete socket_;
}

void Companion_websocket::initialize_socket()
{
    // Must precede the creation of the socket. The result can be ignored, because open_pinned
    // refuses to connect while the backend is not active.
    select_companion_tls_backend();
    // Deletes nothing when replace_rejected_socket is the caller: it sets socket_ to null first,
    // so the rejected socket outlives this call.
    delete socket_;
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, nullptr);
    // Qt's own limits are about 2 GiB; a companion message is never larger than the standard class.
    const auto standard = static_cast<quint64>(maximum_message_bytes(Message_size_class::standard));
    socket_->setMaxAllowedIncomingMessageSize(standard);
    socket_->setMaxAllowedIncomingFrameSize(standard);
    // Direct, so the trust check is done before any received message is handled.
    connect(socket_, &QWebSocket::connected, this, &Companion_websocket::socket_connected,
            Qt::DirectConnection);
    connect(socket_, &QWebSocket::disconnected, this, &Companion_websocket::socket_disconnected);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(socket_, &QWebSocket::errorOccurred, this, &Companion_websocket::error_occurred);
#else
    connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            &Companion_websocket::error_occurred);
#endif
    // What arrives while trusted_ is false is dropped, not held back for delivery once trust is
    // established.
    connect(socket_, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        if (trusted_)
            Q_EMIT text_message_received(text);
    });
    connect(socket_, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& bytes) {
        if (trusted_)
            Q_EMIT binary_message_received(bytes);
    });
    connect(socket_, &QWebSocket::pong, this, [this](quint64 elapsed_time, const QByteArray& payload) {
        if (trusted_)
            Q_EMIT pong(elapsed_time, payload);
    });
}

void Companion_websocket::clear_trust()
{
    trusted_ = false;
    installation_id_.clear();
    pin_.clear();
    local_address_.clear();
}

bool Companion_websocket::open(const Companion_websocket_target& target, QString* error)
{
    return open_pinned(target, QStringLiteral("/companion"), error);
}

bool Companion_websocket::open_pairing(const Companion_websocket_target& target, QString* error)
{
    return open_pinned(target, QStringLiteral("/pair"), error);
}

// Reports one refusal on two paths, so trust_rejected is emitted before open_pinned returns false
// to its caller.
void Companion_websocket::refuse(const QString& reason, QString* error)
{
    if (error)
        *error = reason;
    Q_EMIT trust_rejected(reason);
}

bool Companion_websocket::open_pinned(const Companion_websocket_target& target, const QString& path,
                                      QString* error)
{
    // Comes before the validation, so even a refused target leaves the object disconnected and
    // without trust.
    socket_->abort();
    clear_trust();
    if (!is_valid_pinned_endpoint(target.url, path)) {
        refuse(QStringLiteral("the pinned companion endpoint is invalid"), error);
        return false;
    }
    if (!is_canonical_identity(target.installation_id)) {
        refuse(QStringLiteral("the trusted installation identity is invalid"), error);
        return false;
    }
    if (target.leaf_certificate_sha256.size() != QCryptographicHash::hashLength(QCryptographicHash::Sha256)) {
        refuse(QStringLiteral("the leaf certificate pin is invalid"), error);
        return false;
    }
    if (!openssl_backend_is_active()) {
        refuse(QStringLiteral("the required TLS backend is unavailable"), error);
        return false;
    }
    installation_id_ = target.installation_id;
    pin_ = target.leaf_certificate_sha256;
    local_address_ = target.local_address;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // This bounds what is offered in the handshake; socket_connected tests the protocol that was
    // really negotiated.
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    // The pin stands in for certificate-authority checks.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket_->setSslConfiguration(configuration);
    socket_->open(target.url);
    return true;
}

void Companion_websocket::open_loopback(const QUrl& url)
{
    socket_->abort();
    clear_trust();
    // The loopback open carries a credential in its first message, so it goes nowhere but this machine.
    if (!is_valid_loopback_endpoint(url)) {
        Q_EMIT trust_rejected(QStringLiteral("the loopback companion endpoint is invalid"));
        return;
    }
    // Replaces the configuration an earlier pinned open may have left on this socket, including
    // its VerifyNone mode.
    socket_->setSslConfiguration(QSslConfiguration::defaultConfiguration());
    socket_->open(url);
}

void Companion_websocket::close(QWebSocketProtocol::CloseCode code, const QString& reason)
{
    socket_->close(code, reason);
}

void Companion_websocket::abort()
{
    // Cleared before the socket is aborted, so a slot that runs during the abort can no longer
    // send.
    trusted_ = false;
    socket_->abort();
}

void Companion_websocket::ping(const QByteArray& payload)
{
    if (trusted_)
        socket_->ping(payload);
}

QAbstractSocket::SocketState Companion_websocket::state() const
{
    return socket_->state();
}

QWebSocketProtocol::CloseCode Companion_websocket::close_code() const
{
    return socket_->closeCode();
}

QString Companion_websocket::close_reason() const
{
    return socket_->closeReason();
}

QString Companion_websocket::error_string() const
{
    return socket_->errorString();
}

QString Companion_websocket::trusted_installation_id() const
{
    return trusted_ ? installation_id_ : QString();
}

qint64 Companion_websocket::send_text_message(const QString& text)
{
    // Yields -1 without touching the socket while trust is absent; otherwise the result is the
    // byte count from QWebSocket.
    return trusted_ ? socket_->sendTextMessage(text) : -1;
}

qint64 Companion_websocket::send_binary_message(const QByteArray& bytes)
{
    return trusted_ ? socket_->sendBinaryMessage(bytes) : -1;
}

void Companion_websocket::set_maximum_incoming_message_bytes(quint64 bytes)
{
    socket_->setMaxAllowedIncomingMessageSize(bytes);
}

void Companion_websocket::set_maximum_incoming_frame_bytes(quint64 bytes)
{
    socket_->setMaxAllowedIncomingFrameSize(bytes);
}

quint64 Companion_websocket::maximum_incoming_message_bytes() const
{
    return socket_->maxAllowedIncomingMessageSize();
}

quint64 Companion_websocket::maximum_incoming_frame_bytes() const
{
    return socket_->maxAllowedIncomingFrameSize();
}

// Puts a fresh socket in place and hands the rejected one to the caller, who must abort and delete
// it. It cannot be deleted here, because this may run inside that socket's own connected signal.
// The size limits are carried over since initialize_socket resets both to the standard class,
// which would lose a limit set by the owner.
QWebSocket* Companion_websocket::replace_rejected_socket()
{
    trusted_ = false;
    QWebSocket* old_socket = socket_;
    const quint64 message_bytes = old_socket->maxAllowedIncomingMessageSize();
    const quint64 frame_bytes = old_socket->maxAllowedIncomingFrameSize();
    // Without this, the later abort of the old socket would emit disconnected for a connection
    // already reported as failed and clear trusted_, which by then belongs to the new socket.
    old_socket->disconnect(this);
    socket_ = nullptr;
    initialize_socket();
    socket_->setMaxAllowedIncomingMessageSize(message_bytes);
    socket_->setMaxAllowedIncomingFrameSize(frame_bytes);
    return old_socket;
}

void Companion_websocket::reject_trust(const QString& reason)
{
    QWebSocket* old_socket = replace_rejected_socket();
    Q_EMIT trust_rejected(reason);
    // Goes through the local pointer, since a trust_rejected handler may already have opened
    // socket_ again.
    old_socket->abort();
    old_socket->deleteLater();
}

QSsl::SslProtocol Companion_websocket::session_protocol() const
{
    return socket_->sslConfiguration().sessionProtocol();
}

void Companion_websocket::socket_connected()
{
    // A wrong local address is reported as a socket error and not through trust_rejected, so
    // listeners can tell a network problem from a peer that failed its checks.
    if (!local_address_.isNull() && socket_->localAddress() != local_address_) {
        QWebSocket* old_socket = replace_rejected_socket();
        Q_EMIT error_occurred(QAbstractSocket::SocketAddressNotAvailableError);
        old_socket->abort();
        old_socket->deleteLater();
        return;
    }
    // Stands for a loopback open: open_pinned refuses a pin that is not 32 bytes long, so a pinned
    // connection cannot take this branch.
    if (pin_.isEmpty()) {
        trusted_ = true;
        Q_EMIT trusted_connected();
        return;
    }
    if (!is_accepted_tls_session_protocol(session_protocol())) {
        reject_trust(QStringLiteral("the companion TLS protocol is below the required version"));
        return;
    }
    const QSslCertificate leaf = socket_->sslConfiguration().peerCertificate();
    // A missing certificate gives an empty digest, which the length seed in equal_in_constant_time
    // turns into a mismatch.
    const QByteArray digest = leaf.isNull() ? QByteArray() : leaf.digest(QCryptographicHash::Sha256);
    if (!equal_in_constant_time(digest, pin_)) {
        reject_trust(QStringLiteral("the companion certificate does not match the trusted pin"));
        return;
    }
    trusted_ = true;
    Q_EMIT trusted_connected();
}

void Companion_websocket::socket_disconnected()
{
    // Trust ends before listeners are told, so trusted_installation_id is already empty inside
    // their handlers.
    trusted_ = false;
    Q_EMIT disconnected();
}

}
