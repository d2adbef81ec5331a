/*
 * Carries application messages over a WebSocket that the channel opens itself. Both ways of
 * opening go through prepare_open, which replaces the socket and binds its handlers to a new
 * generation number that they compare before they change state or emit. Messages come in once the
 * carrier reports a trusted connection; they go out only when start has been called as well. A
 * channel ends in carrier_closed or in the trust rejection handler, and closed_ keeps one open
 * from emitting closed twice.
 */
#include "companion/local_client_application_channel.h"

#include "companion/message_decoder.h"

#include <QPointer>

namespace sorvane::companion {

Local_client_application_channel::Local_client_application_channel(QObject* parent)
    : Companion_application_channel(parent)
{
}

Local_client_application_channel::~Local_client_application_channel()
{
    // carrier_ is declared before close_reason_ and label_, so the socket is destroyed after them.
    // Its signals are cut here because a late disconnect would run carrier_closed on members that
    // are already gone.
    if (carrier_.socket)
        carrier_.socket->disconnect(this);
}

void Local_client_application_channel::prepare_open(const QString& label)
{
    // Raised before the old socket is touched, so its handlers already fail their check: after a
    // second open the value is 2, and a late report that carries 1 is dropped.
    const quint64 generation = ++carrier_.generation;
    if (carrier_.socket) {
        // This may run inside a signal of the old socket, so it is released and deleted later
        // rather than destroyed while it emits. Disconnecting before the abort keeps that abort
        // from being reported as a close.
        Companion_websocket* old_carrier = carrier_.socket.release();
        old_carrier->disconnect(this);
        old_carrier->abort();
        old_carrier->deleteLater();
    }
    // The socket has both a parent and a unique_ptr. That is no double delete: carrier_ goes
    // before the QObject base does, and a deleted child removes itself from its parent.
    carrier_.socket = std::make_unique<Companion_websocket>(this);
    Companion_websocket* carrier = carrier_.socket.get();
    // Limits are kept outside the socket and applied to each new one before it connects, so a
    // limit set once also holds after a reopen.
    if (carrier_.maximum_message_bytes)
        carrier->set_maximum_incoming_message_bytes(*carrier_.maximum_message_bytes);
    if (carrier_.maximum_frame_bytes)
        carrier->set_maximum_incoming_frame_bytes(*carrier_.maximum_frame_bytes);

    connect(carrier, &Companion_websocket::trusted_connected, this,
            [this, generation] { carrier_ready(generation); });
    connect(carrier, &Companion_websocket::trust_rejected, this, [this, generation](const QString& reason) {
        if (generation != carrier_.generation)
            return;
        // Closing first means that a disconnect that follows finds closed_ set, so a refused
        // carrier is reported by trust_rejected and not by closed too.
        mark_closed();
        Q_EMIT trust_rejected(reason);
    });
    connect(carrier, &Companion_websocket::disconnected, this,
            [this, generation] { carrier_closed(generation); });
    connect(carrier, &Companion_websocket::error_occurred, this,
            [this, generation](QAbstractSocket::SocketError error) {
                if (generation == carrier_.generation)
                    Q_EMIT carrier_error(error);
            });
    connect(carrier, &Companion_websocket::text_message_received, this,
            [this, generation](const QString& text) {
                if (receives(generation))
                    Q_EMIT application_message(text.toUtf8());
            });
    connect(carrier, &Companion_websocket::binary_message_received, this,
            [this, generation](const QByteArray& bytes) {
                if (!receives(generation))
                    return;
                // A binary message that is not an application record is only reported; the channel
                // stays open and the listener decides what follows.
                if (is_binary_application_record(bytes))
                    Q_EMIT application_message(bytes);
                else
                    Q_EMIT application_protocol_error(QStringLiteral("invalid_protocol_message"));
            });
    connect(carrier, &Companion_websocket::pong, this,
            [this, generation](unsigned long long, const QByteArray& payload) {
                if (receives(generation))
                    Q_EMIT progress_barrier_ack(payload);
            });

    // started_ is not reset with the rest, so a channel that was started once can send after a
    // reopen as soon as the new carrier is ready.
    label_ = label;
    close_reason_.clear();
    ready_ = false;
    closed_ = false;
}

bool Local_client_application_channel::receives(quint64 generation) const
{
    return generation == carrier_.generation && ready_ && !closed_;
}

void Local_client_application_channel::mark_closed()
{
    ready_ = false;
    closed_ = true;
}

bool Local_client_application_channel::open(const Companion_websocket_target& target, QString* error)
{
    prepare_open(target.installation_id);
    return carrier_.socket->open(target, error);
}

void Local_client_application_channel::open_loopback(const QUrl& url, const QString& installation_id)
{
    prepare_open(installation_id);
    carrier_.socket->open_loopback(url);
}

void Local_client_application_channel::carrier_ready(quint64 generation)
{
    // The ready_ test keeps a repeated report from announcing the same connection twice.
    if (generation != carrier_.generation || ready_ || closed_)
        return;
    ready_ = true;
    Q_EMIT application_ready(label_);
}

void Local_client_application_channel::carrier_closed(quint64 generation)
{
    if (generation != carrier_.generation || closed_)
        return;
    mark_closed();
    // A reason given to close() wins; the socket's own reason is used when none was given, as when
    // the peer closes.
    Q_EMIT closed(close_reason_.isEmpty() && carrier_.socket ? carrier_.socket->close_reason()
                                                             : close_reason_);
}

QAbstractSocket::SocketState Local_client_application_channel::carrier_state() const
{
    return carrier_.socket ? carrier_.socket->state() : QAbstractSocket::UnconnectedState;
}

QString Local_client_application_channel::close_reason() const
{
    return carrier_.socket ? carrier_.socket->close_reason() : QString();
}

QString Local_client_application_channel::error_string() const
{
    return carrier_.socket ? carrier_.socket->error_string() : QString();
}

void Local_client_application_channel::set_maximum_incoming_message_bytes(quint64 bytes)
{
    carrier_.maximum_message_bytes = bytes;
    if (carrier_.socket)
        carrier_.socket->set_maximum_incoming_message_bytes(bytes);
}

void Local_client_application_channel::set_maximum_incoming_frame_bytes(quint64 bytes)
{
    carrier_.maximum_frame_bytes = bytes;
    if (carrier_.socket)
        carrier_.socket->set_maximum_incoming_frame_bytes(bytes);
}

void Local_client_application_channel::start()
{
    started_ = true;
}

bool Local_client_application_channel::can_send() const
{
    // start and the carrier's connection may come in either order, and sending waits for both.
    return carrier_.socket && started_ && ready_ && !closed_ &&
           carrier_.socket->state() == QAbstractSocket::ConnectedState;
}

bool Local_client_application_channel::send_application_message(const QByteArray& message)
{
    if (!can_send())
        return false;
    if (is_binary_application_record(message))
        return carrier_.socket->send_binary_message(message) == message.size();
    const std::optional<QString> text = application_message_text(message);
    if (!text)
        return false;
    return carrier_.socket->send_text_message(*text) == message.size();
}

void Local_client_application_channel::request_progress_barrier(const QByteArray& nonce)
{
    if (!can_send())
        return;
    // Handlers that run during the ping may delete this channel. The pointer then reads null, and
    // closed_ is not touched.
    const QPointer<Local_client_application_channel> alive(this);
    carrier_.socket->ping(nonce);
    if (alive && !closed_)
        Q_EMIT progress_barrier_sent(nonce);
}

void Local_client_application_channel::close(const QString& reason)
{
    if (closed_)
        return;
    // Traffic stops at once, but closed_ stays false while the closing handshake runs, so that
    // carrier_closed can still emit closed when the socket disconnects.
    ready_ = false;
    close_reason_ = reason;
    if (carrier_.socket && carrier_.socket->state() != QAbstractSocket::UnconnectedState) {
        carrier_.socket->close(QWebSocketProtocol::CloseCodePolicyViolated, reason);
        return;
    }
    // With no connection there is no disconnect to wait for, so the end is reported here.
    carrier_closed(carrier_.generation);
}

void Local_client_application_channel::abort()
{
    if (!carrier_.socket || closed_)
        return;
    ready_ = false;
    carrier_.socket->abort();
    // If the abort already reported the disconnect, closed_ is set and this call does nothing;
    // otherwise it reports the end.
    carrier_closed(carrier_.generation);
}

}
