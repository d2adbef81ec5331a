/*
 * Declares a client channel that owns one WebSocket at a time and can be opened again after it has
 * closed. One of the two open calls must come before any traffic; start is needed for sending but
 * not for receiving. Size limits may be set before or after opening.
 */
#pragma once

#include "companion/companion_application_channel.h"
#include "companion/companion_websocket.h"

#include <QAbstractSocket>
#include <QUrl>

#include <memory>
#include <optional>

namespace sorvane::companion {

// The channel over a companion WebSocket it opens itself. Every open starts a new carrier generation, so
// nothing an older carrier reports can touch the channel.
class Local_client_application_channel : public Companion_application_channel {
    Q_OBJECT

public:
    explicit Local_client_application_channel(QObject* parent = nullptr);
    ~Local_client_application_channel() override;

    bool open(const Companion_websocket_target& target, QString* error);
    void open_loopback(const QUrl& url, const QString& installation_id);

    QAbstractSocket::SocketState carrier_state() const;
    // Asks the current socket, so this can differ from the reason passed to close() and is empty
    // before the first open.
    QString close_reason() const;
    QString error_string() const;

    void set_maximum_incoming_message_bytes(quint64 bytes);
    void set_maximum_incoming_frame_bytes(quint64 bytes);

    void start() override;
    bool can_send() const override;
    bool send_application_message(const QByteArray& message) override;
    void request_progress_barrier(const QByteArray& nonce) override;
    void close(const QString& reason) override;
    void abort() override;

Q_SIGNALS:
    void trust_rejected(const QString& reason);
    void carrier_error(QAbstractSocket::SocketError error);
    void application_protocol_error(const QString& reason);

private:
    struct Carrier {
        std::unique_ptr<Companion_websocket> socket;
        // Without a value the socket keeps its own limit.
        std::optional<quint64> maximum_message_bytes;
        std::optional<quint64> maximum_frame_bytes;
        quint64 generation = 0;
    };

    void prepare_open(const QString& label);
    void carrier_ready(quint64 generation);
    void carrier_closed(quint64 generation);
    void mark_closed();
    bool receives(quint64 generation) const;

    Carrier carrier_;
    QString label_;
    QString close_reason_;
    // Never goes back to false once start has run.
    bool started_ = false;
    bool ready_ = false;
    // True until the first open, so close and abort on an unopened channel do nothing and emit
    // nothing.
    bool closed_ = true;
};

}
