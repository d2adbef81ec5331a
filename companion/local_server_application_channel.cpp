/*
 * Carries application messages over a WebSocket that is already connected when the channel
 * receives it. The constructor wires the socket's signals, but messages pass only after start,
 * which either announces readiness or reports the channel closed. Local closes, peer closes and
 * socket errors all meet in mark_closed, which emits closed once. Publications are admitted by the
 * size of the socket's unsent backlog, and bytes_written tells a refused publisher when to try
 * again.
 */
#include "companion/local_server_application_channel.h"

#include "companion/message_decoder.h"

#include <QWebSocket>

namespace sorvane::companion {
namespace {

constexpr qint64 k_publication_queue_bytes = 262144;
// Well below the queue limit, so a blocked publisher is woken when there is real room and not
// after every small write.
constexpr qint64 k_publication_wake_bytes = 65536;

}

Local_server_application_channel::Local_server_application_channel(
    QWebSocket* socket, const QString& installation_id, Local_server_application_channel_settings settings,
    bool adopt_socket, QObject* parent)
    : Companion_application_channel(parent), socket_(socket), installation_id_(installation_id),
      refusal_close_code_(settings.refusal_close_code),
      refusal_close_reason_(std::move(settings.refusal_close_reason)), owns_socket_(adopt_socket),
      binary_records_allowed_(settings.allow_binary_application_records)
{
    // Nothing is connected for a null socket; start then reports the channel closed.
    if (!socket_)
        return;
    if (adopt_socket)
        socket_->setParent(this);
    socket_->setMaxAllowedIncomingMessageSize(settings.maximum_incoming_bytes);
    socket_->setMaxAllowedIncomingFrameSize(settings.maximum_incoming_bytes);
    connect(socket_, &QWebSocket::textMessageReceived, this,
            &Local_server_application_channel::text_received);
    connect(socket_, &QWebSocket::binaryMessageReceived, this,
            &Local_server_application_channel::binary_received);
    connect(socket_, &QWebSocket::bytesWritten, this, &Local_server_application_channel::bytes_written);
    connect(socket_, &QWebSocket::pong, this, [this](quint64, const QByteArray& payload) {
        if (ready_ && !closed_)
            Q_EMIT progress_barrier_ack(payload);
    });
    connect(socket_, &QWebSocket::aboutToClose, this,
            &Local_server_application_channel::socket_about_to_close);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(socket_, &QWebSocket::errorOccurred, this, &Local_server_application_channel::socket_error);
#else
    // Qt 6.5 replaced this signal with errorOccurred. The older one shares its name with the
    // error() getter, so the overload has to be named.
    connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            &Local_server_application_channel::socket_error);
#endif
    connect(socket_, &QWebSocket::disconnected, this, &Local_server_application_channel::socket_disconnected);
}

Local_server_application_channel::~Local_server_application_channel()
{
    // Only an adopted socket is dropped; a borrowed one stays open for its owner.
    if (owns_socket_ && socket_)
        socket_->abort();
}

bool Local_server_application_channel::socket_is_open() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState && socket_->isValid();
}

bool Local_server_application_channel::accepts_traffic() const
{
    return ready_ && !closed_ && socket_is_open();
}

void Local_server_application_channel::mark_closed(const QString& reason)
{
    if (closed_)
        return;
    // Both flags change before the signal, so a listener that calls back into the channel finds it
    // closed. The first reason is the one reported.
    ready_ = false;
    closed_ = true;
    Q_EMIT closed(reason);
}

void Local_server_application_channel::start()
{
    if (socket_ && !closed_ && socket_is_open()) {
        ready_ = true;
        Q_EMIT application_ready(installation_id_);
        return;
    }
    mark_closed(QStringLiteral("socket_closed_before_accept"));
}

bool Local_server_application_channel::can_send() const
{
    // Leaves ready_ out, unlike accepts_traffic: before start this can be true while
    // send_application_message still refuses.
    return !closed_ && socket_is_open();
}

bool Local_server_application_channel::send_application_message(const QByteArray& message)
{
    if (!accepts_traffic())
        return false;
    if (is_binary_application_record(message)) {
        if (!binary_records_allowed_)
            return false;
        return socket_->sendBinaryMessage(message) == message.size();
    }
    const std::optional<QString> text = application_message_text(message);
    if (!text)
        return false;
    return socket_->sendTextMessage(*text) == message.size();
}

bool Local_server_application_channel::can_send_publication(qint64 bytes)
{
    if (!accepts_traffic())
        return false;
    const qint64 queued = socket_->bytesToWrite();
    // With 200000 bytes queued, a publication of 62144 fits exactly and one of 62145 is refused.
    // Comparing bytes with the limit first keeps the subtraction from going negative. One larger
    // than the whole limit passes only when the queue is empty, so it is not blocked forever.
    const bool admitted =
        (bytes <= k_publication_queue_bytes && queued <= k_publication_queue_bytes - bytes) || queued == 0;
    publication_blocked_ = !admitted;
    return admitted;
}

void Local_server_application_channel::bytes_written()
{
    if (!publication_blocked_ || !accepts_traffic() || socket_->bytesToWrite() > k_publication_wake_bytes)
        return;
    // Cleared before the signal, because a listener may ask can_send_publication at once and be
    // refused again, which must set the flag anew.
    publication_blocked_ = false;
    Q_EMIT publication_writable();
}

void Local_server_application_channel::request_progress_barrier(const QByteArray& nonce)
{
    if (!accepts_traffic())
        return;
    // The ping may lead to the deletion of this channel, which the pointer detects before a member
    // is read.
    const QPointer<Local_server_application_channel> alive(this);
    socket_->ping(nonce);
    if (alive && !closed_)
        Q_EMIT progress_barrier_sent(nonce);
}

void Local_server_application_channel::text_received(const QString& text)
{
    // Text that arrives before start is dropped, not kept for later.
    if (ready_ && !closed_)
        Q_EMIT application_message(text.toUtf8());
}

void Local_server_application_channel::binary_received(const QByteArray& bytes)
{
    if (!ready_ || closed_)
        return;
    if (binary_records_allowed_ && is_binary_application_record(bytes)) {
        Q_EMIT application_message(bytes);
        return;
    }
    // Stored before the close so that socket_disconnected can still report why. The configured
    // reason applies when binary records are off; a malformed record has its own.
    close_reason_ =
        binary_records_allowed_ ? QStringLiteral("invalid_protocol_message") : refusal_close_reason_;
    socket_->close(refusal_close_code_, close_reason_);
}

void Local_server_application_channel::socket_about_to_close()
{
    const QString reason = socket_ ? socket_->closeReason() : QString();
    // An empty close reason is replaced by a fixed text that names the path on which the channel
    // ended.
    mark_closed(reason.isEmpty() ? QStringLiteral("socket_about_to_close") : reason);
}

void Local_server_application_channel::socket_error(QAbstractSocket::SocketError)
{
    close_reason_ = QStringLiteral("socket_error");
    // An error ends the channel at once; a disconnect that follows finds closed_ set and adds no
    // second report.
    mark_closed(close_reason_);
}

void Local_server_application_channel::socket_disconnected()
{
    QString reason = close_reason_;
    if (reason.isEmpty() && socket_)
        reason = socket_->closeReason();
    mark_closed(reason.isEmpty() ? QStringLiteral("socket_disconnected") : reason);
}

void Local_server_application_channel::close(const QString& reason)
{
    if (closed_)
        return;
    close_reason_ = reason;
    if (socket_ && socket_->isValid()) {
        // A server shutdown tells the peer that the endpoint is going away (1001); every other
        // reason is sent as a policy violation (1008).
        const auto code = reason == QLatin1String("server_shutdown")
                              ? QWebSocketProtocol::CloseCodeGoingAway
                              : QWebSocketProtocol::CloseCodePolicyViolated;
        socket_->close(code, reason);
        return;
    }
    if (socket_)
        socket_->abort();
    // A socket that is not valid cannot run the closing handshake, so the end is reported here. If
    // the abort already did so through socket_disconnected, this does nothing.
    mark_closed(reason);
}

void Local_server_application_channel::abort()
{
    if (socket_)
        socket_->abort();
}

}
