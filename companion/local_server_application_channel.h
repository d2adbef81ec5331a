/*
 * Declares a channel over an accepted socket, with settings that fix its size limit and its answer
 * to unwanted binary messages. Connect listeners before calling start, since start itself emits
 * readiness or closure. A closed channel cannot be started again.
 */
#pragma once

#include "companion/companion_application_channel.h"

#include <QAbstractSocket>
#include <QPointer>
#include <QWebSocketProtocol>

class QWebSocket;

namespace sorvane::companion {

struct Local_server_application_channel_settings {
    // Both the largest incoming message and the largest incoming frame.
    quint64 maximum_incoming_bytes = 0;
    // Also sent when binary records are allowed but the message is not a valid one.
    QWebSocketProtocol::CloseCode refusal_close_code = QWebSocketProtocol::CloseCodePolicyViolated;
    // Used when a binary message arrives and binary records are not allowed.
    QString refusal_close_reason;
    bool allow_binary_application_records = false;
};

// The channel over a WebSocket that a server accepted.
class Local_server_application_channel : public Companion_application_channel {
    Q_OBJECT

public:
    // With adopt_socket the channel becomes the socket's parent and aborts it on destruction;
    // otherwise the caller keeps ownership.
    Local_server_application_channel(QWebSocket* socket, const QString& installation_id,
                                     Local_server_application_channel_settings settings, bool adopt_socket,
                                     QObject* parent = nullptr);
    ~Local_server_application_channel() override;

    void start() override;
    bool can_send() const override;
    bool send_application_message(const QByteArray& message) override;
    // A refusal because of backlog is followed by publication_writable once the queue drains; a
    // refusal because the channel is not ready or is closed is not.
    bool can_send_publication(qint64 bytes) override;
    void request_progress_barrier(const QByteArray& nonce) override;
    void close(const QString& reason) override;
    void abort() override;

private:
    bool socket_is_open() const;
    bool accepts_traffic() const;
    void mark_closed(const QString& reason);
    void bytes_written();
    void text_received(const QString& text);
    void binary_received(const QByteArray& bytes);
    void socket_about_to_close();
    void socket_error(QAbstractSocket::SocketError error);
    void socket_disconnected();

    // A borrowed socket may be deleted by its owner first; the pointer then reads null, which
    // counts as not open.
    QPointer<QWebSocket> socket_;
    QString installation_id_;
    QWebSocketProtocol::CloseCode refusal_close_code_;
    QString refusal_close_reason_;
    QString close_reason_;
    bool ready_ = false;
    bool closed_ = false;
    // Holds the outcome of the last admission check; while false, draining the queue emits
    // nothing.
    bool publication_blocked_ = false;
    bool owns_socket_ = false;
    bool binary_records_allowed_ = false;
};

}
